/*
 * Checks one widget descriptor in stages: read the file, find the props object, match its braces,
 * limit its depth, parse it and compare its type with the file name. The first stage that fails
 * returns its single problem, so later stages can rely on the earlier ones. Offsets found inside
 * the props text are shifted by open before they become a line and column of the file.
 */
#include "DescriptorCheck.h"

#include "JsonFaults.h"
#include "JsonSpans.h"
#include "ZorvaneJsonDepth.h"
#include "utils/WholeFile.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

Problems checkDescriptorFile(const fs::path& file, const ProductFiles& product)
{
    const std::string shown = product.display(file);
    std::string whyNot;
    const auto content = zorvane::detail::readWholeFile(file.string(), &whyNot);
    if (!content)
        return {{shown, 0, 0,
                 "cannot be read (" + whyNot +
                     "): the plug-in treats the type as having no descriptor"}};
    const std::string& text = *content;
    auto at = [&](size_t offset, std::string message)
    {
        const LineColumn position = lineColumnAt(text, offset);
        return Problem{shown, position.line, position.column, std::move(message)};
    };

    if (text.empty())
        return {{shown, 0, 0, "empty: the plug-in treats the type as having no descriptor"}};
    const size_t marker = text.find("this.props =");
    if (marker == std::string::npos)
        return {{shown, 0, 0,
                 "no props object: the descriptor must assign it as \"this.props = {...}\" (one "
                 "blank before the equals sign)"}};
    const size_t open = text.find('{', marker);
    if (open == std::string::npos)
        return {at(marker, "no \"{\" after \"this.props =\": the props object is missing")};
    // Starts at 1 because the scan begins after the opening brace. It stops one past the matching
    // brace, so the substring below holds both.
    int depth = 1;
    size_t pos = open + 1;
    for (; pos < text.size() && depth != 0; ++pos)
    {
        if (text[pos] == '{')
            ++depth;
        else if (text[pos] == '}')
            --depth;
    }
    if (depth != 0)
        return {at(open, "the braces of the props object do not balance (braces inside strings "
                         "and comments count too)")};

    const std::string props = text.substr(open, pos - open);
    // Tested before parsing, so text that is too deep is reported as such even if it also has
    // syntax faults.
    if (const size_t deep = zorvane::jsonDepthExceededAt(props); deep != std::string::npos)
        return {at(open + deep, "props object nests deeper than " +
                                    std::to_string(zorvane::kMaxJsonDepth) +
                                    " levels: the plug-in refuses it")};
    nlohmann::json value;
    try
    {
        // No callback, exceptions on, comments not skipped: a JavaScript comment inside the object
        // is therefore a fault.
        value = nlohmann::json::parse(props, nullptr, true, false);
    }
    catch (const nlohmann::json::exception& error)
    {
        const ParseFailure failure = describeJsonFault(error, props);
        return {at(open + failure.offset, "props object is not strict JSON: " + failure.message)};
    }

    const std::string stem = file.stem().string();
    const Span object{0, props.size()};
    const auto type = value.find("type");
    // find gives end() for a missing key; a "type" that is a number or an object is treated the
    // same way.
    if (type == value.end() || !type->is_string())
        return {at(open, "props object has no \"type\" text: every widget of this type loses "
                         "its entry's properties")};
    if (type->get_ref<const std::string&>() != stem)
    {
        // Points at the key itself, or at the opening brace if its offset is not found. For
        // example, knob.js must carry "type": "knob".
        const size_t key = memberKeyOffset(props, object, "type").value_or(0);
        return {at(open + key, "props \"type\" is \"" + type->get<std::string>() +
                                   "\" but the file describes type \"" + stem + "\"")};
    }
    return {};
}

} // namespace zorvane_tool
