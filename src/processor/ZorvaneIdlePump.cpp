// The main side's heartbeat: Csound's console output goes to the log, and the widget opcodes'
// requests are merged into the widget list and sent to the page.
#include <exception>
#include <string>

#include "PageUpdates.h"
#include "ZorvaneParser.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

namespace
{

bool isGenTable(const nlohmann::json& widget)
{
    const auto type = widget.find("type");
    return type != widget.end() && type->is_string() &&
           type->get_ref<const std::string&>() == "genTable";
}

} // namespace

// Until the page has reported ready once, requests are still taken off the queue and merged
// into the widget list, only without scripts: a setter firing every control period would
// otherwise grow the queue without end while the editor is never opened. The page loses
// nothing by it, since it receives every widget's latest state when it reports ready
// (updateJSWidgets). Csound's console is emptied on every call too, editor or not, for the
// same reason.
void ZorvaneProcessor::OnIdle()
{
    if (const auto now = std::chrono::steady_clock::now();
        now - lastProductCheck >= kProductCheckInterval)
    {
        lastProductCheck = now;
        reloadIfProductChanged();
    }
    applyPendingParameterValues();
    console.drain(engine.consoleRing);
    engine.strings.reclaim(engine.csound);
    if (const int refused = engine.tables.reclaim(engine.csound); refused > 0)
        zorvane::LogInfo() << refused << " table file(s) not loaded: Csound could not make the "
                           << "table";

    const bool sendScripts = interfaceLoaded;
    // Each request reaches the widget list at once and the page at the end, in one script.
    zorvane::PageUpdates page;
    ZorvaneOpcodeData request;
    bool changed = false;
    while (engine.opcodeQueue.try_dequeue(request))
    {
        changed = true;
        try
        {
            request.expand();
            // A request that renames a channel changes the index, after the merge.
            const bool renames = request.json.is_object() && request.json.contains("channel");
            if (renames && sendScripts)
                page.seal(engine);
            for (const uint32_t position : engine.widgetsWithChannel(request.channel))
            {
                zorvane::Parser::updateJson(engine.widgets.edit(position), request.json,
                                            engine.widgets[position].size());
            }
            if (renames)
                engine.indexWidgets();

            if (request.type == ZorvaneOpcodeData::Type::value)
            {
                if (!sendScripts)
                    continue;
                const auto value =
                    request.json.is_object() ? request.json.find("value") : request.json.end();
                if (value != request.json.end() && value->is_number())
                    page.value(request.channel, value->get<float>());
            }
            else
            {
                // The loop above merged the request into the widget already.
                auto [widget, found] = engine.getWidget(request.channel);
                if (found)
                {
                    if (isGenTable(*widget))
                        engine.updateFunctionTable(request,
                                                   engine.widgetsWithChannel(request.channel)[0]);
                    if (sendScripts)
                        page.widget(request.channel);
                }
            }
        }
        catch (const std::exception& error)
        {
            zorvane::LogInfo() << "Widget request for channel " << request.channel
                               << " failed: " << error.what();
        }
    }
    if (changed)
        engine.publishWidgetSnapshot();
    if (const std::string script = page.take(engine); sendScripts && !script.empty())
        sendScript(script);
}
