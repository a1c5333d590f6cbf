// `check`'s reading of Csound's console messages into problems at lines.
#include "CsoundCompileCheck.h"
#include "FuzzProduct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zorvane_tool::CompileRequest request{"/p/Fuzz.csd", "Fuzz/Fuzz.csd"};
    for (const auto& problem :
         zorvane_tool::csoundMessagesToProblems(zorvane_fuzz::asText(data, size), request))
        if (problem.line < 0)
            __builtin_trap(); // lines count from 1; 0 means the whole file
    return 0;
}
