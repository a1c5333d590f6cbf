// Where the CSD of the loaded module lies: $HOME/Library/ZorvaneAudio/<stem>/<stem>.csd, else
// the copy its bundle carries in Contents/Resources/<stem>/<stem>.csd (an LV2 bundle's in
// Resources/<stem>/<stem>.csd). The log is always per user.
#include "ZorvaneUtils.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace zorvane::File
{

namespace
{
// Guards both override strings below. The functions here release it before calling another that
// locks it, because a std::mutex must not be locked twice by one thread.
std::mutex overrideMutex;
std::string binaryFileNameOverride;
std::string logFileOverride;

// Any address inside this module serves the loader's look-up.
const char moduleMarker = 0;

std::string homeFromAccountRecord()
{
    // sysconf may give -1 when there is no fixed limit; the buffer then starts at 16384 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    for (;;)
    {
        passwd record{};
        passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found);
        // ERANGE means the record did not fit. From 16384 bytes the buffer doubles at most six
        // times, to 1 MiB; a further ERANGE falls through to the empty result.
        if (error == ERANGE && buffer.size() < (1u << 20))
        {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr)
            return {};
        // The returned string copies pw_dir, which points into buffer and would dangle once buffer
        // is destroyed.
        return found->pw_dir;
    }
}
} // namespace

std::string getMacZorvaneResourceDir()
{
    // The account record is asked only when HOME is unset.
    if (const char* home = std::getenv("HOME"))
        return std::string(home) + "/Library/ZorvaneAudio";
    std::string home = homeFromAccountRecord();
    if (home.empty())
        return {};
    return home + "/Library/ZorvaneAudio";
}

void setBinaryFileNameOverride(const std::string& name)
{
    std::lock_guard<std::mutex> lock(overrideMutex);
    binaryFileNameOverride = name;
}

std::string getModulePath()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        // With an override in place no module path is reported, so getBundleResourceDir yields
        // nothing and getCsdFileAndPath stays with the user's folder.
        if (!binaryFileNameOverride.empty())
            return {};
    }
    Dl_info info{};
    if (dladdr(&moduleMarker, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

std::string getBinaryFileName()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        if (!binaryFileNameOverride.empty())
            return binaryFileNameOverride;
    }
    std::string path = getModulePath();
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string getBundleResourceDir(const std::string& modulePath)
{
    // A VST 3 bundle, <bundle>/Contents/<architecture>/<module>, or an LV2 bundle, which is
    // flat: <name>.lv2/<module>. Anything else is a module outside a bundle.
    if (modulePath.empty())
        return {};
    const std::filesystem::path folder = std::filesystem::path(modulePath).parent_path();
    if (folder.extension() == ".lv2")
        return (folder / "Resources").string();
    // For /p/X.vst3/Contents/arch/X.so, folder ends in arch and contents in Contents, which gives
    // /p/X.vst3/Contents/Resources.
    const std::filesystem::path contents = folder.parent_path();
    if (contents.filename() != "Contents")
        return {};
    return (contents / "Resources").string();
}

std::string locateCsdFile(const std::string& userResources, const std::string& bundleResources,
                          const std::string& stem)
{
    const std::string own = joinPath(joinPath(userResources, stem), stem + ".csd");
    // The user's copy wins over the shipped one. Its path is also the answer when neither file
    // exists, so callers get a path that may not open and must handle that.
    if (bundleResources.empty() || fileExists(own))
        return own;
    const std::string shipped = joinPath(joinPath(bundleResources, stem), stem + ".csd");
    return fileExists(shipped) ? shipped : own;
}

std::string getCsdWithoutExtension()
{
    std::string name = getBinaryFileName();
    // Only the last extension goes: "Synth.v2.so" gives "Synth.v2", and a name without a dot is
    // kept whole.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string getCsdFileAndPath()
{
    return locateCsdFile(getMacZorvaneResourceDir(), getBundleResourceDir(getModulePath()),
                         getCsdWithoutExtension());
}

void setLogFileOverride(const std::string& path)
{
    std::lock_guard<std::mutex> lock(overrideMutex);
    logFileOverride = path;
}

std::string getLogFileAndPath()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        if (!logFileOverride.empty())
            return logFileOverride;
    }
    // Built from the user's folder even when the CSD comes from the bundle.
    const std::string stem = getCsdWithoutExtension();
    return joinPath(joinPath(getMacZorvaneResourceDir(), stem), stem + ".log");
}

std::string getCsdPath(const std::string& path)
{
    return std::filesystem::path(path.empty() ? getCsdFileAndPath() : path).parent_path().string();
}

} // namespace zorvane::File
