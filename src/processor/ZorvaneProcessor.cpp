// Construction, destruction and the framework notifications of the plug-in instance.
#include "ZorvaneProcessor.h"

#include <filesystem>
#include <utility>

#include "ParsedProduct.h"
#include "ProcessorIdentity.h"
#include "ZorvaneUtils.h"

namespace
{

// The instance's log file is opened first, so that what building the list reports is in it.
// The log's folder is made on demand: a product shipped inside its bundle has none yet. An
// instance runs without its log (a read-only home, a folder where the file should be): the
// records then go to standard error.
std::shared_ptr<const zorvane::ParsedProduct> parseModuleProduct()
{
    const std::string logFile = zorvane::File::getLogFileAndPath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(logFile).parent_path(), ignored);
    zorvane::Logger::getInstance().setLogFile(logFile);
    return zorvane::parseProduct(zorvane::File::getCsdFileAndPath());
}

} // namespace

ZorvaneProcessor::ZorvaneProcessor(const iplug::InstanceInfo& info)
    : ZorvaneProcessor(info, parseModuleProduct())
{
}

ZorvaneProcessor::ZorvaneProcessor(const iplug::InstanceInfo& info,
                                   std::shared_ptr<const zorvane::ParsedProduct> parsed)
    : iplug::IPlugVST3(info, makeProcessorConfig(*parsed)), engine(*this, "")
{
    engine.midiQueue.clear();
    // Room for many messages per control period, so the audio thread does not allocate.
    engine.midiQueue.reserve(1024);
    timedMidi.reserve(kMaxTimedMidi);
    engine.csdFile = zorvane::File::getCsdFileAndPath();

    // A host that tells its rate later is waited for: Csound compiled at a guess would be
    // compiled again at the host's rate.
    csoundAwaitsRate = info.rateFollows;
    if (engine.setupCsound(parsed, csoundAwaitsRate ? zorvane::Engine::Start::later
                                                    : zorvane::Engine::Start::now))
    {
        busesMatch = NChannelsConnected(iplug::kInput) == NChannelsConnected(iplug::kOutput);
        widgetValuePending =
            std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(engine.parameterCount));
        keyParametersByChannel(engine.widgets);
        // The output of a control period leaves Csound's buffer one control period later
        // (none is known before Csound starts: the host asks once processing is set up).
        SetLatency(engine.ksmps);
        setupCallbacks();
        startEditorAtFormSize();
        productWatch.emplace(std::filesystem::path(engine.csdFile).parent_path());
    }
    else
    {
        zorvane::LogInfo() << "Csound file could not be compiled";
        // The host was told a parameter for each automatable widget: setupCsound gave them
        // their titles, ranges and texts before Csound compiled, and the host keeps its
        // automation of them by channel. The engine holds none, so nothing reaches Csound.
        keyParametersByChannel(parsed->widgets); // not taken by the engine: Csound did not start
    }
    loadPresets(engine.setUp ? engine.widgets : parsed->widgets);
}

ZorvaneProcessor::~ZorvaneProcessor()
{
    freeFades(true);
}

void ZorvaneProcessor::OnReset()
{
    // Csound runs at the rate it was started with; a host running at another rate would hear
    // every oscillator and delay at the wrong speed, so the instance is rebuilt at the host's.
    const double hostRate = GetSampleRate();
    const bool firstStart = std::exchange(csoundAwaitsRate, false);
    if (!engine.setUp || hostRate <= 0.0 || (hostRate == engine.sampleRate && !firstStart))
        return;
    applyPendingParameterValues();
    console.drain(engine.consoleRing); // what the old instance said goes with it otherwise
    if (engine.restartCsound(hostRate))
        SetLatency(engine.ksmps); // an orchestra that sets kr has another ksmps at this rate
    else
        zorvane::LogInfo() << "Csound file could not be compiled";
    ksmpsPosition = 0;
}

bool ZorvaneProcessor::SupportsChannelCounts(int nInputs, int nOutputs) const
{
    return nInputs == MaxNChannels(iplug::kInput) && nOutputs == MaxNChannels(iplug::kOutput);
}

bool ZorvaneProcessor::OnMessage(int, int, int, const void*)
{
    return false;
}
