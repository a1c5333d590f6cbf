#pragma once
// zorvaneDump prints the widgets of a channel to the Csound console for inspection.
#include <cstddef>
#include <cstdint>

#include "ZorvaneOpcodes.h"

// "So": channel, indent (optional, 4 when left out); init pass only.
struct ZorvaneDump : csnd::InPlug<2>
{
    int init() { return dump(); }
    int dump();
};

// "kSo": trigger, channel, indent; performance passes, printing when the trigger is exactly 1.
struct ZorvaneDumpWithTrigger : csnd::InPlug<3>
{
    int kperf() { return dump(); }
    int dump();
};

namespace zorvane::DumpOpcodes
{
// Prints every widget whose channel (quotes removed) is the argument at channelIndex, with
// the indent argument after it when the call passes one.
template <std::size_t N>
void dumpWidgets(csnd::Csound* csound, csnd::Param<N>& args, uint32_t count, int channelIndex);
} // namespace zorvane::DumpOpcodes
