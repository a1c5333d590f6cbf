#pragma once
// The product module's VST 3 factory: one class, named and identified from the CSD.
#include "vst3/VST3Factory.h"

namespace zorvane
{

// The factory's description: identity from the CSD, the fixed class values, and the create
// function that constructs a ZorvaneProcessor.
iplug::vst3::FactoryDescription describeFactory();

} // namespace zorvane
