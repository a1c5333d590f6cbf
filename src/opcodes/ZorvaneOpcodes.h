#pragma once
// The argument handler embedded in every widget opcode that takes a channel and an
// identifier: reads those arguments, turns an identifier into a JSON property object and
// reads and writes JSON members by dotted path.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ZorvaneJsonPath.h"
#include "ZorvaneOpcodeArgs.h"
#include "ZorvaneOpcodeData.h"

// Value kinds of updateWidgetJson: one text, one number, or a numeric array.
struct ZorvaneTextValue
{
};
struct ZorvaneNumberValue
{
};
struct ZorvaneArrayValue
{
};

template <std::size_t N> struct ZorvaneOpcodes
{
    // Valid only during the call that stored them.
    std::string_view channelName;
    std::string_view identifierText;

    // Stores the channel and identifier texts and prints the bracket warning when the
    // identifier nests brackets. Allocates nothing unless it warns.
    void readIdentifiers(csnd::Csound* csound, csnd::Param<N>& args, int channelIndex,
                         int identifierIndex)
    {
        channelName = zorvane::OpcodeArgs::text(args.str_data(channelIndex));
        identifierText = zorvane::OpcodeArgs::text(args.str_data(identifierIndex));
        if (zorvane::JsonPath::hasNestedBrackets(identifierText))
        {
            std::string warning = "Zorvane Warning: Ill-formatted arguments passed to channel:\"";
            warning.append(channelName);
            warning += "\" Check for brackets within strings..";
            zorvane::OpcodeArgs::message(csound, warning.c_str());
        }
    }

    ZorvaneOpcodeData getValueIdentData(csnd::Param<N>& args, int channelIndex)
    {
        channelName = zorvane::OpcodeArgs::text(args.str_data(channelIndex));
        ZorvaneOpcodeData data;
        // Built member by member: an initializer list would make temporary arrays on the
        // audio thread.
        data.json = nlohmann::json(nlohmann::json::value_t::object);
        data.json["value"] = 0;
        data.channel = std::string(channelName);
        return data;
    }

    ZorvaneOpcodeData getIdentData(csnd::Csound* csound, csnd::Param<N>& args, int channelIndex,
                                   int identifierIndex)
    {
        readIdentifiers(csound, args, channelIndex, identifierIndex);
        return identData();
    }

    // The request for the texts readIdentifiers stored, its json parseAndFormatJson's object.
    ZorvaneOpcodeData identData() const
    {
        ZorvaneOpcodeData data;
        data.identifier = std::string(identifierText);
        data.channel = std::string(channelName);
        data.json = parseAndFormatJson(identifierText);
        return data;
    }

    // A request whose identifier is a plain path (no JSON member list) and whose value is the
    // argument after it: the value alone, to be put at the path on the main side. Returns
    // false when the identifier is no plain path or there is no value argument; data is then
    // left as it was.
    template <class T>
    bool getPathData(csnd::Param<N>& args, int identifierIndex, int valueIndex,
                     uint32_t argumentCount, ZorvaneOpcodeData& data) const
    {
        if (valueIndex != identifierIndex + 1 ||
            static_cast<uint32_t>(valueIndex) >= argumentCount ||
            !zorvane::JsonPath::isPlainPath(identifierText))
            return false;
        data.identifier = std::string(identifierText);
        data.channel = std::string(channelName);
        data.json = valueOf<T>(args, valueIndex);
        data.valueAtPath = true;
        return true;
    }

    static nlohmann::json parseAndFormatJson(std::string_view text)
    {
        return zorvane::JsonPath::parseAndFormatJson(text);
    }
    static std::vector<std::string> split(std::string_view text, char delimiter)
    {
        return zorvane::JsonPath::split(text, delimiter);
    }
    static void setJsonValue(nlohmann::json& object, std::string_view path, nlohmann::json value)
    {
        zorvane::JsonPath::setJsonValue(object, path, std::move(value));
    }
    static const nlohmann::json* getJsonValue(const nlohmann::json& widget,
                                              std::string_view identifier)
    {
        return zorvane::JsonPath::getJsonValue(widget, identifier);
    }

    // Fills an identifier request's json, which on entry is parseAndFormatJson(identifier).
    // Returns false when there is nothing to send: an empty identifier, or a value argument
    // the call did not pass (it is never read).
    template <class T>
    static bool updateWidgetJson(nlohmann::json& json, csnd::Param<N>& args, int valueIndex,
                                 std::string_view identifier, uint32_t argumentCount)
    {
        if (!json.is_object() || json.empty())
            return false;
        if (!json.begin()->is_null())
            return true;
        if (valueIndex < 1 || static_cast<uint32_t>(valueIndex) >= argumentCount)
            return false;

        nlohmann::json value = valueOf<T>(args, valueIndex);
        if (identifier.find('.') != std::string_view::npos)
            setJsonValue(json, zorvane::OpcodeArgs::text(args.str_data(valueIndex - 1)),
                         std::move(value));
        else
            json[std::string(identifier)] = std::move(value);
        return true;
    }

    template <class T> static nlohmann::json valueOf(csnd::Param<N>& args, int index)
    {
        if constexpr (std::is_same_v<T, ZorvaneTextValue>)
            return std::string(zorvane::OpcodeArgs::text(args.str_data(index)));
        else if constexpr (std::is_same_v<T, ZorvaneNumberValue>)
            return static_cast<double>(args[index]);
        else
        {
            static_assert(std::is_same_v<T, ZorvaneArrayValue>);
            return zorvane::OpcodeArgs::arrayValues(args(index));
        }
    }
};
