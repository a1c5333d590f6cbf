#pragma once
// Counts the Csound instances created and the compiles run in this process, the module's
// included: the program defines Csound's compile entry points itself, so that the dynamic
// linker binds every caller's reference to them here (an executable's definitions come first
// in the lookup order, and the module takes Csound from its dependencies, not a copy of its
// own); each call is counted and handed on to Csound's own function. Only the outermost call
// counts: Csound's compile functions call one another. Include it in exactly one file of a
// program, before anything that includes ZorvaneCsoundCompat.h.
#include <dlfcn.h>

#include <atomic>

#include <csound/csound.h>
#include <csound/version.h>

namespace bench
{

inline std::atomic<long> csoundCompiles{0};
inline std::atomic<long> csoundCreates{0};

namespace detail
{
inline thread_local int compileDepth = 0;

// Runs Csound's own function named name with args, counting the outermost call.
template <class Function, class... Args> int forwardCompile(const char* name, Args... args)
{
    static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (compileDepth++ == 0)
        ++csoundCompiles;
    const int result = next(args...);
    --compileDepth;
    return result;
}
} // namespace detail

} // namespace bench

#if CS_VERSION < 7
extern "C"
{
    CSOUND* csoundCreate(void* hostData)
    {
        static const auto next =
            reinterpret_cast<CSOUND* (*)(void*)>(dlsym(RTLD_NEXT, "csoundCreate"));
        ++bench::csoundCreates;
        return next(hostData);
    }
    int csoundCompile(CSOUND* csound, int argc, const char** argv)
    {
        return bench::detail::forwardCompile<int (*)(CSOUND*, int, const char**)>(
            "csoundCompile", csound, argc, argv);
    }
    int csoundCompileArgs(CSOUND* csound, int argc, const char** argv)
    {
        return bench::detail::forwardCompile<int (*)(CSOUND*, int, const char**)>(
            "csoundCompileArgs", csound, argc, argv);
    }
    int csoundCompileCsd(CSOUND* csound, const char* path)
    {
        return bench::detail::forwardCompile<int (*)(CSOUND*, const char*)>("csoundCompileCsd",
                                                                            csound, path);
    }
    int csoundCompileCsdText(CSOUND* csound, const char* text)
    {
        return bench::detail::forwardCompile<int (*)(CSOUND*, const char*)>("csoundCompileCsdText",
                                                                            csound, text);
    }
    int csoundCompileOrc(CSOUND* csound, const char* text)
    {
        return bench::detail::forwardCompile<int (*)(CSOUND*, const char*)>("csoundCompileOrc",
                                                                            csound, text);
    }
    int csoundCompileOrcAsync(CSOUND* csound, const char* text)
    {
        return bench::detail::forwardCompile<int (*)(CSOUND*, const char*)>("csoundCompileOrcAsync",
                                                                            csound, text);
    }
}
#endif
