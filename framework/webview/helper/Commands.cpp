/*
 * Turns one line of JSON from the plug-in into a call on the view. HandleRequest parses the line
 * and checks that it is an object with a string type, then dispatch picks the view method by that
 * type, with resize and chooseFile checking their own fields first. Input that fails a check is
 * logged and dropped, so the next line starts afresh.
 */
#include "Commands.h"

#include <cmath>
#include <string>

#include "HelperOptions.h"

namespace iplug::webview_helper
{

using nlohmann::json;

namespace
{

// Requests are flat; deeper values are dropped while parsing, so that a line of nested
// brackets cannot make the parser build a huge tree.
constexpr int kMaxDepth = 16;

// The last argument turns parse exceptions off: bad text yields a discarded value, which the
// caller's is_object test rejects. The callback refuses only the start of a container, so an array
// opening at depth 16 is kept and one at depth 17 is dropped.
json parseRequest(std::string_view line)
{
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&)
    {
        return depth <= kMaxDepth || (event != json::parse_event_t::object_start &&
                                      event != json::parse_event_t::array_start);
    };
    return json::parse(line.begin(), line.end(), limitDepth, false);
}

void resize(const json& request, HelperView& view, HelperEvents& events)
{
    const double width = request.at("width").get<double>();
    const double height = request.at("height").get<double>();
    // A request without a scale keeps the one the view has now.
    const double scale =
        request.contains("scale") ? request.at("scale").get<double>() : view.Scale();
    // The range is checked on the doubles, before they are rounded and narrowed to int; a width of
    // 640.5 then becomes 641.
    if (!ValidViewSize(width, height, scale))
    {
        events.Log("ignored a size out of range: " + request.dump());
        return;
    }
    view.Resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)), scale);
}

// Patterns are plain text for GTK's matcher; a request is only a few of them.
constexpr size_t kMaxPatterns = 64;

void chooseFile(const json& request, HelperView& view, HelperEvents& events)
{
    FilePanelRequest panel;
    panel.id = request.at("id");
    // The answer carries this id back, so a request without a usable one is logged and gets no
    // panel.
    if (!panel.id.is_number())
    {
        events.Log("ignored a file panel request whose id is not a number: " +
                   Excerpt(panel.id.dump()));
        return;
    }
    panel.title = request.value("title", std::string("Open"));
    panel.directory = request.value("directory", false);
    panel.folder = request.value("folder", std::string());
    // Entries that are empty or not strings are skipped, and those after the 64th kept one are
    // dropped. A bare string in place of the array also works, since iterating a JSON scalar
    // visits it once.
    if (const auto patterns = request.find("patterns"); patterns != request.end())
        for (const auto& pattern : *patterns)
            if (pattern.is_string() && !pattern.get_ref<const std::string&>().empty() &&
                panel.patterns.size() < kMaxPatterns)
                panel.patterns.push_back(pattern.get<std::string>());
    view.ChooseFile(panel);
}

void dispatch(const std::string& type, const json& request, HelperView& view, HelperEvents& events)
{
    if (type == "load")
        view.Load(request.at("url").get<std::string>());
    else if (type == "eval")
        view.Evaluate(request.at("script").get<std::string>());
    else if (type == "size")
        resize(request, view, events);
    else if (type == "scroll")
        view.EnableScroll(request.at("enable").get<bool>());
    else if (type == "chooseFile")
        chooseFile(request, view, events);
    else if (type == "ping")
    {
        const json& id = request.at("id");
        if (id.is_number())
            view.Ping(id);
        else
            events.Log("ignored a ping whose id is not a number: " + Excerpt(id.dump()));
    }
    else
        events.Log("ignored a request of unknown type " + Excerpt(type));
}

} // namespace

void HandleRequest(std::string_view line, HelperView& view, HelperEvents& events)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty())
        return;
    const json request = parseRequest(line);
    // The order matters: indexing a const object by a key it lacks is undefined, so contains has
    // to come before the lookup.
    if (!request.is_object() || !request.contains("type") || !request["type"].is_string())
    {
        events.Log("ignored a line that is not a request: " + Excerpt(line));
        return;
    }
    const std::string type = request["type"].get<std::string>();
    try
    {
        // Missing fields and wrong types throw while the arguments are being read, before the view
        // is asked to change anything, so a malformed request leaves it as it was.
        dispatch(type, request, view, events);
    }
    catch (const json::exception& e)
    {
        events.Log("ignored a malformed " + Excerpt(type) + " request (" + e.what() +
                   "): " + Excerpt(line));
    }
}

} // namespace iplug::webview_helper
