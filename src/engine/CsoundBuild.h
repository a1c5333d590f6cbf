#pragma once
// Building a Csound instance for the engine away from the instance that plays: created,
// configured, compiled and started on a thread of its own, so that an orchestra whose header
// never finishes (an endless i-time loop, a table read from an endless device) costs a host
// call no more than a bound, and a hot reload compiles while the running version plays on.
//
// While it is built, an instance reaches no engine: its Csound host data is a CsoundLink
// whose engine is set only once the engine adopts the instance. What the header's widget
// opcodes ask for meanwhile waits in the link.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZorvaneOpcodeData.h"

struct CSOUND_;

namespace zorvane
{

class Engine;

// Csound's host data for every instance the engine makes.
struct CsoundLink
{
    // The engine playing the instance; null while it is built, and for good when a build was
    // given up on.
    std::atomic<Engine*> engine{nullptr};
    // The building thread's alone until the engine adopts the instance: widget requests made
    // while the header ran, at most kMaxStartupRequests of them.
    std::vector<ZorvaneOpcodeData> startupRequests;
    static constexpr size_t kMaxStartupRequests = 4096;
    // Cleared when the engine lets go of the instance: what it asks for then (while it fades
    // out on the audio thread) is dropped, not kept.
    std::atomic<bool> keepsRequests{true};
    // Csound opened its MIDI input (the CSD asks for it with -M).
    std::atomic<bool> midiInputOpen{false};

    static CsoundLink* of(CSOUND_* csound);
    // The engine of the instance, or null (being built, or given up on).
    static Engine* engineOf(CSOUND_* csound);
};

struct CsoundBuildSettings
{
    std::string csdFile;
    double sampleRate = 44100.0;
    int32_t outputChannels = 0;
    int32_t inputChannels = 0;
};

// A Csound instance and what the audio thread reads of it.
struct CsoundRun
{
    CsoundRun() = default;
    // One owner at a time: a run moved from holds no instance.
    CsoundRun(CsoundRun&& other) noexcept { *this = std::move(other); }
    CsoundRun& operator=(CsoundRun&& other) noexcept
    {
        if (this == &other)
            return *this;
        csound = std::exchange(other.csound, nullptr);
        link = std::move(other.link);
        compileResult = other.compileResult;
        ksmps = other.ksmps;
        zeroDbfs = other.zeroDbfs;
        spin = std::exchange(other.spin, nullptr);
        spout = std::exchange(other.spout, nullptr);
        messageBuffer = std::exchange(other.messageBuffer, false);
        startMessages = std::move(other.startMessages);
        compileErrors = std::move(other.compileErrors);
        return *this;
    }
    CsoundRun(const CsoundRun&) = delete;
    CsoundRun& operator=(const CsoundRun&) = delete;

    CSOUND_* csound = nullptr;
    std::shared_ptr<CsoundLink> link;
    int32_t compileResult = -1;
    int32_t ksmps = 0;
    double zeroDbfs = 0.0;
    double* spin = nullptr;
    const double* spout = nullptr;
    // Csound's message buffer still exists (the instance did not start).
    bool messageBuffer = false;
    // What the compile printed, for the instance's console once it is adopted.
    std::vector<std::string> startMessages;
    // The compile's errors, for the log.
    std::string compileErrors;

    // Creates, configures, compiles and starts an instance (compileResult 0 when it runs).
    // The instance always exists afterwards, started or not.
    static CsoundRun build(const CsoundBuildSettings& settings);
    // An instance that was never compiled: what the engine holds when a build was given up on.
    static CsoundRun empty();
    // Releases the instance, if any.
    void destroy();
};

// One build on a thread of its own. The owner waits for it within a bound, or polls it; a
// build still running when its owner gives up is left to finish alone and destroys what it
// made.
class CsoundBuilder
{
public:
    explicit CsoundBuilder(CsoundBuildSettings settings);
    ~CsoundBuilder();
    CsoundBuilder(const CsoundBuilder&) = delete;
    CsoundBuilder& operator=(const CsoundBuilder&) = delete;

    // The finished build, waiting at most limit; nullopt while it runs.
    std::optional<CsoundRun> take(std::chrono::milliseconds limit);
    const CsoundBuildSettings& settings() const { return buildSettings; }
    std::chrono::steady_clock::time_point started() const { return startTime; }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<CsoundRun> result;
        bool abandoned = false;
        // The thread has handed its result over: what is left of it ends at once.
        bool finished = false;
    };
    CsoundBuildSettings buildSettings;
    std::shared_ptr<Shared> shared;
    // Joined when it has finished (a process may fork once its builds are over, and a thread
    // still freeing memory then would leave the child's allocator locked); left to itself
    // when it has not.
    std::thread worker;
    bool taken = false;
    std::chrono::steady_clock::time_point startTime;
};

// How long a host call waits for Csound to compile and start an orchestra before the instance
// goes on without it: 10 s, or the milliseconds ZORVANE_COMPILE_LIMIT_MS names (read once).
std::chrono::milliseconds compileLimit();
// The limit as a record says it.
std::string compileLimitText();

} // namespace zorvane
