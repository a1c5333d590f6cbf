// The property rules with arbitrary incoming objects, merged onto each kind of descriptor.
#include "FuzzProduct.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zorvane_fuzz::fuzzProductCsd();
    const nlohmann::json incoming = nlohmann::json::parse(data, data + size, nullptr, false, false);
    if (incoming.is_discarded())
        return 0;
    static const char* const types[] = {"form", "rslider", "button", "combobox", "genTable"};
    for (const char* type : types)
    {
        nlohmann::json widget = zorvane::WidgetDescriptors::get(type);
        zorvane::Parser::updateJson(widget, incoming, 3);
        zorvane::Parser::updateJson(widget, widget, 4); // an update with itself
        widget.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
