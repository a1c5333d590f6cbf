// What the editor's slots do in this plug-in, the push of every widget to a page that reported
// ready, and sizing the editor to the form widget.
#include <string>

#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

void ZorvaneProcessor::setupCallbacks()
{
    onEditorOpen = [this]
    {
        if (!server.isStarted())
            server.start(zorvane::File::getCsdPath(engine.csdFile));
        const std::string url =
            "http://127.0.0.1:" + std::to_string(server.getPort()) + "/index.html";
        LoadURL(url.c_str());
        EnableScroll(false);
    };
    onEditorClose = [this] { editorReady = false; };
    onContentLoaded = [this] { sizeEditorToForm(); };
    onStringChannelData = [this](const std::string& channel, const std::string& text)
    { engine.setStringChannel(channel, text); };
    // What a widget state sent by the page should change is not settled: the scripts are
    // made and dropped, so the message has no visible effect.
    onWidgetStateUpdate = [this](const nlohmann::json&)
    {
        applyPendingParameterValues();
        for (const auto& widget : engine.widgets)
        {
            if (!widget.is_object())
                continue;
            const auto channel = widget.find("channel");
            if (channel == widget.end() || !channel->is_string())
                continue;
            [[maybe_unused]] const auto script = engine.getWidgetUpdateScript(
                channel->get_ref<const std::string&>(), zorvane::Engine::serialiseWidget(widget));
        }
    };
    onSetupComplete = [this]
    {
        editorReady = true;
        interfaceLoaded = true;
    };
    onReadyToLoad = [this] { updateJSWidgets(); };
}

void ZorvaneProcessor::updateJSWidgets()
{
    applyPendingParameterValues();
    for (const auto& widget : engine.widgets)
    {
        if (!widget.is_object())
            continue;
        const auto channel = widget.find("channel");
        if (channel == widget.end() || !channel->is_string())
            continue;
        const auto& name = channel->get_ref<const std::string&>();
        sendScript(engine.getWidgetUpdateScript(name, zorvane::Engine::serialiseWidget(widget)));
        const auto value = widget.find("value");
        if (value != widget.end() && value->is_number())
            sendScript(engine.getWidgetUpdateScript(name, value->get<float>()));
    }
    editorReady = true;
    interfaceLoaded = true;
}

bool ZorvaneProcessor::findFormSize(int& width, int& height)
{
    applyPendingParameterValues();
    bool found = false;
    for (const auto& widget : engine.widgets)
    {
        if (!widget.is_object() || !widget.contains("type"))
            continue;
        try
        {
            if (widget.at("type").get<std::string>() != "form")
                continue;
            const int formWidth = widget.at("size").at("width").get<int>();
            const int formHeight = widget.at("size").at("height").get<int>();
            width = formWidth;
            height = formHeight;
            found = true;
        }
        catch (const nlohmann::json::exception& error)
        {
            ZORVANE_LOG_VERBOSE() << error.what();
        }
    }
    return found;
}

void ZorvaneProcessor::sizeEditorToForm()
{
    int width = 0;
    int height = 0;
    if (findFormSize(width, height))
        Resize(width, height);
}

void ZorvaneProcessor::startEditorAtFormSize()
{
    // The host asks for the editor's size before the page has loaded: it gets the form's size
    // from the start, so that the window does not open at the default size and then jump.
    int width = 0;
    int height = 0;
    if (findFormSize(width, height) && width > 0 && height > 0)
        SetEditorSize(width, height);
}
