#pragma once
// The product module's VST 3 factory and LV2 description: one plug-in, named and identified
// from the CSD.
#include <array>
#include <cstdint>
#include <string>

#include "lv2/LV2Description.h"
#include "vst3/VST3Factory.h"

namespace zorvane
{

// The factory's description: identity from the CSD, the fixed class values, and the create
// function that constructs a ZorvaneProcessor.
iplug::vst3::FactoryDescription describeFactory();

// The LV2 form of the same plug-in: its URI names the class ID, so two products share a URI
// exactly when they share a class ID.
iplug::lv2::Description describeLv2();
std::string lv2UriFor(const std::array<uint8_t, 16>& classId);

} // namespace zorvane
