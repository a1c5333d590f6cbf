// Hot reload: an instance in a host takes up the author's changes to its product's files.
// The host's view of the plug-in (its name, class ID and parameters) never changes under it:
// only a change that keeps the host parameters is reloaded at once.
#include <string>

#include "ZorvaneLog.h"
#include "ZorvaneParser.h"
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

void ZorvaneProcessor::reloadIfProductChanged()
{
    if (!productWatch)
        return;
    if (std::string file = productWatch->changed(); !file.empty())
        changedFile = std::move(file);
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
    auto widgets = zorvane::Parser::parseCsdForWidgets(engine.csdFile);
    std::vector<std::string> channels;
    for (const auto& entry : engine.parameterChannels)
        channels.push_back(entry.channel);
    if (zorvane::Engine::getParameterChannels(widgets) != channels)
        return pending("its host parameters differ from those the host knows");

    applyPendingParameterValues();
    if (!reloadGate.close(kAudioCallLimit))
        return;                        // tried again at the next check
    console.drain(engine.consoleRing); // what the old instance said goes with it otherwise
    engine.widgets = std::move(widgets);
    engine.indexWidgets(); // the same count may hold other channels
    const bool started = engine.restartCsound(engine.sampleRate);
    for (int i = 0; i < engine.parameterCount; ++i)
        applyParameterToWidgets(i, GetParam(i)->Value());
    engine.publishWidgetSnapshot();
    ksmpsPosition = 0;
    reloadGate.open();
    // Values the host set while the gate was closed.
    for (int i = 0; i < engine.parameterCount; ++i)
        engine.setControlChannel(engine.parameterChannels[static_cast<size_t>(i)].channel,
                                 GetParam(i)->Value());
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
