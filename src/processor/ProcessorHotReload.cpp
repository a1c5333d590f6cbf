// Hot reload: an instance in a host takes up the author's changes to its product's files.
// The host's view of the plug-in (its name, class ID and parameters) never changes under it:
// only a change that keeps the host parameters is reloaded at once.
#include <algorithm>
#include <cmath>
#include <string>

#include "ParsedProduct.h"
#include "ZorvaneLog.h"
#include "ZorvaneProcessor.h"

namespace
{
// A reload waits at most this long for the audio call in progress to end.
constexpr std::chrono::milliseconds kAudioCallLimit{2000};
} // namespace

bool ZorvaneProcessor::formAllowsHotReload() const
{
    for (const auto& widget : engine.widgets)
    {
        if (!widget.is_object() || widget.value("type", nlohmann::json()) != "form")
            continue;
        const auto key = widget.find("hotReload");
        return key != widget.end() &&
               ((key->is_boolean() && key->get<bool>()) || (key->is_number() && *key == 1));
    }
    return false;
}

void ZorvaneProcessor::freeFades(bool unfinished)
{
    delete fadedCsound.exchange(nullptr, std::memory_order_acq_rel);
    if (unfinished)
        delete fadingCsound.exchange(nullptr, std::memory_order_acq_rel);
}

void ZorvaneProcessor::reloadIfProductChanged()
{
    freeFades(false);
    if (!productWatch)
        return;
    if (std::string file = productWatch->changed(); !file.empty())
    {
        changedFile = std::move(file);
        reload.reset(); // a version still compiling is given up for the newer one
    }
    if (reload)
    {
        // A version whose compile outlasted the wait, or that waited for the audio call in
        // progress: taken once it is ready.
        if (reload->ready)
        {
            zorvane::CsoundRun run = std::move(*reload->ready);
            reload->ready.reset();
            swapInReload(std::move(run));
        }
        else if (auto run = reload->builder.take(std::chrono::milliseconds(0)))
            swapInReload(std::move(*run));
        return;
    }
    if (changedFile.empty())
        return;

    const auto pending = [this](const std::string& why)
    {
        if (!reloadPendingLogged)
            zorvane::LogInfo() << changedFile << " changed on disk; " << why
                               << ": the product takes the change up when the host loads it "
                                  "again";
        reloadPendingLogged = true;
    };
    if (!formAllowsHotReload())
        return pending("the form has no \"hotReload\": 1");
    // The other instances of the product share the new version's list as they take it up.
    auto widgets = zorvane::instanceWidgets(zorvane::parseProduct(engine.csdFile));
    std::vector<std::string> channels;
    for (const auto& entry : engine.parameterChannels)
        channels.push_back(entry.channel);
    if (zorvane::Engine::getParameterChannels(widgets) != channels)
        return pending("its host parameters differ from those the host knows");

    // The new version compiles beside the one playing, which plays on until it is ready.
    reload = std::make_unique<PendingReload>(engine.buildSettings(), std::move(widgets));
    if (auto run = reload->builder.take(zorvane::compileLimit()))
        swapInReload(std::move(*run));
    else
        zorvane::LogInfo() << changedFile << " changed on disk: Csound has not finished "
                           << "compiling it within " << zorvane::compileLimitText()
                           << "; the running version plays on until it has";
}

void ZorvaneProcessor::swapInReload(zorvane::CsoundRun&& run)
{
    if (run.compileResult != 0)
    {
        run.destroy();
        reload.reset();
        zorvane::LogInfo() << changedFile << " changed on disk: Csound file could not be "
                           << "compiled; the running version plays on";
        changedFile.clear();
        return;
    }
    applyPendingParameterValues();
    if (!reloadGate.close(kAudioCallLimit))
    {
        // Tried again at the next check.
        reload->ready = std::move(run);
        return;
    }
    // From here until the gate opens, the audio thread skips Csound: only the instances change
    // hands.
    console.drain(engine.consoleRing); // what the old instance said goes with it otherwise
    engine.keepOrchestraStrings();
    zorvane::CsoundRun old = engine.release();
    engine.midiQueue.clear();
    const bool started = engine.adopt(std::move(run));
    engine.giveValues();
    freeFades(true);
    if (old.compileResult == 0 && old.ksmps > 0)
    {
        auto fading = std::make_unique<FadingCsound>();
        fading->position = ksmpsPosition;
        fading->length = std::max<int64_t>(1, std::llround(GetSampleRate() * kReloadFadeSeconds));
        fading->frames = std::max(GetBlockSize(), 1);
        fading->delay = std::max(engine.ksmps, 0);
        const auto channels = static_cast<size_t>(std::max(engine.outputChannels, 0));
        fading->floats.assign(channels * static_cast<size_t>(fading->frames), 0.0f);
        fading->doubles.assign(channels * static_cast<size_t>(fading->frames), 0.0);
        for (size_t c = 0; c < channels; ++c)
        {
            fading->floatChannels.push_back(fading->floats.data() + c * fading->frames);
            fading->doubleChannels.push_back(fading->doubles.data() + c * fading->frames);
        }
        fading->run = std::move(old);
        fadingCsound.store(fading.release(), std::memory_order_release);
    }
    ksmpsPosition = 0;
    reloadGate.open();
    old.destroy(); // when it did not play

    engine.widgets = std::move(reload->widgets);
    reload.reset();
    engine.indexWidgets(); // the same count may hold other channels
    for (int i = 0; i < engine.parameterCount; ++i)
        applyParameterToWidgets(i, GetParam(i)->Value());
    engine.publishWidgetSnapshot();
    if (started)
        SetLatency(engine.ksmps);
    zorvane::LogInfo() << changedFile << " changed on disk: "
                       << (started ? "Csound rebuilt" : "Csound file could not be compiled")
                       << (HasWebView() ? ", the page reloaded" : "")
                       << "; parameter values and string channels kept";
    changedFile.clear();
    reloadPendingLogged = false;
    if (HasWebView() && server.isStarted())
    {
        interfaceLoaded = false;
        editorReady = false;
        LoadURL(("http://127.0.0.1:" + std::to_string(server.getPort()) + "/index.html").c_str());
    }
}
