// The widget list reader on an interface section or companion JSON text, with the product's
// descriptors merged in by the property rules.
#include "FuzzProduct.h"
#include "ZorvaneParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zorvane_fuzz::fuzzProductCsd();
    std::vector<nlohmann::json> widgets;
    zorvane::Parser::parseContent(zorvane_fuzz::asText(data, size), widgets);
    for (const auto& widget : widgets)
        if (!widget.is_object())
            __builtin_trap(); // the reader keeps objects only
    return 0;
}
