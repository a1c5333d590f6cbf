// Audacity lists the LV2 form among its effects: started once on a private X server with a
// fresh home, it registers every new plug-in at start (each one instantiated by its validating
// helper process, `audacity --host`) and writes its plug-in registry, pluginregistry.cfg; the
// product is there as a valid, enabled LV2 process effect by its name and vendor. Audacity is
// then ended, as nothing else is asked of it. Skips when Audacity or Xvfb is missing.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LV2Hosts.h"
#include "SpawnedProcess.h"
#include "ToolRun.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;
using namespace zorvane_test;
using Clock = std::chrono::steady_clock;

namespace
{

// The keys of the registry section whose Path is path; empty while there is none, or while
// the section has no Valid key yet.
std::map<std::string, std::string> registryEntry(const std::string& registry,
                                                 const std::string& path)
{
    std::map<std::string, std::string> section;
    std::istringstream lines(registry);
    std::string line;
    bool found = false;
    while (std::getline(lines, line))
    {
        if (line.starts_with("["))
        {
            if (found)
                break;
            section.clear();
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        section[line.substr(0, equals)] = line.substr(equals + 1);
        if (line == "Path=" + path)
            found = true;
    }
    if (!found || !section.count("Valid"))
        return {};
    return section;
}

TEST(AudacityScan, ListsTheLv2FormAsAValidEffect)
{
#if defined(__SANITIZE_ADDRESS__)
    // Audacity is not instrumented: it cannot load an instrumented module. The plain build
    // runs this test.
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Audacity";
#endif
    if (!programInstalled("audacity"))
        GTEST_SKIP() << "Audacity is not installed (Debian package audacity)";
    if (!vst3host::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    TemporaryFolder folder;
    const fs::path home = folder.path() / "home";
    ASSERT_EQ(installForHome(home, fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo", "Tremolo",
                             ZORVANE_MODULE),
              "");

    vst3host::XvfbServer xvfb(1280, 800);
    ASSERT_TRUE(xvfb.ok()) << xvfb.reason();
    SpawnedProcess::Options options;
    options.args = {"/usr/bin/audacity"};
    options.environment = {{"HOME", home.string()},
                           {"DISPLAY", xvfb.display()},
                           {"LV2_PATH", (home / ".lv2").string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()}};
    options.log = folder.path() / "audacity.log";
    options.workingDirectory = folder.path();
    SpawnedProcess audacity(options);
    ASSERT_TRUE(audacity.started());

    const fs::path registry = home / ".config" / "audacity" / "pluginregistry.cfg";
    std::map<std::string, std::string> entry;
    for (const auto deadline = Clock::now() + std::chrono::seconds(120);
         entry.empty() && audacity.running() && Clock::now() < deadline;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        entry = registryEntry(readText(registry), tremoloUri());
    }
    audacity.signal(SIGTERM);
    audacity.waitForExit(std::chrono::seconds(20));
    ASSERT_FALSE(entry.empty()) << "Audacity registered no " << tremoloUri() << " in " << registry
                                << "\n"
                                << audacity.output();
    EXPECT_EQ(entry["Name"], "Tremolo");
    EXPECT_EQ(entry["Vendor"], "ZorvaneAudio");
    EXPECT_EQ(entry["EffectFamily"], "LV2");
    EXPECT_EQ(entry["EffectType"], "Process");
    // Valid: its validating process instantiated it; an incompatible plug-in is kept disabled.
    EXPECT_EQ(entry["Valid"], "1");
    EXPECT_EQ(entry["Enabled"], "1");
}

} // namespace
