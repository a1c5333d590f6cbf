#pragma once
// How a widget's host parameter looks to hosts: title, unit, decimals, value names and the
// bypass role, all read from the widget's own keys.
#include <string>

#include <nlohmann/json.hpp>

#include "IPlugParameter.h"

namespace zorvane
{

// The framework flags the widget asks for (the bypass role: "bypass" equal to 1).
int parameterFlags(const nlohmann::json& widget);
// The unit hosts show next to the value: the widget's "unit" text, else none.
std::string parameterUnit(const nlohmann::json& widget);
// After the parameter's Init...: the title ("caption", else "text" (a button's "off" text), else
// the channel), the
// value names (a combo box's items, "Off"/"On" for a check box or button) and the decimals
// ("valueDecimals" where the widget has it; otherwise the parameter derives them from its step).
void presentParameter(iplug::IParam& param, const nlohmann::json& widget);

} // namespace zorvane
