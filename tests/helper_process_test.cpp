// The web view helper's process as the host sees it, with small programs standing in for the
// helper: what it starts with (its socket on descriptor 3 and none of the host's others, a
// session of its own, no signal blocked or ignored whatever the host's thread did), and that a
// closed one is reaped once it has ended, or killed after its grace and reaped then, so that
// no process of ours is left behind, not even an ended one.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "webview/HelperProcess.h"

namespace
{

namespace fs = std::filesystem;
using iplug::HelperProcess;
using Clock = std::chrono::steady_clock;

// Only keeps a fault from hanging the test; a loaded machine is waited for.
constexpr auto kWait = std::chrono::seconds(60);

std::string readAll(const fs::path& path)
{
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Whether pid is a process at all, an ended one not reaped yet among them.
bool processExists(pid_t pid)
{
    return fs::exists(fs::path("/proc") / std::to_string(pid));
}

bool waitFor(const std::function<bool()>& done)
{
    const auto until = Clock::now() + kWait;
    while (!done())
    {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The fields of /proc/PID/stat after the command's name: state, parent, group, session.
struct ProcessStat
{
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
};

ProcessStat statOf(pid_t pid)
{
    const std::string stat = readAll(fs::path("/proc") / std::to_string(pid) / "stat");
    ProcessStat fields;
    const size_t close = stat.rfind(')');
    if (close != std::string::npos)
        std::istringstream(stat.substr(close + 2)) >> fields.state >> fields.parent >>
            fields.group >> fields.session;
    return fields;
}

std::string statusLine(pid_t pid, const std::string& key)
{
    std::istringstream status(readAll(fs::path("/proc") / std::to_string(pid) / "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    return {};
}

std::vector<int> descriptorsOf(pid_t pid)
{
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec))
        found.push_back(std::stoi(entry.path().filename().string()));
    std::sort(found.begin(), found.end());
    return found;
}

// A stand-in helper: a shell command with its socket's number as $0.
std::unique_ptr<HelperProcess> startShell(const std::string& command, std::string& error)
{
    return HelperProcess::Start("/bin/sh", {"-c", command, "{fd}"}, error);
}

bool runs(pid_t pid, const std::string& program)
{
    std::error_code ec;
    return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec).filename() ==
           program;
}

// The calling thread's signal state changed for the life of the object, as a host may have
// it: SIGUSR1 blocked, SIGINT and SIGPIPE ignored, a descriptor open without close-on-exec.
class HostSignalsAndDescriptors
{
public:
    HostSignalsAndDescriptors()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &previousInt);
        sigaction(SIGPIPE, &ignore, &previousPipe);
        inherited = ::open("/dev/null", O_RDONLY);
    }
    ~HostSignalsAndDescriptors()
    {
        ::close(inherited);
        sigaction(SIGPIPE, &previousPipe, nullptr);
        sigaction(SIGINT, &previousInt, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    HostSignalsAndDescriptors(const HostSignalsAndDescriptors&) = delete;
    HostSignalsAndDescriptors& operator=(const HostSignalsAndDescriptors&) = delete;

    int inherited = -1;

private:
    sigset_t previousMask{};
    struct sigaction previousInt
    {
    };
    struct sigaction previousPipe
    {
    };
};

TEST(HelperProcess, StartsAsAChildInItsOwnSessionWithItsSocketAloneAndNoSignalHeld)
{
    HostSignalsAndDescriptors host;
    ASSERT_GE(host.inherited, 0);
    std::string error;
    // cat answers on the socket what it reads from it.
    auto helper = startShell("exec cat <&\"$0\" >&\"$0\"", error);
    ASSERT_TRUE(helper) << error;
    const pid_t pid = helper->GetPid();
    ASSERT_TRUE(waitFor([&] { return runs(pid, "cat"); })) << "the shell never ran cat";

    const ProcessStat stat = statOf(pid);
    EXPECT_EQ(stat.parent, ::getpid()) << "the host's own child, no process between";
    EXPECT_EQ(stat.session, pid) << "a session of its own";
    EXPECT_EQ(stat.group, pid) << "leads its process group";
    EXPECT_EQ(statusLine(pid, "SigBlk"), "0000000000000000");
    // glibc keeps its own two signals (32 and 33) ignored in a program it spawns; the
    // program's C library installs its handlers for them as it starts.
    const unsigned long long ignored = std::stoull(statusLine(pid, "SigIgn"), nullptr, 16);
    EXPECT_EQ(ignored & ~((1ull << 31) | (1ull << 32)), 0u) << std::hex << ignored;
    // Standard input and output became the socket; 3 is the socket too, and nothing else of
    // the host's is there.
    EXPECT_EQ(descriptorsOf(pid), (std::vector<int>{0, 1, 2, 3}));

    const std::string line = "over the socket\n";
    ASSERT_EQ(::send(helper->GetSocket(), line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    std::string echoed;
    ASSERT_TRUE(waitFor(
        [&]
        {
            char buffer[64];
            const ssize_t got = ::recv(helper->GetSocket(), buffer, sizeof buffer, 0);
            if (got > 0)
                echoed.append(buffer, static_cast<size_t>(got));
            return echoed.size() >= line.size();
        }));
    EXPECT_EQ(echoed, line);
    EXPECT_FALSE(helper->HasExited());
}

TEST(HelperProcess, AClosedHelperIsReapedOnceItEndsOrKilledAfterItsGraceAndReapedThen)
{
    struct Case
    {
        const char* name;
        const char* command;
    };
    const Case cases[] = {
        {"ends when its socket closes", "exec cat <&\"$0\" >/dev/null"},
        {"ignores its socket", "exec sleep 600"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        auto helper = startShell(c.command, error);
        ASSERT_TRUE(helper) << error;
        const pid_t pid = helper->GetPid();
        ASSERT_TRUE(waitFor([&] { return !runs(pid, "sh"); }));
        helper.reset();
        // Every idle call reaps what has ended: no ended process of ours stays behind.
        EXPECT_TRUE(waitFor(
            [&]
            {
                HelperProcess::ReapClosedHelpers();
                return !processExists(pid);
            }))
            << "state " << statOf(pid).state;
    }
}

TEST(HelperProcess, AKilledHelperThatHasEndedIsReapedWhenItIsDropped)
{
    std::string error;
    auto helper = startShell("exec sleep 600", error);
    ASSERT_TRUE(helper) << error;
    const pid_t pid = helper->GetPid();
    helper->Kill();
    ASSERT_TRUE(waitFor([&] { return helper->HasExited(); }));
    EXPECT_TRUE(processExists(pid)) << "ended, not reaped yet";
    helper.reset();
    EXPECT_FALSE(processExists(pid));
}

TEST(HelperProcess, AProgramThatCannotRunIsNoHelper)
{
    const fs::path folder =
        fs::temp_directory_path() / ("helper_process_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path noInterpreter = folder / "no-interpreter";
    std::ofstream(noInterpreter) << "#!/nonexistent/interpreter\n";
    fs::permissions(noInterpreter, fs::perms::owner_all);
    struct Case
    {
        fs::path executable;
        const char* says;
    };
    const Case cases[] = {
        {folder / "absent", "cannot run"},
        {noInterpreter, "cannot start"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.executable.string());
        std::string error;
        EXPECT_EQ(HelperProcess::Start(c.executable.string(), {"{fd}"}, error), nullptr);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    fs::remove_all(folder);
}

} // namespace
