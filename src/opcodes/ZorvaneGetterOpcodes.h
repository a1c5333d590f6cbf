#pragma once
// zorvaneGetValue reads a widget's control channel; zorvaneGet reads a widget property from
// the engine's widget list. Both write their outputs in the call itself.
#include <cstdint>

#include "ZorvaneOpcodes.h"

// "k" or "i" from "S".
struct ZorvaneGetValue : csnd::Plugin<1, 1>
{
    MYFLT* channelValue;

    int init() { return getValue(); }
    int kperf() { return getValue(); }
    int getValue();
};

// "S" from "S": text channels are not supported; the pass fails.
struct ZorvaneGetValueString : csnd::Plugin<1, 1>
{
    int init() { return getValue(true); }
    int kperf() { return getValue(false); }
    int getValue(bool initPass);
};

// "kk" from "S": the trigger is 1 in the passes in which the channel changed.
struct ZorvaneGetValueWithTrigger : csnd::Plugin<2, 1>
{
    MYFLT* channelValue;
    MYFLT lastValue;

    int init() { return getValue(); }
    int kperf() { return getValue(); }
    int getValue();
};

// "Sk" from "So": text channels are not supported; the pass fails.
struct ZorvaneGetValueStringWithTrigger : csnd::Plugin<2, 2>
{
    int init() { return getValue(true); }
    int kperf() { return getValue(false); }
    int getValue(bool initPass);
};

// "k" from "SW" and "i" from "SS". "W" takes any number of strings and Csound writes one
// argument slot per string without checking the structure's size, so this form has as many
// slots as the property setters.
struct ZorvaneGetMYFLT : csnd::Plugin<1, zorvane::OpcodeArgs::maxArguments>
{
    ZorvaneOpcodes<zorvane::OpcodeArgs::maxArguments> handler;
    MYFLT* channelValue;

    int init() { return getIdentifier(); }
    int kperf() { return getIdentifier(); }
    int getIdentifier();
};

// "S" from "SS".
struct ZorvaneGetString : csnd::Plugin<1, 2>
{
    ZorvaneOpcodes<2> handler;

    int init() { return getIdentifier(); }
    int kperf() { return getIdentifier(); }
    int getIdentifier();
};

// "Sk" from "SS", performance passes only: the trigger is 1 when the text changed.
struct ZorvaneGetStringWithTrigger : csnd::Plugin<2, 2>
{
    ZorvaneOpcodes<2> handler;
    // The last text seen, in Csound-allocated storage (Csound reclaims it with the instance).
    char* lastText;
    int32_t lastTextLength;
    int32_t lastTextCapacity;

    int kperf() { return getIdentifier(); }
    int getIdentifier();
};
