#pragma once
// zorvaneSetValue and the six zorvaneSet forms: they change widgets by sending requests to
// the idle pump through the engine's opcode queue.
#include <cstdint>

#include "ZorvaneOpcodes.h"

// zorvaneSetValue "SkP" and "Si": writes the control channel on every active call and sends
// a value request on the 33rd active call and every 32nd after it.
struct ZorvaneSetValue : csnd::InPlug<3>
{
    ZorvaneOpcodes<3> handler;
    MYFLT* channelValue;
    int32_t requestCounter;

    int init() { return setValue(); }
    int kperf() { return setValue(); }
    int setValue();
};

// Shared by the property setters: Value is the kind of the value argument, Trigger the
// trigger's argument index or -1 for the forms without one.
template <class Value, int Trigger>
struct ZorvaneSetIdentifier : csnd::InPlug<zorvane::OpcodeArgs::maxArguments>
{
    ZorvaneOpcodes<zorvane::OpcodeArgs::maxArguments> handler;

    int setIdentifier(bool initPass);
};

// "kSSW": trigger, channel, identifier, text value.
struct ZorvaneSetPerfString : ZorvaneSetIdentifier<ZorvaneTextValue, 0>
{
    int init() { return setIdentifier(true); }
    int kperf() { return setIdentifier(false); }
};

// "SW": channel, identifier, text value; init pass only.
struct ZorvaneSetInitString : ZorvaneSetIdentifier<ZorvaneTextValue, -1>
{
    int init() { return setIdentifier(true); }
};

// "kSSM": trigger, channel, identifier, number.
struct ZorvaneSetPerfMYFLT : ZorvaneSetIdentifier<ZorvaneNumberValue, 0>
{
    int init() { return setIdentifier(true); }
    int kperf() { return setIdentifier(false); }
};

// "SSM": channel, identifier, number; init pass only.
struct ZorvaneSetInitMYFLT : ZorvaneSetIdentifier<ZorvaneNumberValue, -1>
{
    int init() { return setIdentifier(true); }
};

// "kSSk[]": trigger, channel, identifier, array.
struct ZorvaneSetPerfMYFLTArray : ZorvaneSetIdentifier<ZorvaneArrayValue, 0>
{
    int init() { return setIdentifier(true); }
    int kperf() { return setIdentifier(false); }
};

// "SSi[]": channel, identifier, array; init pass only.
struct ZorvaneSetInitMYFLTArray : ZorvaneSetIdentifier<ZorvaneArrayValue, -1>
{
    int init() { return setIdentifier(true); }
};
