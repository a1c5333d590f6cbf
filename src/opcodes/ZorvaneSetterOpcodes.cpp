/*
 * Carries widget changes from opcode calls to the main side. setValue stores into the control
 * channel at once and reports it only now and then, while setIdentifier can make a request on each
 * firing call. Both pass requests to submitRequest, which moves them into the engine's queue or
 * the link's startup list. Exceptions become console messages and the call still returns OK.
 */
#include "ZorvaneSetterOpcodes.h"

#include "Zorvane.h"

using namespace zorvane::OpcodeArgs;

namespace
{
constexpr int32_t callsPerValueRequest = 32;

// A widget request for the main side: to the engine's queue, or, while the instance is built,
// kept in its link until the engine adopts it.
void submitRequest(csnd::Csound* csound, ZorvaneOpcodeData&& data)
{
    if (zorvane::Engine* engine = engineOf(csound))
    {
        engine->opcodeQueue.enqueue(std::move(data));
        return;
    }
    // Without an engine the request is dropped if there is no link, it keeps no requests, or its
    // list is full.
    zorvane::CsoundLink* link = zorvane::CsoundLink::of(raw(csound));
    if (link != nullptr && link->keepsRequests.load(std::memory_order_relaxed) &&
        link->startupRequests.size() < zorvane::CsoundLink::kMaxStartupRequests)
        link->startupRequests.push_back(std::move(data));
}

} // namespace

int ZorvaneSetValue::setValue()
{
    try
    {
        const uint32_t count = in_count();
        // A third argument acts as a trigger truncated toward zero: 1.9 passes, 0.9 and 2 do not.
        if (count < 2 || (count >= 3 && !truncatesTo(args[2], 1.0)))
            return OK;

        channelValue = controlChannel(csound, args.str_data(0), controlInputChannel);
        if (channelValue != nullptr)
            storeChannel(channelValue, args[1]);

        // Calls that fail the trigger test are not counted. The reset and the increment below
        // leave 1 after a report, so the next one comes 32 counted calls later.
        if (requestCounter == callsPerValueRequest)
        {
            requestCounter = 0;
            // Without the channel's storage in this call there is no value to report.
            if (channelValue != nullptr)
            {
                auto data = handler.getValueIdentData(args, 0);
                data.json["value"] = static_cast<double>(loadChannel(channelValue));
                data.type = ZorvaneOpcodeData::Type::value;
                submitRequest(csound, std::move(data));
            }
        }
        ++requestCounter;
    }
    catch (const std::exception& error)
    {
        message(csound, error.what());
    }
    return OK;
}

template <class Value, int Trigger>
int ZorvaneSetIdentifier<Value, Trigger>::setIdentifier(bool initPass)
{
    constexpr int channelIndex = Trigger < 0 ? 0 : 1;
    constexpr int identifierIndex = channelIndex + 1;
    const uint32_t count = in_count();
    if (count <= static_cast<uint32_t>(identifierIndex))
        return passError(csound, this, initPass, "Not enough input arguments\n");

    try
    {
        if (zorvane::CsoundLink::of(raw(csound)) == nullptr)
            return OK;
        if constexpr (Trigger >= 0)
        {
            if (truncatesTo(args[Trigger], 0.0))
            {
                // Not firing: the identifier is still checked, but no record is made.
                handler.readIdentifiers(csound, args, channelIndex, identifierIndex);
                return OK;
            }
        }
        int valueIndex = identifierIndex + 1;
        // "kSSW" with no value: the identifier's own text is the value.
        if (Trigger >= 0 && std::is_same_v<Value, ZorvaneTextValue> && count == 3)
            valueIndex = 2;

        ZorvaneOpcodeData data;
        // Must come first: getPathData and identData both use the texts stored here.
        handler.readIdentifiers(csound, args, channelIndex, identifierIndex);
        if (!handler.template getPathData<Value>(args, identifierIndex, valueIndex, count, data))
        {
            data = handler.identData();
            if (!ZorvaneOpcodes<zorvane::OpcodeArgs::maxArguments>::updateWidgetJson<Value>(
                    data.json, args, valueIndex, data.identifier, count))
                return OK;
        }
        data.type = ZorvaneOpcodeData::Type::identifier;
        submitRequest(csound, std::move(data));
    }
    catch (const std::exception& error)
    {
        message(csound, error.what());
    }
    return OK;
}

// setIdentifier is defined only in this source file, so another value kind or trigger position
// needs its own instantiation here to link.
template struct ZorvaneSetIdentifier<ZorvaneTextValue, 0>;
template struct ZorvaneSetIdentifier<ZorvaneTextValue, -1>;
template struct ZorvaneSetIdentifier<ZorvaneNumberValue, 0>;
template struct ZorvaneSetIdentifier<ZorvaneNumberValue, -1>;
template struct ZorvaneSetIdentifier<ZorvaneArrayValue, 0>;
template struct ZorvaneSetIdentifier<ZorvaneArrayValue, -1>;
