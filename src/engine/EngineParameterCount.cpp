// The number of host parameters a CSD asks for: one per automatable widget.
#include "Zorvane.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

int32_t Engine::getNumberOfParameters(const std::string& path)
{
    const std::string csd = path.empty() ? File::getCsdFileAndPath() : path;
    return countParameters(Parser::parseCsdForWidgets(csd));
}

template <class Widgets> int32_t Engine::countParameters(const Widgets& widgets)
{
    int32_t count = 0;
    for (const nlohmann::json& widget : widgets)
    {
        if (!widget.is_object())
            continue;
        auto automatable = widget.find("automatable");
        // Only the number 1 counts (1, 1u or 1.0); the boolean true does not.
        if (automatable != widget.end() && automatable->is_number() && *automatable == 1)
            ++count;
    }
    return count;
}

template int32_t Engine::countParameters(const WidgetList&);
template int32_t Engine::countParameters(const std::vector<nlohmann::json>&);

} // namespace zorvane
