// The Standard MIDI File reader of `zorvane render --midi`.
#include <stdexcept>

#include "FuzzProduct.h"
#include "StandardMidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const auto file =
            zorvane_tool::parseStandardMidiFile(std::vector<uint8_t>(data, data + size));
        if (!(file.lengthSeconds >= 0.0))
            __builtin_trap();
    }
    catch (const std::runtime_error&)
    {
        // a refused file is an ordinary outcome
    }
    return 0;
}
