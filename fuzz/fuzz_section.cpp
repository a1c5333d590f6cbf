// The interface section finder and the patterns read inside it: the section, the form type
// and the #include line of a JSON file.
#include "FuzzProduct.h"
#include "ParserPatterns.h"
#include "ZorvaneUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = zorvane_fuzz::asText(data, size);
    if (auto section = zorvane::File::findZorvaneSection(text))
    {
        zorvane::Parser::containsFormType(*section);
        if (auto include = zorvane::Parser::findJsonInclude(*section))
            if (include->size() > section->size())
                __builtin_trap(); // the path must lie inside the section
    }
    zorvane::Parser::containsFormType(text);
    zorvane::Parser::findJsonInclude(text);
    return 0;
}
