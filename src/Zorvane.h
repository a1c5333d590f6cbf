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
};

} // namespace zorvane
