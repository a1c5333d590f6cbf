#pragma once
// The messages the helper sends to the plug-in, as JSON lines on its channel.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "LineChannel.h"

namespace iplug::webview_helper
{

class HelperEvents
{
public:
    explicit HelperEvents(LineChannel& channel) : mChannel(channel) {}

    void Send(const nlohmann::json& message);
    // {"type":"log","text":text}
    void Log(const std::string& text);

private:
    LineChannel& mChannel;
    size_t mDropped = 0; // lines the plug-in did not read in time, reported once it reads again
};

// At most maxBytes of text, cut at a character boundary, marked when cut.
std::string Excerpt(std::string_view text, size_t maxBytes = 300);

} // namespace iplug::webview_helper
