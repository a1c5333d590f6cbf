// Props extraction from a widget descriptor script.
#include "FuzzProduct.h"
#include "ZorvaneUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const nlohmann::json props =
        zorvane::File::extractPropsFromJS(zorvane_fuzz::asText(data, size));
    if (!props.is_null() && !props.is_object())
        __builtin_trap(); // props are an object or nothing
    return 0;
}
