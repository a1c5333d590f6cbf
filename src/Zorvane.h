#pragma once
// The Csound engine: the plug-in's Csound instance and everything derived from the CSD at run
// time (widget list, parameter channels, cached values, MIDI for Csound, opcode requests).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <readerwriterqueue/readerwriterqueue.h>

#include "IPlugMidi.h"
#include "ZorvaneOpcodeData.h"
#include "ZorvaneWidgetSnapshot.h"

struct CSOUND_;
class ZorvaneProcessor;

namespace zorvane
{

class Engine
{
public:
    struct ParameterChannel
    {
        std::string channel;
        float value = 0.0f;
        bool forceUpdate = true;
    };

    Engine(ZorvaneProcessor& processor, const std::string& csdPath);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Configuration read straight from the CSD; an empty path means the CSD file.
    static int32_t getNumberOfParameters(const std::string& path);
    static std::string getIOChannalConfig(const std::string& path);

    // Creates, configures, compiles and starts Csound; builds the widget list and parameters.
    bool setupCsound();
    void setReservedChannels();
    void addOpcodes();
    static std::vector<std::string> getRangeWidgetTypes(const std::vector<nlohmann::json>& widgets);
    void displayAndClearCompileErrors();

    // The first widget whose channel (quotes removed) equals the name; second is false when
    // none does.
    std::pair<nlohmann::json*, bool> getWidget(const std::string& channel);
    static std::string getWidgetUpdateScript(const std::string& channel, const std::string& jsonText);
    static std::string getWidgetUpdateScript(const std::string& channel, float value);
    void setControlChannel(const std::string& channel, double value);
    void setStringChannel(const std::string& channel, const std::string& value);

    // Function tables and audio files for "genTable" widgets (main thread).
    void updateFunctionTable(ZorvaneOpcodeData request, nlohmann::json& widget);
    void setTableJSON(const std::vector<double>& points, nlohmann::json& widget);

    // Main thread: hands the current widget list to the audio thread's readers (the getter
    // and dump opcodes). Call after changing `widgets`.
    void publishWidgetSnapshot();

    std::vector<nlohmann::json> widgets;
    moodycamel::ReaderWriterQueue<ZorvaneOpcodeData, 512> opcodeQueue;
    int32_t parameterCount = 0;
    std::vector<ParameterChannel> parameterChannels;
    int32_t compileResult = -1;
    int32_t ksmps = 0;
    double zeroDbfs = 0.0;
    double* spin = nullptr;
    double sampleRate = 44100.0;
    std::vector<iplug::IMidiMsg> midiQueue;
    std::string csdFile;
    std::string compileErrors;
    CSOUND_* csound = nullptr;
    ZorvaneProcessor& processor;
    WidgetSnapshot widgetSnapshot;
};

} // namespace zorvane
