/*
 * Writes each JSON message as one line on the channel; dump without indentation escapes newlines
 * inside strings, so none can split a line. Messages refused for backlog are counted, and the
 * count is reported after the next one that is queued.
 */
#include "HelperEvents.h"

namespace iplug::webview_helper
{

void HelperEvents::Send(const nlohmann::json& message)
{
    // Text from the page or the engine is not always valid UTF-8; it must never stop a message.
    const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    switch (mChannel.Send(line))
    {
    case LineChannel::SendResult::Queued:
        break;
    case LineChannel::SendResult::TooLong:
        Log("dropped a " + message.value("type", std::string("?")) + " message of " +
            std::to_string(line.size()) + " bytes: too long for one line");
        return;
    case LineChannel::SendResult::Backlogged:
        ++mDropped;
        return;
    case LineChannel::SendResult::Closed:
        return;
    }
    if (mDropped > 0)
    {
        const size_t dropped = mDropped;
        // Log comes back through Send, so the count is cleared first; otherwise the notice would
        // announce itself again.
        mDropped = 0;
        Log("dropped " + std::to_string(dropped) + " messages the plug-in did not read in time");
    }
}

void HelperEvents::Log(const std::string& text)
{
    Send({{"type", "log"}, {"text", text}});
}

std::string Excerpt(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t end = maxBytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Cutting "abcé" at 4 lands inside the
    // é, so end moves back to 3 and the result is "abc...".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "...";
}

} // namespace iplug::webview_helper
