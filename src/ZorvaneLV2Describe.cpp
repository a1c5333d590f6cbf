#include "ZorvaneLV2Describe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace zorvane::Install
{

namespace
{
constexpr const char* kEntryPoint = "ZorvaneLV2Describe";
constexpr int kNoLv2FormStatus = 3;
// Far beyond what describing takes (one instance made and dropped): only a product that never
// finishes loading reaches it, and install must not wait on that for ever.
constexpr auto kTimeLimit = std::chrono::seconds(120);
// Most descriptions fit at the first call, which then makes the plug-in only once.
constexpr size_t kFirstCapacity = 1 << 20;

using DescribeFunction = long (*)(const char*, char*, unsigned long);

class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "zorvane-lv2-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            mPath = pattern;
    }
    ~ScratchFolder()
    {
        // remove_all removes the links to the product, never what they point at.
        std::error_code ignored;
        if (!mPath.empty())
            fs::remove_all(mPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return mPath; }

private:
    fs::path mPath;
};

// A home whose resource directory holds the product as <name>, every file of it a link to
// the original, beside a log of its own.
bool makeHome(const fs::path& home, const std::string& name, const fs::path& productDir,
              std::string& error)
{
    std::error_code ec;
    const fs::path product = home / "Library" / "ZorvaneAudio" / name;
    fs::create_directories(product, ec);
    const fs::path source = fs::absolute(productDir, ec);
    for (const auto& entry : fs::directory_iterator(source, ec))
    {
        if (entry.path().filename() == name + ".log")
            continue;
        fs::create_symlink(entry.path(), product / entry.path().filename(), ec);
        if (ec)
            break;
    }
    if (ec)
        error = "cannot show the module the product " + productDir.string() + ": " + ec.message();
    return !ec;
}

[[noreturn]] void describeInChild(const std::string& modulePath,
                                  const std::vector<std::string>& files, const fs::path& scratch)
{
    const int log = open((scratch / "describe.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0)
    {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        close(log);
    }
    setenv("HOME", (scratch / "home").c_str(), 1);
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        _exit(kNoLv2FormStatus);
    }
    auto describe = reinterpret_cast<DescribeFunction>(dlsym(module, kEntryPoint));
    if (!describe)
    {
        std::fprintf(stderr, "%s has no %s\n", modulePath.c_str(), kEntryPoint);
        _exit(kNoLv2FormStatus);
    }
    for (const std::string& file : files)
    {
        std::string text(kFirstCapacity, '\0');
        long length = describe(file.c_str(), text.data(), text.size());
        if (length > static_cast<long>(text.size()))
        {
            text.resize(static_cast<size_t>(length));
            length = describe(file.c_str(), text.data(), text.size());
        }
        if (length < 0 || length > static_cast<long>(text.size()))
        {
            std::fprintf(stderr, "the module cannot describe %s\n", file.c_str());
            _exit(1);
        }
        text.resize(static_cast<size_t>(length));
        std::ofstream out(scratch / "out" / file, std::ios::binary);
        out << text;
        out.close();
        if (!out)
        {
            std::fprintf(stderr, "cannot write %s\n", (scratch / "out" / file).c_str());
            _exit(1);
        }
    }
    // The process ends here, which unloads the module with everything it made.
    _exit(0);
}

constexpr int kTimedOut = -2;

// The child's exit status; kTimedOut when it did not exit in time (it is then killed), -1 when
// it did not exit normally.
int waitFor(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    for (;;)
    {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
            return kTimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last line the child wrote that says something.
std::string lastWord(const fs::path& log)
{
    std::istringstream lines(readAll(log));
    std::string last;
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    constexpr size_t kLongest = 300;
    if (last.size() > kLongest)
        last = last.substr(0, kLongest) + "...";
    return last;
}
} // namespace

Lv2Description describeLv2Bundle(const std::string& modulePath, const std::string& name,
                                 const std::string& productDir)
{
    Lv2Description result;
    ScratchFolder scratch;
    if (scratch.path().empty())
    {
        result.reason = "cannot create a temporary folder";
        return result;
    }
    std::error_code ec;
    fs::create_directories(scratch.path() / "out", ec);
    if (ec || !makeHome(scratch.path() / "home", name, productDir, result.reason))
    {
        if (result.reason.empty())
            result.reason = "cannot create a temporary folder: " + ec.message();
        return result;
    }
    const std::vector<std::string> files{"manifest.ttl", name + ".ttl"};

    // What this process has buffered must not reach the child's output as well.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
    {
        result.reason = std::string("cannot start a process: ") + std::strerror(errno);
        return result;
    }
    if (child == 0)
        describeInChild(modulePath, files, scratch.path());

    const int status = waitFor(child);
    if (status != 0)
    {
        result.outcome = status == kNoLv2FormStatus ? Lv2Description::Outcome::kNoLv2Form
                                                    : Lv2Description::Outcome::kFailed;
        result.reason = status == kTimedOut
                            ? "the module took more than " + std::to_string(kTimeLimit.count()) +
                                  " s to describe the product"
                            : lastWord(scratch.path() / "describe.log");
        if (result.reason.empty())
            result.reason = "the module ended without saying why";
        return result;
    }
    result.outcome = Lv2Description::Outcome::kDescribed;
    result.manifest = readAll(scratch.path() / "out" / files[0]);
    result.pluginTurtle = readAll(scratch.path() / "out" / files[1]);
    return result;
}

} // namespace zorvane::Install
