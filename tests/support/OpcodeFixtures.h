#pragma once
// A plug-in built from a small CSD and driven through the host driver, for tests of the
// widget opcodes: run control periods, take the opcode requests or let the idle pump apply
// them, read Csound's channels and console, and play the editor page.
#include <memory>
#include <string>
#include <vector>

#include "ProcessorFixtures.h"
#include "ZorvaneOpcodeData.h"
#include "host/HostDriver.h"
#include "webview/RecordingWebViewBackend.h"

namespace zorvane_test
{

class OpcodeHost
{
public:
    static constexpr int ksmps = 32;

    // widgets: JSON objects after the form; instruments: orchestra code after the header.
    OpcodeHost(const std::string& widgets, const std::string& instruments,
               const std::string& score = "i1 0 z\n");
    ~OpcodeHost();

    ZorvaneProcessor& plugin() { return *processor; }
    iplug::HostDriver& driver() { return *host; }
    const ScopedProduct& files() const { return product.product; }
    std::string logText() const { return product.logText(); }

    // Runs exactly n control periods (the first one starts the score).
    void periods(int n);
    void idle() { host->idle(); }

    // Takes every request off the opcode queue, acting as the pump.
    std::vector<ZorvaneOpcodeData> takeRequests();
    // Takes Csound's queued console text, concatenated.
    std::string takeConsole();

    double channel(const std::string& name);
    void setChannel(const std::string& name, double value);
    std::string stringChannel(const std::string& name);
    // Starts a score event now, e.g. "i2 0 1".
    void event(const std::string& line);
    int tableLength(int table);
    std::vector<double> table(int table);

    // The widgets whose "channel" is name.
    std::vector<nlohmann::json> widgetsOf(const std::string& name) const;

    // Opens the editor, lets the page load and report ready, then forgets the scripts so far.
    void openReadyEditor();
    std::vector<std::string>& scripts() { return web->scripts; }
    iplug::RecordingWebViewLog& page() { return *web; }

private:
    iplug::ScopedRecordingWebView web;
    TestProduct product;
    ZorvaneProcessor* processor = nullptr;
    std::unique_ptr<iplug::HostDriver> host;
    bool started = false;
    int parent = 0;
};

// Descriptors of the widget types the opcode tests use beyond the standard ones.
void writeOpcodeTestDescriptors(const ScopedProduct& product);

} // namespace zorvane_test
