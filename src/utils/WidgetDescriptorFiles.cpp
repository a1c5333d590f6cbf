// Widget descriptors: the object assigned to this.props in each widget type's script file.
#include <iostream>

#include "WholeFile.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

nlohmann::json WidgetDescriptors::get(const std::string& type)
{
    const std::string directory = File::getCsdPath("") + "/zorvane/widgets";
    // The file is read first and the directory examined only when that fails: a file below a
    // missing directory cannot be read, so the records are the same, without a stat per widget.
    std::string script = File::loadJSFile(directory + "/" + type + ".js");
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
    try
    {
        return nlohmann::json::parse(begin, end, nullptr, true, false);
    }
    catch (const nlohmann::json::exception& e)
    {
        LogInfo() << "JSON parse error: " << e.what() << "\nOffending JSON:\n"
                  << Utils::getJsonWithLineNumbers(std::string(begin, end));
        return nullptr;
    }
}

} // namespace zorvane
