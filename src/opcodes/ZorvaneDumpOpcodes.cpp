/*
 * Prints widgets as JSON text on the Csound console. Both opcodes pass their arguments to one
 * template, which looks the channel up in the engine's widget snapshot and prints each match. An
 * exception ends up as a console message, and the pass still returns OK.
 */
#include "ZorvaneDumpOpcodes.h"

#include "Zorvane.h"

using namespace zorvane::OpcodeArgs;

namespace
{
constexpr int defaultIndent = 4;
// Bounds the text a mistyped indent could make; below 0 means one line.
constexpr int maximumIndent = 64;
} // namespace

namespace zorvane::DumpOpcodes
{

template <std::size_t N>
void dumpWidgets(csnd::Csound* csound, csnd::Param<N>& args, uint32_t count, int channelIndex)
{
    try
    {
        auto* engine = engineOf(csound);
        if (engine == nullptr || count <= static_cast<uint32_t>(channelIndex))
            return;
        const auto channel = OpcodeArgs::text(args.str_data(channelIndex));
        const int indentIndex = channelIndex + 1;
        // The slot is read only if the call filled it: with the channel in slot 1, a count of 3
        // reads slot 2 and a count of 2 gives 4.
        const int indent = count > static_cast<uint32_t>(indentIndex)
                               ? truncatedClamped(args[indentIndex], -1, maximumIndent, -1)
                               : defaultIndent;
        const auto reader = engine->widgetSnapshot.read();
        for (const uint32_t position : reader.withChannel(channel))
        {
            const auto& widget = reader.at(position);
            // Invalid UTF-8 is replaced in the output; the library's default handler would throw
            // instead.
            const auto dumped =
                widget.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
            message(csound, dumped.c_str());
        }
    }
    catch (const std::exception& error)
    {
        message(csound, error.what());
    }
}

template void dumpWidgets<2>(csnd::Csound*, csnd::Param<2>&, uint32_t, int);
template void dumpWidgets<3>(csnd::Csound*, csnd::Param<3>&, uint32_t, int);

} // namespace zorvane::DumpOpcodes

int ZorvaneDump::dump()
{
    zorvane::DumpOpcodes::dumpWidgets(csound, args, in_count(), 0);
    return OK;
}

int ZorvaneDumpWithTrigger::dump()
{
    // The comparison is exact, so 0.5 or 2 prints nothing, while a trigger held at 1 prints in
    // each pass.
    if (in_count() < 2 || args[0] != 1.0)
        return OK;
    zorvane::DumpOpcodes::dumpWidgets(csound, args, in_count(), 1);
    return OK;
}
