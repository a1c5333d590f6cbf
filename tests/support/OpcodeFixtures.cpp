/*
 * Runs a plug-in built from a small CSD so that tests can step it by control periods and look at
 * the results. The constructor writes the descriptors, makes the processor and gives it to a host
 * driver, while a raw pointer keeps its engine within reach. Channel, table and event calls go
 * directly to the engine's Csound instance, whereas periods() and the editor calls go through the
 * plug-in. The recording web view is the first member, so it exists before the plug-in and
 * outlives it.
 */
#include "OpcodeFixtures.h"

#include "WidgetDescriptorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace zorvane_test
{

namespace
{
std::string header()
{
    // ksmps comes from the constant that periods() multiplies by, so its frame counts match the
    // orchestra's control periods.
    return "sr = 48000\nksmps = " + std::to_string(OpcodeHost::ksmps) + "\nnchnls = 2\n0dbfs = 1\n";
}
} // namespace

void writeOpcodeTestDescriptors(const ScopedProduct& product)
{
    writeDescriptor(product, "label", R"({"type": "label", "channel": "", "text": ""})");
    writeDescriptor(product, "genTable",
                    R"({"type": "genTable", "channel": "", "tableNumber": 1, "file": "",
                        "range": {"start": 0, "end": -1}, "samples": [],
                        "bounds": {"left": 0, "top": 0, "width": 256, "height": 100}})");
}

OpcodeHost::OpcodeHost(const std::string& widgets, const std::string& instruments,
                       const std::string& score)
    : product(makeOrchestraCsd(sectionWith(widgets), instruments, header(), score), "OpcodeProduct")
{
    // Descriptors are read when the plug-in builds its widget list.
    writeOpcodeTestDescriptors(product.product);
    // The pointer is taken before the move, which leaves made empty and passes ownership to the
    // host driver.
    auto made = product.make();
    processor = made.get();
    host = std::make_unique<iplug::HostDriver>(std::move(made));
}

OpcodeHost::~OpcodeHost() = default;

// With ksmps at 32, a first call of periods(2) processes 96 frames, and a later periods(2)
// processes 64.
void OpcodeHost::periods(int n)
{
    // The processor performs a control period when its previous one is used up, so the very
    // first period needs one period's frames before it.
    const int frames = (n + (started ? 0 : 1)) * ksmps;
    started = true;
    host->process({}, frames);
}

std::vector<ZorvaneOpcodeData> OpcodeHost::takeRequests()
{
    std::vector<ZorvaneOpcodeData> requests;
    ZorvaneOpcodeData request;
    while (processor->engine.opcodeQueue.try_dequeue(request))
    {
        // The request is expanded before it is moved into the result; the next try_dequeue then
        // refills the moved-from variable.
        request.expand(); // as the pump takes it
        requests.push_back(std::move(request));
    }
    return requests;
}

std::string OpcodeHost::takeConsole()
{
    std::string text;
    processor->engine.consoleRing.take([&](std::string_view piece) { text += piece; });
    return text;
}

double OpcodeHost::channel(const std::string& name)
{
    return csoundGetControlChannel(processor->engine.csound, name.c_str(), nullptr);
}

void OpcodeHost::setChannel(const std::string& name, double value)
{
    csoundSetControlChannel(processor->engine.csound, name.c_str(), value);
}

std::string OpcodeHost::stringChannel(const std::string& name)
{
    // At least two zeroed bytes are allocated even when the reported size is zero or negative, so
    // the text is terminated and reads as empty if nothing is copied.
    std::vector<char> buffer(
        static_cast<size_t>(
            std::max(1, csoundGetChannelDatasize(processor->engine.csound, name.c_str()))) +
            1,
        '\0');
    csoundGetStringChannel(processor->engine.csound, name.c_str(), buffer.data());
    return buffer.data();
}

void OpcodeHost::event(const std::string& line)
{
    csoundInputMessage(processor->engine.csound, line.c_str());
}

// Csound reports -1 for a table that does not exist.
int OpcodeHost::tableLength(int number)
{
    return csoundTableLength(processor->engine.csound, number);
}

std::vector<double> OpcodeHost::table(int number)
{
    // Csound hands out a pointer to its own table memory, so the points are copied and stay valid
    // when the table changes later. A missing table gives an empty vector.
    MYFLT* points = nullptr;
    const int length = csoundGetTable(processor->engine.csound, &points, number);
    if (length <= 0 || points == nullptr)
        return {};
    return std::vector<double>(points, points + length);
}

std::vector<nlohmann::json> OpcodeHost::widgetsOf(const std::string& name) const
{
    std::vector<nlohmann::json> found;
    // The object check has to come first, since value() throws on any other JSON type.
    for (const auto& widget : processor->engine.widgets)
        if (widget.is_object() && widget.value("channel", "") == name)
            found.push_back(widget);
    return found;
}

void OpcodeHost::openReadyEditor()
{
    // The order follows a real page: window, loaded page, ready message. Clearing last leaves only
    // the scripts that later steps cause.
    processor->OpenWindow(&parent);
    web->SimulatePageLoaded();
    web->SimulateMessage(R"({"command":"zorvaneIsReadyToLoad"})");
    web->scripts.clear();
}

} // namespace zorvane_test
