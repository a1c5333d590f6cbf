/*
 * Installs a product into the given home, loads the module from the installed bundle and starts an
 * instance of its first class. A step that fails leaves its reason in failure and the later steps
 * undone.
 */
#include "InstalledInstance.h"

#include "ZorvaneInstall.h"

namespace zorvane_test
{

namespace fs = std::filesystem;
namespace v = iplug::vst3;

InstalledInstance::InstalledInstance(const std::string& name, const fs::path& source,
                                     const std::string& home, const std::string& modulePath)
{
    zorvane::Install::Request request;
    request.name = name;
    request.modulePath = modulePath;
    request.productDir = source.string();
    request.home = home;
    request.force = true;
    const auto installed = zorvane::Install::installProduct(request);
    if (!installed.ok)
    {
        failure = installed.message;
        return;
    }
    bundleBinaries =
        fs::path(installed.bundlePath) / "Contents" / zorvane::Install::bundleArchitecture();
    installedProduct = installed.productPath;
    // Loaded from the path the install reported, so the installed copy is what runs.
    module = std::make_unique<vst3host::LoadedModule>((bundleBinaries / (name + ".so")).string());
    if (!module->ok())
    {
        failure = module->error();
        return;
    }
    v::PClassInfo info{};
    module->factory->getClassInfo(0, &info);
    running = std::make_unique<vst3host::Instance>(module->factory, info.cid);
    if (!running->ok() || !running->start(&context, 48000, 256, v::kSample32))
        failure = "the instance did not start";
}

InstalledInstance::~InstalledInstance()
{
    if (running)
        running->stop();
    // The instance runs code from the module, so it is stopped and released here while the module
    // is still loaded.
    running.reset();
}

} // namespace zorvane_test
