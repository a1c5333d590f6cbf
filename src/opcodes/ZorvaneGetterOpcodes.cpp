/*
 * Reads widget state into Csound variables by two routes. The numeric getValue methods fetch a
 * control channel and load it, while the getIdentifier methods find widgets in the engine's
 * snapshot and follow an identifier into their JSON. The working forms with a trigger keep the
 * last value or text in the opcode instance and compare each pass with it. A found member is a
 * pointer into the snapshot's JSON, so the reader stays in scope until the output is written.
 */
#include "ZorvaneGetterOpcodes.h"

#include <cstring>
#include <string_view>

#include "Zorvane.h"

using namespace zorvane::OpcodeArgs;
using zorvane::JsonPath::getJsonValue;

namespace
{
// Both text forms return the result of passError with this message and write no output themselves.
constexpr const char* textChannelsUnsupported =
    "Not yet implemented as none of the current widgets support \"channelType\":\"string\" \n";
}

int ZorvaneGetValue::getValue()
{
    channelValue = controlChannel(csound, inargs.str_data(0), controlOutputChannel);
    // Without a channel the output keeps the value it had.
    if (channelValue != nullptr)
        outargs[0] = loadChannel(channelValue);
    return OK;
}

int ZorvaneGetValueString::getValue(bool initPass)
{
    return passError(csound, this, initPass, textChannelsUnsupported);
}

int ZorvaneGetValueWithTrigger::getValue()
{
    channelValue = controlChannel(csound, inargs.str_data(0), controlOutputChannel);
    if (channelValue == nullptr)
        return OK;
    const MYFLT x = loadChannel(channelValue);
    // The value output is written only on a change and otherwise still holds the same number.
    // After a last value of 0.5, passes reading 0.5, 0.7, 0.7 give triggers 0, 1, 0.
    if (x != lastValue)
    {
        lastValue = x;
        outargs[1] = 1;
        outargs[0] = x;
    }
    else
        outargs[1] = 0;
    return OK;
}

int ZorvaneGetValueStringWithTrigger::getValue(bool initPass)
{
    return passError(csound, this, initPass, textChannelsUnsupported);
}

// A member that is missing or not of the output's kind leaves the output untouched: the
// getters run every control period, so a message per pass would flood the console.
int ZorvaneGetMYFLT::getIdentifier()
{
    try
    {
        auto* engine = engineOf(csound);
        const uint32_t count = in_count();
        if (engine == nullptr || count < 1 || count > 2)
            return OK;
        // With a single argument, slot 0 serves as both channel and identifier, so no unfilled
        // slot is read.
        handler.readIdentifiers(csound, inargs, 0, count == 2 ? 1 : 0);
        const auto reader = engine->widgetSnapshot.read();
        // If several widgets match, each one overwrites the output and the last usable value
        // stays.
        for (const uint32_t position : reader.withChannel(handler.channelName))
        {
            const auto& widget = reader.at(position);
            if (count == 2)
            {
                const auto* value = getJsonValue(widget, handler.identifierText);
                if (value != nullptr && value->is_number())
                    outargs[0] = value->get<double>();
            }
            else
            {
                // In the one-argument form the widget only has to exist: the number comes from the
                // control channel, not from the widget's JSON.
                channelValue = controlChannel(csound, inargs.str_data(0), controlOutputChannel);
                if (channelValue != nullptr)
                    outargs[0] = loadChannel(channelValue);
            }
        }
    }
    catch (const std::exception& error)
    {
        message(csound, error.what());
    }
    return OK;
}

int ZorvaneGetString::getIdentifier()
{
    try
    {
        auto* engine = engineOf(csound);
        if (engine == nullptr || in_count() != 2)
            return OK;
        handler.readIdentifiers(csound, inargs, 0, 1);
        const auto reader = engine->widgetSnapshot.read();
        for (const uint32_t position : reader.withChannel(handler.channelName))
        {
            const auto* value = getJsonValue(reader.at(position), handler.identifierText);
            // The type is checked first because get_ref throws when the member is not a string.
            if (value != nullptr && value->is_string())
                setText(csound, outargs.str_data(0), value->get_ref<const std::string&>());
        }
    }
    catch (const std::exception& error)
    {
        message(csound, error.what());
    }
    return OK;
}

int ZorvaneGetStringWithTrigger::getIdentifier()
{
    try
    {
        auto* engine = engineOf(csound);
        if (engine == nullptr || in_count() != 2)
            return OK;
        handler.readIdentifiers(csound, inargs, 0, 1);
        // A pass without a text to compare (no such widget, or the member is no longer text)
        // is a pass without a change.
        outargs[1] = 0;
        const auto reader = engine->widgetSnapshot.read();
        reader.forEachWithExactChannel(
            handler.channelName,
            [&](uint32_t position)
            {
                const auto* value = getJsonValue(reader.at(position), handler.identifierText);
                if (value == nullptr || !value->is_string())
                    return;
                const auto& text = value->get_ref<const std::string&>();
                // While lastText is null the comparison is with an empty view, and lastTextLength
                // has to be 0. A first text that is empty therefore counts as no change.
                const std::string_view last(lastText != nullptr ? lastText : "",
                                            static_cast<size_t>(lastTextLength));
                if (text != last)
                {
                    // The capacity includes the terminating zero: "abc" needs 4 bytes, so a buffer
                    // of 4 takes it but "abcd" needs 5 and a new buffer. A shorter text later
                    // reuses the larger buffer.
                    if (text.size() + 1 > static_cast<size_t>(lastTextCapacity))
                    {
                        CSOUND* cs = raw(csound);
                        // The copy is made before the old buffer is freed. If it fails, lastText,
                        // its length and its capacity still describe the previous text.
                        char* grown = cs->Strdup(cs, const_cast<char*>(text.c_str()));
                        if (grown == nullptr)
                            return;
                        if (lastText != nullptr)
                            cs->Free(cs, lastText);
                        lastText = grown;
                        lastTextCapacity = static_cast<int32_t>(text.size() + 1);
                    }
                    else
                        std::memcpy(lastText, text.c_str(), text.size() + 1);
                    lastTextLength = static_cast<int32_t>(text.size());
                    outargs[1] = 1;
                }
                else
                    outargs[1] = 0;
                // The text is written on unchanged passes too; only the trigger tells the two
                // cases apart.
                setText(csound, outargs.str_data(0), text);
            });
    }
    catch (const std::exception& error)
    {
        message(csound, error.what());
    }
    return OK;
}
