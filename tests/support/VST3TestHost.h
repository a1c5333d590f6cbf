#pragma once
// The tests drive modules through the same host code as `zorvane render`.
#include "VST3Host.h"

namespace vst3test = vst3host;
