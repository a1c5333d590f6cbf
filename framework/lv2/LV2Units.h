#pragma once
// The LV2 units (units: prefix) a parameter's unit or label stands for.
#include <string>

#include "IPlugParameter.h"

namespace iplug::lv2
{

// The LV2 unit of a framework unit; null for units LV2 has none for (pan, ratio, custom).
const char* UnitOf(IParam::EParamUnit unit);
// The LV2 unit a custom label names exactly ("Hz", "dB", "ms", ...); null for any other label,
// which the description writes as a unit of its own.
const char* UnitOfLabel(const std::string& label);

} // namespace iplug::lv2
