#pragma once
// Forced into every C++ file of GCC thread-sanitizer builds. The single-producer queue
// (readerwriterqueue) orders its slots with stand-alone fences, which the sanitizer cannot
// see; it only annotates them itself when the compiler offers __has_feature (Clang). Give it
// the same happens-before annotations under GCC so queue hand-overs are not reported as races.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
extern "C" void AnnotateHappensBefore(const char* file, int line, void* address);
extern "C" void AnnotateHappensAfter(const char* file, int line, void* address);
namespace zorvane_tsan
{
inline int queueFenceAddress;
}
#define AE_TSAN_ANNOTATE_RELEASE()                                                                 \
    AnnotateHappensBefore(__FILE__, __LINE__,                                                      \
                          static_cast<void*>(&::zorvane_tsan::queueFenceAddress))
#define AE_TSAN_ANNOTATE_ACQUIRE()                                                                 \
    AnnotateHappensAfter(__FILE__, __LINE__, static_cast<void*>(&::zorvane_tsan::queueFenceAddress))
#endif
