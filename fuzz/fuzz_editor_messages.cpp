// Messages from the editor page into the delegate's dispatch, as a hostile page would send.
#include "FuzzProduct.h"
#include "ZorvaneEditorDelegate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZorvaneEditorDelegate delegate(4);
    const std::string text = zorvane_fuzz::asText(data, size);
    // "fileOpen" shows the desktop's file chooser, which a fuzzing run cannot answer.
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_object() && message.value("command", nlohmann::json()) == "fileOpen")
        return 0;
    delegate.OnMessageFromWebView(text.c_str());
    return 0;
}
