// What the editor's slots do in this plug-in, the push of every widget to a page that reported
// ready, and sizing the editor to the form widget.
#include <string>

#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

void ZorvaneProcessor::setupCallbacks()
{
    filePanelFolder = zorvane::File::getCsdPath(engine.csdFile);
    onEditorOpen = [this]
    {
        if (!server.isStarted())
            server.start(zorvane::File::getCsdPath(engine.csdFile));
        const std::string url =
            "http://127.0.0.1:" + std::to_string(server.getPort()) + "/index.html";
        LoadURL(url.c_str());
        EnableScroll(false);
    };
    // The server's threads are the editor's: a host keeps an instance for hours with its
    // editor closed. The next opening starts it again, on the same port when it can.
    onEditorClose = [this]
    {
        editorReady = false;
        server.stopSoon();
    };
    onContentLoaded = [this] { sizeEditorToForm(); };
    onStringChannelData = [this](const std::string& channel, const std::string& text)
    { engine.setStringChannel(channel, text); };
    onNumericChannelData = [this](const std::string& channel, float value)
    {
        applyPendingParameterValues();
        engine.setWidgetNumber(channel, value);
    };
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

void ZorvaneProcessor::sizeEditorToForm()
{
    applyPendingParameterValues();
    for (const auto& widget : engine.widgets)
    {
        if (!widget.is_object() || !widget.contains("type"))
            continue;
        try
        {
            if (widget.at("type").get<std::string>() != "form")
                continue;
            const int width = widget.at("size").at("width").get<int>();
            const int height = widget.at("size").at("height").get<int>();
            Resize(width, height);
        }
        catch (const nlohmann::json::exception& error)
        {
            ZORVANE_LOG_VERBOSE() << error.what();
        }
    }
}

void ZorvaneProcessor::startEditorAtFormSize()
{
    // The host asks for the editor's size before the page has loaded: it gets the form's size
    // (the first form's, the one that describes the product) from the start, so that the
    // window does not open at the default size and then jump.
    for (const auto& widget : engine.widgets)
    {
        if (!widget.is_object() || widget.value("type", nlohmann::json()) != "form")
            continue;
        const auto size = widget.find("size");
        if (size == widget.end() || !size->is_object())
            return;
        const auto width = size->find("width");
        const auto height = size->find("height");
        if (width == size->end() || height == size->end() || !width->is_number_integer() ||
            !height->is_number_integer())
            return;
        const auto w = width->get<long long>();
        const auto h = height->get<long long>();
        const iplug::Config& config = GetConfig();
        if (w >= config.plugMinWidth && w <= config.plugMaxWidth && h >= config.plugMinHeight &&
            h <= config.plugMaxHeight)
            SetEditorSize(static_cast<int>(w), static_cast<int>(h));
        return;
    }
}
