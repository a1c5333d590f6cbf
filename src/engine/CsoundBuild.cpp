// Creating, configuring, compiling and starting a Csound instance, on a thread of its own.
#include "CsoundBuild.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#include "Zorvane.h"
#include "ZorvaneConsoleLog.h"
#include "ZorvaneConsoleRing.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneOpcodeRegistration.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"
#include "utils/CsoundIncludes.h"

namespace zorvane
{

namespace
{

// Csound's real-time audio and MIDI modules: the host drives the plug-in's audio and MIDI, so
// none is ever used, yet each Csound instance would load them all again.
constexpr const char* kUnusedModules = "librtjack,librtpa,librtalsa,librtpulse,libpmidi,"
                                       "libipmidi,libvirtual,librtauhal,librtcoreaudio,librtwinmm";

// Before the process's first Csound instance. Csound reads the modules to leave out from the
// process environment only; whatever the host set there is kept.
void leaveOutUnusedModules()
{
    // Csound says of every module left out that it was, while it creates each instance and
    // before the instance's console can be set: on the host's standard error, for nothing.
    // A warning comes in pieces ("WARNING: ", the text, the line's end), so warnings are
    // gathered into lines first; anything else passes as Csound would print it.
    csoundSetDefaultMessageCallback(
        [](CSOUND*, int attributes, const char* format, va_list args)
        {
            if (format == nullptr)
                return;
            if ((attributes & CSOUNDMSG_TYPE_MASK) != CSOUNDMSG_WARNING)
            {
                std::vfprintf(stderr, format, args);
                return;
            }
            thread_local std::string line;
            char piece[1024];
            std::vsnprintf(piece, sizeof piece, format, args);
            line += piece;
            if (line.empty() || line.back() != '\n')
                return;
            // Csound ends each such warning with an empty one, which goes with it.
            if (line.find(" omitted") == std::string::npos &&
                line.find_first_not_of(" \t\r\n") != std::string::npos)
                std::fputs(line.c_str(), stderr);
            line.clear();
        });
    std::string omitted = kUnusedModules;
    if (const char* earlier = std::getenv("CS_OMIT_LIBS"); earlier != nullptr && *earlier != '\0')
        omitted = std::string(earlier) + "," + omitted;
    ::setenv("CS_OMIT_LIBS", omitted.c_str(), 1);
}

// After the process's first Csound instance. Opcode libraries (FluidSynth's, STK's, the JACK
// opcodes) link JACK's client library, which Csound unloads with each instance; every load
// of it takes thread keys it never gives back, until the host's run out. Kept loaded, it
// takes them once.
void keepJackLoaded()
{
    (void)::dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

CSOUND* createCsound(const std::shared_ptr<CsoundLink>& link)
{
    // The host's process is the host's: Csound installs its own signal handlers and exit
    // hooks unless it is initialised without them before its first instance.
    static std::once_flag initialised;
    std::call_once(initialised,
                   []
                   {
                       leaveOutUnusedModules();
                       csoundInitialize(CSOUNDINIT_NO_SIGNAL_HANDLER | CSOUNDINIT_NO_ATEXIT);
                   });
    CSOUND* csound = csoundCreate(nullptr, nullptr);
    static std::once_flag pinned;
    std::call_once(pinned, keepJackLoaded);
    csoundSetHostMIDIIO(csound);
    csoundSetHostAudioIO(csound);
    csoundSetHostData(csound, link.get());
    return csound;
}

// What Csound printed into its message buffer, as it printed it.
std::vector<std::string> takeMessages(CSOUND* csound)
{
    std::vector<std::string> messages;
    while (csoundGetMessageCnt(csound) > 0)
    {
        if (const char* message = csoundGetFirstMessage(csound))
            messages.emplace_back(message);
        csoundPopFirstMessage(csound);
    }
    return messages;
}

// A build allocates a few megabytes on its thread. The process's first build thread has a
// new malloc arena (glibc's), which grows by the pages each allocation lacks, one system call
// each: hundreds of them for Csound's creation and a small orchestra's compile, where the main
// thread's heap grows in steps of 128 kB. That arena is grown once at the build's start, by
// blocks just under the size glibc maps on their own, then freed for the build's allocations
// to be cut from; a small block after them, kept until the build ends, keeps free from giving
// them back at once. Later builds take over the arena an ended build left, with the pages it
// freed: a reserve there would spread their allocations over those pages (more than half a
// megabyte more kept for each instance), so only the first build makes one.
class ArenaReserve
{
public:
    ArenaReserve()
    {
        static std::atomic<bool> made{false};
        if (made.exchange(true, std::memory_order_relaxed))
            return;
        std::array<void*, kBlocks> blocks{};
        for (void*& block : blocks)
            block = std::malloc(kBlockBytes);
        fence = std::malloc(1);
        for (void* block : blocks)
            std::free(block);
    }
    ~ArenaReserve() { std::free(fence); }
    ArenaReserve(const ArenaReserve&) = delete;
    ArenaReserve& operator=(const ArenaReserve&) = delete;

private:
    static constexpr size_t kBlockBytes = 120 * 1024; // glibc maps 128 kB and more on their own
    static constexpr size_t kBlocks = 32;             // about what a small product's build takes
    void* fence = nullptr;
};

} // namespace

std::chrono::milliseconds compileLimit()
{
    static const std::chrono::milliseconds limit = []
    {
        constexpr long kDefault = 10000;
        const char* text = std::getenv("ZORVANE_COMPILE_LIMIT_MS");
        char* end = nullptr;
        const long value = text != nullptr ? std::strtol(text, &end, 10) : 0;
        const bool given = text != nullptr && end != text && *end == '\0' && value > 0;
        return std::chrono::milliseconds(given ? value : kDefault);
    }();
    return limit;
}

std::string compileLimitText()
{
    const auto ms = compileLimit().count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

CsoundLink* CsoundLink::of(CSOUND_* csound)
{
    return csound == nullptr ? nullptr : static_cast<CsoundLink*>(csoundGetHostData(csound));
}

Engine* CsoundLink::engineOf(CSOUND_* csound)
{
    const CsoundLink* link = of(csound);
    return link == nullptr ? nullptr : link->engine.load(std::memory_order_acquire);
}

CsoundRun CsoundRun::empty()
{
    CsoundRun run;
    run.link = std::make_shared<CsoundLink>();
    run.csound = createCsound(run.link);
    return run;
}

CsoundRun CsoundRun::build(const CsoundBuildSettings& settings)
{
    CsoundRun run = empty();
    CSOUND* csound = run.csound;
    registerWidgetOpcodes(csound);
    csoundCreateMessageBuffer(csound, 0);
    run.messageBuffer = true;
    csoundSetExternalMidiInOpenCallback(csound, ZorvaneProcessor::OpenMidiInputDevice);
    csoundSetExternalMidiReadCallback(csound, ZorvaneProcessor::ReadMidiData);
    csoundSetExternalMidiOutOpenCallback(csound, ZorvaneProcessor::OpenMidiOutputDevice);
    csoundSetExternalMidiWriteCallback(csound, ZorvaneProcessor::WriteMidiData);

    const std::string options[] = {"-n",
                                   "-d",
                                   "-b0",
                                   "--sample-rate=" + std::to_string(settings.sampleRate),
                                   "--nchnls=" + std::to_string(settings.outputChannels),
                                   "--nchnls_i=" + std::to_string(settings.inputChannels)};
    for (const auto& option : options)
        csoundSetOption(csound, option.c_str());

    const std::string& csdFile = settings.csdFile;
    if (!File::fileExists(csdFile))
        return run;
    const std::string csdText = File::getFileAsString(csdFile);
    if (const auto fault = findUnreadableInclude(csdFile, csdText))
    {
        LogInfo() << "Csound not started, the instance stays silent: " << fault->describe();
        return run;
    }
    const char* argv[] = {"csound", csdFile.c_str()};
    run.compileResult = csoundCompile(csound, 2, argv);
    if (run.compileResult == 0)
    {
        // The host's MIDI is the plug-in's to give, whatever MIDI module the CSD asks for.
        if (const auto option = Engine::findForeignModuleOption(csdText); !option.text.empty())
        {
            Engine::takeBackMidi(
                csound, ZorvaneProcessor::OpenMidiInputDevice, ZorvaneProcessor::ReadMidiData,
                ZorvaneProcessor::OpenMidiOutputDevice, ZorvaneProcessor::WriteMidiData);
            LogInfo() << option.text
                      << " in <CsOptions> is overridden: the plug-in hands Csound the host's MIDI";
        }
        if (const auto conflict = Engine::findConfigurationConflict(csound, settings.outputChannels,
                                                                    settings.inputChannels,
                                                                    settings.sampleRate, csdText);
            !conflict.message.empty())
        {
            LogInfo() << "Csound not started, the instance stays silent: " << conflict.message;
            run.compileResult = -1;
            return run;
        }
    }
    csoundStart(csound);
    if (run.compileResult != 0)
    {
        // Csound's messages are pieces of lines (a parser error comes a character at a time):
        // the log gets them as whole lines.
        ConsoleLog lines;
        const auto now = ConsoleLog::Clock::now();
        for (const auto& message : takeMessages(csound))
        {
            lines.add(message, now);
            run.compileErrors += message;
        }
        lines.flush(now + ConsoleLog::partialLineDelay);
        return run;
    }
    // Every channel the audio thread writes the host's time into exists before it runs, so
    // that it never creates one.
    Engine::writeHostTime(csound, iplug::ITimeInfo{}, iplug::ITimeInfo{}, true,
                          settings.sampleRate);
    csoundSetStringChannel(csound, "CSD_PATH", File::getCsdPath(csdFile).c_str());

    // From here on Csound prints on the audio thread too: the console goes through the ring,
    // which neither allocates nor locks. What the compile printed goes first, once the
    // engine adopts the instance.
    run.startMessages = takeMessages(csound);
    csoundDestroyMessageBuffer(csound);
    run.messageBuffer = false;
    // Some Csound versions clear the host data with the buffer.
    csoundSetHostData(csound, run.link.get());
    csoundSetMessageCallback(csound, ConsoleRing::messageCallback);

    run.ksmps = static_cast<int32_t>(csoundGetKsmps(csound));
    run.spin = csoundGetSpin(csound);
    run.spout = csoundGetSpout(csound);
    run.zeroDbfs = csoundGet0dBFS(csound);
    return run;
}

void CsoundRun::destroy()
{
    if (csound == nullptr)
        return;
    // The message buffer is not released by csoundDestroy. Without it, what Csound prints
    // while it shuts down would go to standard error, so it is discarded instead.
    if (messageBuffer)
        csoundDestroyMessageBuffer(csound);
    messageBuffer = false;
    csoundSetMessageCallback(csound, [](CSOUND*, int, const char*, va_list) {});
    csoundDestroy(csound);
    csound = nullptr;
    link.reset();
}

CsoundBuilder::CsoundBuilder(CsoundBuildSettings settings)
    : buildSettings(std::move(settings)), shared(std::make_shared<Shared>()),
      startTime(std::chrono::steady_clock::now())
{
    worker = std::thread(
        [state = shared, configuration = buildSettings]
        {
            const ArenaReserve reserve;
            CsoundRun run = CsoundRun::build(configuration);
            std::unique_lock<std::mutex> lock(state->mutex);
            if (state->abandoned)
            {
                lock.unlock();
                run.destroy();
                return;
            }
            state->result = std::move(run);
            state->finished = true;
            state->done.notify_all();
        });
}

CsoundBuilder::~CsoundBuilder()
{
    std::optional<CsoundRun> unused;
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->abandoned = true;
        finished = shared->finished;
        unused = std::move(shared->result);
    }
    if (unused)
        unused->destroy();
    if (finished)
        worker.join();
    else
        worker.detach();
}

std::optional<CsoundRun> CsoundBuilder::take(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [this] { return shared->result.has_value(); }))
        return std::nullopt;
    std::optional<CsoundRun> run = std::move(shared->result);
    shared->result.reset();
    return run;
}

} // namespace zorvane
