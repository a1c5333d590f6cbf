// Widget descriptors: the object assigned to this.props in each widget type's script file.
#include <iostream>

#include "ParseInputs.h"
#include "TextExcerpt.h"
#include "WholeFile.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

namespace
{
constexpr size_t kListedPropsLength = 2000;
} // namespace

bool WidgetDescriptors::isPlainType(std::string_view type)
{
    if (type.empty() || type.size() > kMaxTypeLength || type.front() == '.' || type.front() == '-')
        return false;
    for (char c : type)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

nlohmann::json WidgetDescriptors::get(const std::string& type)
{
    if (!isPlainType(type))
    {
        // Anything else could name a file outside the folder, or one the system refuses.
        if (type.empty())
            ZORVANE_LOG_VERBOSE() << "Invalid widget type:" << type;
        else
            LogInfo() << "Widget type \"" << excerpt(type, 0, 80)
                      << "\" is not a plain name (letters, digits, _ - .); refused";
        return nullptr;
    }
    const std::string directory = File::getCsdPath("") + "/zorvane/widgets";
    // The file is read first and the directory examined only when that fails: a file below a
    // missing directory cannot be read, so the records are the same, without a stat per widget.
    const std::string path = directory + "/" + type + ".js";
    std::string script = File::loadJSFile(path);
    if (!script.empty())
        detail::noteFileRead(path, script);
    if (script.empty())
    {
        if (!File::directoryExists(directory))
            ZORVANE_LOG_VERBOSE() << "Invalid widget JS files path:" << directory;
        else
            ZORVANE_LOG_VERBOSE() << "Invalid widget type:" << type;
        return nullptr;
    }
    return File::extractPropsFromJS(script);
}

std::string File::loadJSFile(const std::string& path)
{
    auto text = detail::readWholeFile(path);
    return text ? std::move(*text) : std::string();
}

nlohmann::json File::extractPropsFromJS(const std::string& jsText)
{
    size_t assignment = jsText.find("this.props =");
    if (assignment == std::string::npos)
    {
        std::cerr << "No props object found in the JavaScript file." << std::endl;
        return nullptr;
    }
    size_t open = jsText.find('{', assignment);
    if (open == std::string::npos)
    {
        std::cerr << "No opening brace for props found." << std::endl;
        return nullptr;
    }
    // Braces are counted blindly, also inside strings and comments: descriptor files keep
    // their props free of unbalanced braces. Jumping from brace to brace keeps this fast.
    int depth = 1;
    size_t nextOpen = jsText.find('{', open + 1);
    size_t nextClose = jsText.find('}', open + 1);
    size_t close = std::string::npos;
    while (depth != 0 && nextClose != std::string::npos)
    {
        if (nextOpen < nextClose)
        {
            ++depth;
            nextOpen = jsText.find('{', nextOpen + 1);
        }
        else
        {
            --depth;
            close = nextClose;
            nextClose = jsText.find('}', nextClose + 1);
        }
    }
    if (depth != 0)
    {
        std::cerr << "Mismatched braces in the props object." << std::endl;
        return nullptr;
    }
    const auto begin = jsText.begin() + static_cast<std::ptrdiff_t>(open);
    const auto end = jsText.begin() + static_cast<std::ptrdiff_t>(close + 1);
    if (jsonNestsTooDeep(std::string_view(&*begin, static_cast<size_t>(end - begin))))
    {
        LogInfo() << "JSON refused: it nests deeper than " << kMaxJsonDepth << " levels";
        return nullptr;
    }
    nlohmann::json props;
    try
    {
        props = nlohmann::json::parse(begin, end, nullptr, true, false);
    }
    catch (const nlohmann::json::parse_error& e)
    {
        // A short object is listed whole with line numbers; of a long one only the part
        // around the fault, so a large broken file cannot flood the log.
        const std::string text(begin, end);
        if (text.size() <= kListedPropsLength)
            LogInfo() << "JSON parse error: " << e.what() << "\nOffending JSON:\n"
                      << Utils::getJsonWithLineNumbers(text);
        else
            LogInfo() << "JSON parse error: " << e.what() << "\nNear: " << excerpt(text, e.byte);
        return nullptr;
    }
    catch (const nlohmann::json::exception& e)
    {
        LogInfo() << "JSON parse error: " << e.what();
        return nullptr;
    }
    return props;
}

} // namespace zorvane
