// An LV2 bundle is flat: Name.lv2/ holds manifest.ttl, Name.ttl, the module Name.so and the
// editor helper, and in a self-contained bundle the product folder in Resources/Name/. Hosts
// read the Turtle files before they load the module, so the module writes them itself from
// the product it will load, and the files always name the ports an instance has.
#include <filesystem>
#include <fstream>

#include "InstallSteps.h"

namespace fs = std::filesystem;

namespace zorvane::Install
{

std::string lv2BundlePathFor(const std::string& home, const std::string& name)
{
    return (fs::path(home) / ".lv2" / (name + ".lv2")).string();
}

std::string lv2BundledProductPathFor(const std::string& bundle, const std::string& name)
{
    return (fs::path(bundle) / "Resources" / name).string();
}

Lv2Staged stageLv2Bundle(const Request& request, const fs::path& staging,
                         const fs::path& productDir, std::string& message)
{
    if (!copyModuleAndHelper(request, staging, message))
        return Lv2Staged::kFailed;
    // Described from the staged copy: the module reads the product named after its file.
    const Lv2Description described = request.describeLv2(
        (staging / (request.name + ".so")).string(), request.name, productDir.string());
    if (described.outcome == Lv2Description::Outcome::kNoLv2Form)
    {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        message =
            "the module " + request.modulePath + " has no LV2 form (" + described.reason + ")";
        return Lv2Staged::kSkipped;
    }
    if (described.outcome != Lv2Description::Outcome::kDescribed)
    {
        message =
            "the module cannot describe " + request.name + " for LV2 hosts: " + described.reason;
        return Lv2Staged::kFailed;
    }
    for (const auto& [file, text] : {std::pair{std::string("manifest.ttl"), &described.manifest},
                                     std::pair{request.name + ".ttl", &described.pluginTurtle}})
    {
        std::ofstream out(staging / file, std::ios::binary);
        out << *text;
        out.close();
        if (!out)
        {
            message = "cannot write " + (staging / file).string();
            return Lv2Staged::kFailed;
        }
    }
    return Lv2Staged::kMade;
}

} // namespace zorvane::Install
