#pragma once
// What one idle pump call has for the page. The widget requests of the call are merged into
// the widget list one by one; the page gets one message per channel for all of them, in one
// script at the end of the call: a setter firing every control period would otherwise have
// the page run a script per control period and draw states that are gone before they show.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvane
{

class Engine;

class PageUpdates
{
public:
    // The channel's value changed; the widget list holds it already.
    void value(const std::string& channel, float value);
    // More of the channel's widget changed: the page gets its whole state, as the widget list
    // holds it when the script is written, which carries the values set before and after.
    void widget(const std::string& channel);
    // Writes the messages pending into the script, each whole state as the list holds it now.
    // Call before a request renames a channel: a name pending stands for the widget it found
    // before the rename, as the message sent at once would have.
    void seal(Engine& engine);
    // The call's script (seal first); empty when the page has nothing to learn. Leaves the
    // batch empty for the next call.
    std::string take(Engine& engine);

private:
    struct Pending
    {
        std::string channel;
        bool whole = false;
        // A value-only message is due: with whole, only for a value set after the whole state
        // was asked for that the state cannot carry (JSON has no NaN or infinity).
        bool hasValue = false;
        float value = 0.0f;
    };
    Pending& entryFor(const std::string& channel);

    // In the order the channels first changed in this call.
    std::vector<Pending> pending;
    std::unordered_map<std::string, size_t> byChannel;
    std::string script;
};

} // namespace zorvane
