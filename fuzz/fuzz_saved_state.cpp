// The saved-state chunk reader, on chunks a host hands back damaged or made up. The first byte
// gives the parameter count, the second where the state starts in the chunk; a chunk that is
// read must come back the same through write and read.
#include <cstring>

#include "ZorvaneSavedState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int parameterCount = data[0] % 16;
    iplug::IByteChunk chunk;
    chunk.PutBytes(data + 2, static_cast<int>(size - 2));
    const int startPos = std::min<int>(data[1] % 16, chunk.Size());
    std::string problem;
    const auto state = zorvane::SavedState::read(chunk, startPos, parameterCount, problem);
    if (!state)
    {
        if (problem.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    iplug::IByteChunk again;
    state->write(again);
    const auto reread =
        zorvane::SavedState::read(again, 0, static_cast<int>(state->values.size()), problem);
    if (!reread || reread->values != state->values || reread->parameters != state->parameters ||
        reread->strings != state->strings)
        __builtin_trap();
    return 0;
}
