#pragma once
// The Csound API as of Csound 7, which the plug-in is written against. With Csound 7 this is
// just <csound/csound.h>; with Csound 6 the calls whose names or signatures changed are
// presented here in their 7.x form and mapped onto the 6.x calls. Include this header instead
// of <csound/csound.h>.
//
//   csoundCreate(hostData, opcodedir)       6.x: csoundSetOpcodedir, then csoundCreate
//   csoundSetHostAudioIO(csound)            6.x: csoundSetHostImplementedAudioIO(csound, 1, 0)
//   csoundSetHostMIDIIO(csound)             6.x: csoundSetHostImplementedMIDIIO(csound, 1) and
//                                           the host-based MIDI module selected up front
//   csoundCompile(csound, argc, argv)       compiles without starting (6.x: csoundCompileArgs;
//                                           6.x's csoundCompile also starts, and a second
//                                           csoundStart would fail and log "already started")
//   csoundStart(csound)                     unchanged: always called after csoundCompile
//   csoundCompileOrc(csound, text, async)   6.x: csoundCompileOrc / csoundCompileOrcAsync
//   csoundGetChannelPtr(csound, void**, name, type)
//   csoundSetStringChannel(csound, name, const text)   6.x takes the text non-const
//   csoundGetSpout(csound)                  const in 7.x; 6.x's pointer converts to const
//   csoundAppendOpcode(csound, name, size, flags, outtypes, intypes, init, perf, deinit)
//                                           6.x: the thread mask is derived from the passes
//                                           present, perf goes in the k-rate slot (as 6.x's
//                                           own plug-in framework does) and deinit, which
//                                           6.x only takes per instance at run time, is
//                                           not registered
#include <csound/csound.h>
#include <csound/version.h>

#if !defined(CS_VERSION)
#error "Csound's version.h does not define CS_VERSION"
#endif

#if CS_VERSION < 7

using CsoundOpcodeFunction = int (*)(CSOUND*, void*);

inline CSOUND* csoundCreate(void* hostData, const char* opcodedir)
{
    if (opcodedir != nullptr)
        csoundSetOpcodedir(opcodedir);
    return csoundCreate(hostData);
}

inline void csoundSetHostAudioIO(CSOUND* csound)
{
    csoundSetHostImplementedAudioIO(csound, 1, 0);
}

inline void csoundSetHostMIDIIO(CSOUND* csound)
{
    csoundSetHostImplementedMIDIIO(csound, 1);
    // 6.x selects the host-based MIDI module only after the plug-in modules were initialised,
    // by which time the default module (ALSA) has replaced the host's MIDI callbacks.
    csoundSetOption(csound, "-+rtmidi=hostbased");
}

inline int zorvaneCsound7Compile(CSOUND* csound, int argc, const char** argv)
{
    return csoundCompileArgs(csound, argc, argv);
}
// Only csoundCompile's meaning changed, not its signature, so the name itself is redirected.
#define csoundCompile zorvaneCsound7Compile

inline int csoundCompileOrc(CSOUND* csound, const char* text, int async)
{
    return async != 0 ? csoundCompileOrcAsync(csound, text) : csoundCompileOrc(csound, text);
}

inline int csoundGetChannelPtr(CSOUND* csound, void** pointer, const char* name, int type)
{
    MYFLT* channel = nullptr;
    const int result = csoundGetChannelPtr(csound, &channel, name, type);
    *pointer = channel;
    return result;
}

inline void csoundSetStringChannel(CSOUND* csound, const char* name, const char* text)
{
    // 6.x copies the text and does not change it.
    csoundSetStringChannel(csound, name, const_cast<char*>(text));
}

inline int csoundAppendOpcode(CSOUND* csound, const char* name, int size, int flags,
                              const char* outtypes, const char* intypes, CsoundOpcodeFunction init,
                              CsoundOpcodeFunction perf, CsoundOpcodeFunction /*deinit*/)
{
    const int thread = (init != nullptr ? 1 : 0) | (perf != nullptr ? 2 : 0);
    return csoundAppendOpcode(csound, name, size, flags, thread, outtypes, intypes, init, perf,
                              nullptr);
}

#endif
