/*
 * Prints what the plug-in's own readers make of a product: identity, channel I/O, category,
 * parameters and widgets. inspect() first gathers everything with the standard streams quieted,
 * then writes the report from the gathered values, so the log lines of the readers do not mix with
 * it. The parameter count and the parameter descriptions come from separate calls and may differ;
 * a promised parameter without a description is still listed, with a note. Exceptions end as one
 * line on errors and status 1.
 */
#include "Inspect.h"

#include <algorithm>
#include <deque>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "IPlugParameter.h"
#include "ProcessorIdentity.h"
#include "ProductCategory.h"
#include "ProductFiles.h"
#include "ProductLocation.h"
#include "QuietStandardStreams.h"
#include "Zorvane.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"

namespace zorvane_tool
{

namespace
{
// Two upper-case digits for each byte, so 0x0A prints as "0A". The cast matters because a uint8_t
// would print as a character, and setw is repeated because it holds for one output only.
std::string classIdText(const ProcessorIdentity& identity)
{
    std::ostringstream text;
    text << std::hex << std::uppercase << std::setfill('0');
    for (uint8_t byte : identity.uidBytes())
        text << std::setw(2) << static_cast<int>(byte);
    return text.str();
}

// Keeps three cases apart in the report: a missing member prints -, an empty text prints "", and a
// value that is not a text prints as its JSON, such as 1 or null.
std::string memberText(const nlohmann::json& widget, const char* key)
{
    auto it = widget.find(key);
    if (it == widget.end())
        return "-";
    if (it->is_string())
        return it->get<std::string>().empty() ? "\"\"" : it->get<std::string>();
    return it->dump();
}

// Six significant digits without trailing zeros: 0.25 prints as "0.25" and 20000 as "20000".
std::string number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// A parameter as a host sees it: its title, range, default, steps and unit.
std::string describe(const iplug::IParam& param)
{
    std::string text = param.GetName();
    // The title is added in quotes only where it differs from the name, so a parameter with one
    // name is not shown twice.
    if (std::string(param.GetTitle()) != param.GetName())
        text += " \"" + std::string(param.GetTitle()) + "\"";
    text += ": " + number(param.GetMin()) + " to " + number(param.GetMax()) + ", default " +
            number(param.GetDefault());
    // The default's display text is added only when the parameter has texts for its values;
    // otherwise it would repeat the number just printed.
    std::string shown;
    param.GetDisplay(param.GetDefault(), shown);
    if (param.HasDisplayTexts())
        text += " (" + shown + ")";
    // The step count is the number of intervals, so 3 steps are reported as 4 values.
    if (param.GetStepCount() > 0)
    {
        text += ", stepped, " + std::to_string(param.GetStepCount() + 1) + " values";
        std::string names;
        for (const auto& name : param.GetDisplayTexts())
            names += (names.empty() ? "" : ", ") + name;
        if (!names.empty())
            text += " (" + names + ")";
    }
    else
    {
        text += ", continuous, increment " + number(param.GetStep());
        // The skew is the exponent of the power curve. An exponent of 1 is a straight line, so it
        // is left out like the shapes that are not power curves.
        if (const auto* curve =
                dynamic_cast<const iplug::IParam::ShapePowCurve*>(&param.GetShape());
            curve != nullptr && curve->mShape != 1.0)
            text += ", skew " + number(curve->mShape);
    }
    const std::string unit = param.GetLabel();
    text += unit.empty() ? ", no unit" : ", unit " + unit;
    return text;
}

// The host counts a widget as a parameter when "automatable" is the number 1.
bool isAutomatable(const nlohmann::json& widget)
{
    // In the JSON library a boolean is not a number, so true does not count, nor does the text
    // "1"; 1 and 1.0 both do.
    auto it = widget.find("automatable");
    return it != widget.end() && it->is_number() && it->get<double>() == 1.0;
}
} // namespace

int inspect(const std::string& argument, std::ostream& out, std::ostream& errors)
{
    try
    {
        // Made before the readers run and kept until the function returns. An argument it rejects
        // with an exception ends in the catch below.
        ProductLocation product(argument);
        std::string section;
        ProcessorIdentity identity;
        std::string io;
        zorvane::ProductCategory category;
        int32_t parameters = 0;
        std::vector<nlohmann::json> widgets;
        // A deque's resize builds its elements in place, where a vector's would require them to be
        // movable. The addresses handed out below stay valid because the deque is not resized
        // again.
        std::deque<iplug::IParam> params;
        size_t described = 0;
        {
            // The plug-in's readers log as they go; the report is the tool's own.
            QuietStandardStreams quiet;
            section = zorvane::File::getZorvaneSection("");
            identity = getProcessorUID();
            io = zorvane::Engine::getIOChannalConfig("");
            category = zorvane::getProductCategory();
            parameters = zorvane::Engine::getNumberOfParameters("");
            widgets = zorvane::Parser::parseCsdForWidgets(product.csdFile());
            // A negative count would turn into a huge size when cast, so it is raised to 0 first.
            params.resize(static_cast<size_t>(std::max(parameters, 0)));
            // The callback gives describeParameters() the place for each index and null past the
            // promised count, so no description lands outside params. The size of the result tells
            // how many were described.
            described = zorvane::Engine::describeParameters(
                            widgets,
                            [&params](int index) {
                                return index < static_cast<int>(params.size())
                                           ? &params[static_cast<size_t>(index)]
                                           : nullptr;
                            })
                            .size();
        }
        // An #include line or a companion JSON file hands the widgets to another file; only a
        // product whose reader finds no widgets at all lacks its interface.
        if (widgets.empty() && !nlohmann::json::accept(section))
        {
            const ProductFiles files = ProductFiles::resolve(argument);
            errors << "zorvane: " << files.display(files.csd)
                   << ": the <Zorvane> section is missing or not valid JSON (zorvane check says "
                      "where)\n";
            return 1;
        }

        // Nothing goes to out before this point, so a product that could not be read leaves just
        // its error line.
        out << "name: " << identity.name << "\n"
            << "class ID: " << classIdText(identity) << "\n"
            << "channel I/O: " << io << "\n"
            << "category: " << (category.instrument ? "instrument" : "effect") << " ("
            << category.subCategories << "): " << category.reason << "\n"
            << "parameters: " << parameters << "\n";
        // Numbered from 1, in the order hosts list them.
        for (size_t i = 0; i < params.size(); ++i)
            out << "  " << i + 1 << " "
                << (i < described ? describe(params[i])
                                  : "- (its widget lacks what a parameter is made of; zorvane "
                                    "check says what)")
                << "\n";
        out << "widgets: " << widgets.size() << "\n";
        // Numbered from 1, as zorvane check numbers the section's entries.
        for (size_t i = 0; i < widgets.size(); ++i)
        {
            const auto& widget = widgets[i];
            out << "  " << i + 1 << " ";
            if (!widget.is_object())
            {
                out << "(not an object)\n";
                continue;
            }
            out << "type=" << memberText(widget, "type")
                << " channel=" << memberText(widget, "channel")
                << (isAutomatable(widget) ? " automatable" : " not-automatable") << "\n";
        }
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
