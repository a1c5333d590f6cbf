#pragma once
// A product installed for a home as `zorvane install` installs it, the module of its bundle
// loaded and one instance started as a host starts it (48 kHz, 32-bit blocks of 256): what
// the tests of real editor windows open.
#include <filesystem>
#include <memory>
#include <string>

#include "VST3Host.h"

namespace zorvane_test
{

class InstalledInstance
{
public:
    // modulePath: the module to install (the tests' ZORVANE_MODULE).
    InstalledInstance(const std::string& name, const std::filesystem::path& source,
                      const std::string& home, const std::string& modulePath);
    ~InstalledInstance();
    InstalledInstance(const InstalledInstance&) = delete;
    InstalledInstance& operator=(const InstalledInstance&) = delete;

    bool ok() const { return failure.empty(); }
    vst3host::Instance& instance() { return *running; }
    // The installed bundle's binaries folder, which holds the editor's helper too.
    const std::filesystem::path& binaries() const { return bundleBinaries; }
    std::filesystem::path helperPath() const { return bundleBinaries / "zorvane-webview"; }
    const std::filesystem::path& productFolder() const { return installedProduct; }

    std::string failure;

private:
    std::filesystem::path bundleBinaries;
    std::filesystem::path installedProduct;
    vst3host::PlainContext context;
    std::unique_ptr<vst3host::LoadedModule> module;
    std::unique_ptr<vst3host::Instance> running;
};

} // namespace zorvane_test
