// The editor as a host's user meets it: the product module loaded from its installed bundle
// into a host that has touched 2 GB of memory (a ballast, as a session with samples loaded
// has), its audio thread running 64-frame blocks in real time, the editor's view attached to a
// window of a private X server (Xvfb) whose run loop the host drives, the page in the real
// web view helper.
//
//   open gap     the longest a block of the audio thread finished after it was due, from
//                createView until the page has loaded and taken its first script (and half a
//                second more), the longest of several opens; beside it, the same over an
//                equal window without an open
//   attached     how long the host's attach of the view (IPlugView::attached) takes, the
//                longest of the opens
//   threads      the host process's threads once the editor has closed, over their count
//                before it opened, the worst of the opens
//   scripts      the scripts the module sends the page a second while one widget's value is
//                set every control period (ksmps 32), by zorvaneSetValue and, in another
//                product, by zorvaneSet of "value": every "eval" command written to the
//                helper's socket is counted here, since the program's own send() stands in for
//                the C library's in every caller
//   web CPU      the CPU the web engine's processes (the helper's descendants) take while ten
//                widgets are set every control period, in % of one core
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EditorWindow.h"
#include "EventLoop.h"
#include "VST3Host.h"
#include "XvfbServer.h"

#include "support/BenchProduct.h"
#include "support/Figures.h"
#include "support/PacedAudio.h"

// ---- the scripts sent to the helper ----

namespace
{

std::atomic<long> evalCommands{0};
std::mutex carryLock;
// The end of what went last to each socket: a command split between two sends still counts.
constexpr size_t kCarry = 16;
std::array<std::string, 1024> carries;

void countEvalCommands(int fd, const void* bytes, size_t length)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (fd < 0 || static_cast<size_t>(fd) >= carries.size() ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        address.ss_family != AF_UNIX)
        return;
    static const std::string command = "\"type\":\"eval\"";
    std::lock_guard<std::mutex> lock(carryLock);
    std::string& carry = carries[static_cast<size_t>(fd)];
    const std::string text = carry + std::string(static_cast<const char*>(bytes), length);
    for (size_t at = text.find(command); at != std::string::npos;
         at = text.find(command, at + command.size()))
        ++evalCommands;
    carry = text.substr(text.size() - std::min(text.size(), kCarry - 1));
    // What was counted is not counted again with the next send.
    if (const size_t partial = carry.find(command); partial != std::string::npos)
        carry.erase(0, partial + command.size());
}

} // namespace

extern "C" ssize_t send(int fd, const void* bytes, size_t length, int flags)
{
    const ssize_t sent = syscall(SYS_sendto, fd, bytes, length, flags, nullptr, 0);
    if (sent > 0)
        countEvalCommands(fd, bytes, static_cast<size_t>(sent));
    return sent;
}

namespace
{

namespace fs = std::filesystem;
namespace v = iplug::vst3;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kRate = 48000;
constexpr int kAudioBlock = 64;
constexpr int kOpens = 4;
constexpr size_t kBallastBytes = size_t(2) << 30;
constexpr int kPageLimitMs = 120000; // only keeps a broken helper from hanging the run
constexpr int kScriptSeconds = 4;
constexpr int kCpuSeconds = 5;

double ms(std::chrono::nanoseconds duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

enum class Setter
{
    value,  // zorvaneSetValue channel, value: the opcode meant for every control period
    general // zorvaneSet 1, channel, "value", value: a request every time
};

// ksmps 32; every widget's value follows a slow ramp of its own, set every control period.
std::string settingProduct(int widgets, const std::string& pluginId, Setter setter)
{
    std::string section = "[{\"type\": \"form\", \"pluginId\": \"" + pluginId +
                          "\", \"size\": {\"width\": 400, \"height\": 300}}";
    std::string instrument = "instr 1\nkRamp phasor 0.5\n";
    for (int i = 0; i < widgets; ++i)
    {
        const std::string channel = "w" + std::to_string(i);
        section += ",\n {\"type\": \"hslider\", \"channel\": \"" + channel +
                   "\", \"bounds\": {\"left\": 10, \"top\": " + std::to_string(10 + 28 * i) +
                   ", \"width\": 300, \"height\": 24}}";
        const std::string value = "wrap(kRamp + " + std::to_string(i * 0.1) + ", 0, 1)";
        instrument += setter == Setter::value
                          ? "zorvaneSetValue \"" + channel + "\", " + value + "\n"
                          : "zorvaneSet 1, \"" + channel + "\", \"value\", " + value + "\n";
    }
    instrument += "aTone oscili 0.1, 440\nouts aTone, aTone\nendin\n";
    return bench::csdText(section + "]", "ksmps = 32\nnchnls = 2\n0dbfs = 1\n" + instrument);
}

size_t threadCount()
{
    size_t count = 0;
    std::error_code ec;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task", ec))
        ++count;
    return count;
}

std::string fileText(const fs::path& path)
{
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

struct ProcessTimes
{
    pid_t parent = 0;
    long ticks = 0; // user and system
};

// A process's parent and CPU time, from /proc/<pid>/stat (the fields after the command).
ProcessTimes timesOf(pid_t pid)
{
    const std::string stat = fileText(fs::path("/proc") / std::to_string(pid) / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field && values.size() < 13)
        values.push_back(field);
    if (values.size() < 13)
        return {};
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    return {static_cast<pid_t>(std::stol(values[1])),
            std::stol(values[11]) + std::stol(values[12])};
}

// The processes running the helper at path, and all their descendants, with their times.
struct WebProcesses
{
    std::vector<pid_t> helpers;
    long helperTicks = 0;
    long descendantTicks = 0;
};

WebProcesses webProcesses(const fs::path& helper)
{
    std::vector<std::pair<pid_t, ProcessTimes>> all;
    std::error_code ec;
    WebProcesses found;
    const fs::path wanted = fs::weakly_canonical(helper, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        all.push_back({pid, timesOf(pid)});
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == wanted && !linkError)
            found.helpers.push_back(pid);
    }
    std::set<pid_t> family(found.helpers.begin(), found.helpers.end());
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& [pid, times] : all)
            if (!family.count(pid) && family.count(times.parent))
                grew = family.insert(pid).second;
    }
    for (const auto& [pid, times] : all)
    {
        if (std::find(found.helpers.begin(), found.helpers.end(), pid) != found.helpers.end())
            found.helperTicks += times.ticks;
        else if (family.count(pid))
            found.descendantTicks += times.ticks;
    }
    return found;
}

// One product running in the host: its module, instance and audio thread.
class RunningProduct
{
public:
    explicit RunningProduct(const bench::InstalledProduct& installed)
        : product(installed), module(installed.module)
    {
        if (!module.ok())
            bench::fail(module.error());
        v::PClassInfo info{};
        module.factory->getClassInfo(0, &info);
        instance = std::make_unique<vst3host::Instance>(module.factory, info.cid);
        if (!instance->ok() || !instance->start(&context, kRate, 256, v::kSample32))
            bench::fail("the instance did not start");
        audio = std::make_unique<bench::PacedAudio>(*instance->processor, kAudioBlock, kRate, 0);
    }
    ~RunningProduct()
    {
        audio.reset();
        instance.reset();
    }
    RunningProduct(const RunningProduct&) = delete;
    RunningProduct& operator=(const RunningProduct&) = delete;

    fs::path helperPath() const
    {
        return fs::path(product.module).parent_path() / "zorvane-webview";
    }

    const bench::InstalledProduct& product;
    vst3host::LoadedModule module;
    vst3host::PlainContext context;
    std::unique_ptr<vst3host::Instance> instance;
    std::unique_ptr<bench::PacedAudio> audio;
};

struct Open
{
    double attachMs = 0;
    double gapMs = 0;
    double quietGapMs = 0; // the same window's length without an open
    long threadsLeft = 0;  // after the close, over before the open
};

class Host
{
public:
    explicit Host(std::string xDisplay) : display(std::move(xDisplay)) {}

    // Opens the editor and runs the loop until the page has taken a script; then during (the
    // page open), and closes it.
    template <class During> Open open(RunningProduct& running, During&& during)
    {
        Open result;
        vst3host::EditorWindow::Options options;
        options.display = display;
        options.width = 400;
        options.height = 300;
        vst3host::EditorWindow window(loop, options);
        if (!window.ok())
            bench::fail("no window: " + window.reason());
        loop.runFor(200);
        const size_t threadsBefore = threadCount();
        const long scriptsBefore = evalCommands.load();
        running.audio->takeLongestLateness();
        const auto opened = Clock::now();

        v::IPlugView* view = running.instance->controller->createView("editor");
        if (!view)
            bench::fail("the module made no editor view");
        const auto attachStart = Clock::now();
        const auto attached = window.attach(view);
        result.attachMs = ms(Clock::now() - attachStart);
        view->release();
        if (!attached)
            bench::fail("attach failed: " + attached.reason);
        if (!loop.runUntil([&] { return evalCommands.load() > scriptsBefore; }, kPageLimitMs))
            bench::fail("the page never took a script; the log:\n" +
                        bench::readText(running.product.log));
        loop.runFor(500);
        result.gapMs = ms(running.audio->takeLongestLateness());
        const auto openWindow = Clock::now() - opened;

        during();
        window.detach();
        // The helper and the threads that served the page end on their own time.
        loop.runUntil([&] { return threadCount() <= threadsBefore; }, 10000);
        result.threadsLeft = static_cast<long>(threadCount()) - static_cast<long>(threadsBefore);
        loop.runFor(200);

        // As long again without an open, for what the machine itself does to the thread.
        running.audio->takeLongestLateness();
        loop.runFor(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(openWindow).count()));
        result.quietGapMs = ms(running.audio->takeLongestLateness());
        return result;
    }

    vst3host::EventLoop loop;
    std::string display;
};

} // namespace

int main()
{
    vst3host::XvfbServer xServer;
    if (!xServer.ok())
        bench::fail("no X server for the editor: " + xServer.reason());
    setenv("DISPLAY", xServer.display().c_str(), 1);

    // Every page touched, as a host's own data is: the host's size is what copying its page
    // tables costs.
    void* ballast =
        mmap(nullptr, kBallastBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (ballast == MAP_FAILED)
        bench::fail("no room for the ballast");
    std::memset(ballast, 1, kBallastBytes);

    bench::BenchHome home;
    bench::Figures figures;
    std::fflush(stdout);
    Host host(xServer.display());

    const auto oneWidget =
        bench::installProduct(home, "BenchEditor", settingProduct(1, "BEd1", Setter::value), true);
    std::vector<Open> opens;
    double scriptsPerSecond = 0, generalScriptsPerSecond = 0;
    auto countScripts = [&](double& perSecond)
    {
        // The window starts half a pump tick after a tick that sent a script and lasts a whole
        // number of ticks, so that it holds as many ticks as a second's share: one script a
        // tick reads as 50 a second, not one more or less by where the window fell.
        const long sent = evalCommands.load();
        host.loop.runUntil([&] { return evalCommands.load() > sent; }, 1000);
        host.loop.runFor(10);
        const long before = evalCommands.load();
        host.loop.runFor(kScriptSeconds * 1000);
        perSecond = static_cast<double>(evalCommands.load() - before) / kScriptSeconds;
    };
    bool realTime = false;
    {
        RunningProduct running(oneWidget);
        realTime = running.audio->realTime();
        for (int i = 0; i < kOpens; ++i)
            opens.push_back(host.open(running,
                                      [&]
                                      {
                                          if (i == 0)
                                              countScripts(scriptsPerSecond);
                                      }));
    }
    const auto generalSetter = bench::installProduct(
        home, "BenchEditorSet", settingProduct(1, "BEdS", Setter::general), true);
    {
        RunningProduct running(generalSetter);
        host.open(running, [&] { countScripts(generalScriptsPerSecond); });
    }

    const auto tenWidgets = bench::installProduct(home, "BenchEditor10",
                                                  settingProduct(10, "BEdX", Setter::value), true);
    WebProcesses start, end;
    {
        RunningProduct running(tenWidgets);
        host.open(running,
                  [&]
                  {
                      host.loop.runFor(1000);
                      start = webProcesses(running.helperPath());
                      host.loop.runFor(kCpuSeconds * 1000);
                      end = webProcesses(running.helperPath());
                  });
    }
    munmap(ballast, kBallastBytes);

    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double helperCpu = 100.0 * static_cast<double>(end.helperTicks - start.helperTicks) /
                             ticksPerSecond / kCpuSeconds;
    const double webCpu = 100.0 * static_cast<double>(end.descendantTicks - start.descendantTicks) /
                          ticksPerSecond / kCpuSeconds;

    std::printf("host of 2 GB touched, audio thread at real-time priority: %s, %d-frame blocks\n",
                realTime ? "yes" : "no", kAudioBlock);
    double longestGap = 0, longestQuiet = 0, longestAttach = 0;
    long threadsLeft = 0;
    for (size_t i = 0; i < opens.size(); ++i)
    {
        std::printf("open %zu: attach %.1f ms, longest audio gap %.2f ms (without an open %.2f "
                    "ms), threads after the close %+ld\n",
                    i + 1, opens[i].attachMs, opens[i].gapMs, opens[i].quietGapMs,
                    opens[i].threadsLeft);
        longestGap = std::max(longestGap, opens[i].gapMs);
        longestQuiet = std::max(longestQuiet, opens[i].quietGapMs);
        longestAttach = std::max(longestAttach, opens[i].attachMs);
        threadsLeft = std::max(threadsLeft, opens[i].threadsLeft);
    }
    std::printf("scripts to the page, one widget set every control period (ksmps 32): %.0f a "
                "second by zorvaneSetValue, %.0f by zorvaneSet\n",
                scriptsPerSecond, generalScriptsPerSecond);
    std::printf("ten widgets set every control period: the helper %.1f %%, the web engine's "
                "processes %.1f %% of a core (%zu helper(s))\n",
                helperCpu, webCpu, end.helpers.size());

    char quiet[96];
    std::snprintf(quiet, sizeof quiet, "longest without an open: %.2f ms", longestQuiet);
    figures.add("longest audio-thread gap while the editor opens (ms), 2 GB host, worst of " +
                    std::to_string(kOpens),
                quiet, longestGap, 3);
    figures.add("IPlugView::attached() (ms), worst of " + std::to_string(kOpens), "-",
                longestAttach, 10);
    figures.add("threads after the editor closed, over before it opened", "0 (as many)",
                static_cast<double>(threadsLeft), 0);
    figures.add("scripts to the page a second, one k-rate zorvaneSetValue, ksmps 32",
                "one a pump tick (20 ms): 50", scriptsPerSecond, 50);
    figures.add("scripts to the page a second, one k-rate zorvaneSet of \"value\", ksmps 32",
                "one a pump tick (20 ms): 50", generalScriptsPerSecond, 50);
    figures.add("web engine CPU (% of a core), 10 widgets set every control period", "-", webCpu,
                5);
    return figures.report();
}
