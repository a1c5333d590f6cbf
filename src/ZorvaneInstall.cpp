/*
 * Puts a built module and its product folder where hosts and the module look for them, either
 * below the home directory or packed together in one bundle. installProduct and bundleProduct
 * follow the same path: checkRequest, then copies staged beside the destinations, then replaceWith
 * once the staging has succeeded. The steps report through a bool and an error string, and the &&
 * chains stop at the first failure, whose text becomes the message of the Result. The LV2 step has
 * to come after the product is staged, because the describer reads that staged copy.
 */
#include "ZorvaneInstall.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "InstallSteps.h"
#include "ZorvaneServerLibrary.h"
#include "ZorvaneUtils.h"
#include "utils/ProductTreeCopy.h"
#include "webview/WebViewHelperProtocol.h"

namespace fs = std::filesystem;

namespace zorvane::Install
{

namespace
{
// homeDirectory cuts this tail off and productPathFor appends the same folders again, so the two
// must stay in agreement.
constexpr const char* kResourceSuffix = "/Library/ZorvaneAudio";
constexpr const char* kEditorHelper = iplug::webview_helper::kHelperExecutable;

// Result::ok keeps its default of false and the paths stay empty; only the message is filled in.
Result failure(std::string message)
{
    Result result;
    result.message = std::move(message);
    return result;
}

// A sibling path used to build a destination before it takes its place.
fs::path stagingPathFor(const fs::path& destination)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + string&&.
    std::string name = ".";
    name += destination.filename().string();
    name += ".installing";
    // Staying in the destination's own folder keeps the later rename within one directory. For
    // Foo.vst3 the result is .Foo.vst3.installing beside it.
    return destination.parent_path() / name;
}

// Moves staging into place, replacing what is there (the caller checked force).
bool replaceWith(const fs::path& staging, const fs::path& destination, std::string& error)
{
    std::error_code ec;
    // A rename cannot replace a directory that has entries, so the old one goes first. A
    // destination that does not exist is no error here.
    fs::remove_all(destination, ec);
    if (ec)
    {
        error = "cannot remove " + destination.string() + ": " + ec.message();
        return false;
    }
    fs::rename(staging, destination, ec);
    if (ec)
    {
        error =
            "cannot move " + staging.string() + " to " + destination.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// The logs a product folder may hold: the plug-in's log and the one it rotated out, under
// the product's name or the folder's.
std::vector<fs::path> logNames(const Request& request)
{
    std::vector<fs::path> names;
    // With the name Foo and the folder /work/bar this gives Foo.log and bar.log, each with its
    // rotated name. A productDir written with a trailing slash has an empty filename, which the
    // stem check skips.
    for (const fs::path& stem : {fs::path(request.name), fs::path(request.productDir).filename()})
        if (!stem.empty())
        {
            const std::string log = stem.string() + ".log";
            names.emplace_back(log);
            names.emplace_back(fs::path(Logger::rotatedPath(log)).filename());
        }
    return names;
}

// A log the author's own runs left in the folder is theirs, not part of the product: neither
// an install nor a bundle carries it.
bool dropAuthorLogs(const Request& request, const fs::path& product, std::string& error)
{
    // product is the staged copy, so the author's own folder keeps its logs. Removing a log that
    // is not there sets no error, and the first real error stops further removals and is the one
    // reported.
    std::error_code ec;
    for (const fs::path& name : logNames(request))
        if (!ec)
            fs::remove(product / name, ec);
    if (ec)
        error = "cannot copy the product folder: " + ec.message();
    return !ec;
}

// A product folder that holds nothing but logs is no install: the preview of a product not
// yet installed logs where the installed product will.
bool holdsOnlyLogs(const Request& request, const fs::path& folder)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder does not pass as a folder of
    // logs and still needs force to be replaced.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory)
        return false;
    // An empty folder also counts as holding only logs. An entry with a log's name that is not a
    // regular file, such as a directory called Foo.log, makes the folder count as an install.
    const std::vector<fs::path> logs = logNames(request);
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (std::find(logs.begin(), logs.end(), entry.path().filename()) == logs.end() ||
            !entry.is_regular_file(ec))
            return false;
    // A folder that cannot be read yields no entries to object to; the error code keeps it from
    // being taken for one that holds only logs.
    return !ec;
}

// The installed product's logs outlive a reinstall: they are the history of its runs.
bool keepLogs(const Request& request, const fs::path& installed, const fs::path& staging,
              std::string& error)
{
    // Must run after dropAuthorLogs, which would delete these same names from staging, and before
    // replaceWith removes the installed folder they are copied from.
    std::error_code ec;
    for (const fs::path& name : logNames(request))
    {
        // On a first install none of these exist, so the loop copies nothing and the step
        // succeeds.
        if (!fs::is_regular_file(installed / name, ec))
            continue;
        fs::copy_file(installed / name, staging / name, fs::copy_options::overwrite_existing, ec);
        if (ec)
        {
            error = "cannot keep the log " + (installed / name).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

// A VST 3 bundle keeps its binaries in a folder per platform, so the module lands in
// staging/Contents/x86_64-linux/Foo.so, for example. The LV2 bundle is flat and passes its staging
// folder to copyModuleAndHelper directly.
bool stageBundle(const Request& request, const fs::path& staging, std::string& error)
{
    return copyModuleAndHelper(request, staging / "Contents" / bundleArchitecture(), error);
}

// True when path is folder or lies below it (both canonical).
bool isWithin(const fs::path& path, const fs::path& folder)
{
    // Compares whole path components, not characters: /work/foo/build lies within /work/foo, while
    // /work/foo-build does not, since foo-build differs from foo. A folder counts as within
    // itself.
    auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Why the request cannot be carried out, or nothing.
std::optional<std::string> checkRequest(const Request& request)
{
    // The name is checked first because it becomes part of the paths built from here on, including
    // those that replaceWith removes.
    if (!isPlainFileName(request.name))
        return "\"" + request.name + "\" is not a plain file name";
    std::error_code ec;
    if (!fs::is_regular_file(request.modulePath, ec))
        return "no module at " + request.modulePath;
    if (!fs::is_directory(request.productDir, ec))
        return "no product folder at " + request.productDir;
    return std::nullopt;
}

bool stageProduct(const Request& request, const fs::path& staging, std::string& error)
{
    std::error_code ec;
    if (!copyProductTree(request.productDir, staging, error))
    {
        error = "cannot copy the product folder: " + error;
        return false;
    }
    const fs::path csd = staging / (request.name + ".csd");
    if (fs::is_regular_file(csd, ec))
        return true;
    // Something that is not a regular file holds the name, such as a directory or a dangling link,
    // which symlink_status still sees. The message gives the path in the product folder, as the
    // staging path means nothing to the user.
    if (fs::exists(fs::symlink_status(csd, ec)))
    {
        error = (fs::path(request.productDir) / csd.filename()).string() +
                " is not a file: hosts could not load the product";
        return false;
    }
    // Looks at the top level only. For Foo, a folder with just main.csd gets it renamed to
    // Foo.csd; with main.csd and test.csd there is no telling which is meant, so staging fails.
    std::vector<fs::path> csds;
    for (const auto& entry : fs::directory_iterator(staging, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".csd")
            csds.push_back(entry.path());
    if (csds.size() != 1)
    {
        error = "the product folder " + request.productDir + " has no " + request.name +
                ".csd (nor exactly one other .csd to take its name)";
        return false;
    }
    fs::rename(csds.front(), csd, ec);
    if (ec)
        error = "cannot rename " + csds.front().string() + ": " + ec.message();
    return !ec;
}
} // namespace

// Shared by the VST 3 and LV2 bundles, which differ only in binaryDir. One error code runs through
// the steps: once it is set the later ones are skipped, so the message tells of the first failure.
bool copyModuleAndHelper(const Request& request, const fs::path& binaryDir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(binaryDir, ec);
    const fs::path module = binaryDir / (request.name + ".so");
    if (!ec)
        fs::copy_file(request.modulePath, module, fs::copy_options::overwrite_existing, ec);
    // The copy keeps the build's time: hosts trust a plug-in cache only when it is newer than
    // the module, which a module stamped "now" would defeat for the first second.
    if (!ec)
        fs::last_write_time(module, fs::last_write_time(request.modulePath), ec);
    // The editor's web view helper and server library go beside the module, where the module
    // looks for them.
    for (const char* companion : {kEditorHelper, kServerLibrary})
    {
        const fs::path built = fs::path(request.modulePath).parent_path() / companion;
        // A companion that was not built is left out without an error; the bundle is then made
        // without it.
        if (ec || !fs::is_regular_file(built))
            continue;
        fs::copy_file(built, binaryDir / companion, fs::copy_options::overwrite_existing, ec);
        // Sets mode 0755 whatever the mode of the built file, so that users other than the owner
        // can read and run the companion too.
        if (!ec)
            fs::permissions(binaryDir / companion,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            ec);
    }
    if (ec)
        error = "cannot build the bundle: " + ec.message();
    return !ec;
}

bool isPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The cast matters for UTF-8 names: where char is signed, the byte 0xC3 is -61 and would count
    // as below 0x20, so a name with an accented letter would be refused.
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string homeDirectory()
{
    std::string dir = File::getMacZorvaneResourceDir();
    const std::string suffix = kResourceSuffix;
    // /home/u/Library/ZorvaneAudio becomes /home/u. A directory without that ending is returned
    // unchanged, and an empty one stays empty, which installProduct refuses.
    if (dir.size() >= suffix.size() &&
        dir.compare(dir.size() - suffix.size(), suffix.size(), suffix) == 0)
        dir.resize(dir.size() - suffix.size());
    return dir;
}

// Chosen when this code is compiled, not read from the module at modulePath.
std::string bundleArchitecture()
{
#if defined(__aarch64__)
    return "aarch64-linux";
#elif defined(__i386__)
    return "i386-linux";
#else
    return "x86_64-linux";
#endif
}

std::string bundlePathFor(const std::string& home, const std::string& name)
{
    return (fs::path(home) / ".vst3" / (name + ".vst3")).string();
}

std::string productPathFor(const std::string& home, const std::string& name)
{
    return (fs::path(home) / "Library" / "ZorvaneAudio" / name).string();
}

std::string bundledProductPathFor(const std::string& bundle, const std::string& name)
{
    return (fs::path(bundle) / "Contents" / "Resources" / name).string();
}

Result installProduct(const Request& request)
{
    if (auto invalid = checkRequest(request))
        return failure(*invalid);
    const std::string home = request.home.empty() ? homeDirectory() : request.home;
    if (home.empty())
        return failure("no home directory to install into");

    const fs::path bundle = bundlePathFor(home, request.name);
    const fs::path product = productPathFor(home, request.name);
    const bool lv2Wanted = static_cast<bool>(request.describeLv2);
    const fs::path lv2 = lv2BundlePathFor(home, request.name);
    std::vector<fs::path> destinations{bundle, product};
    if (lv2Wanted)
        destinations.push_back(lv2);
    std::error_code ec;
    // Every destination is checked before anything is written, so a refusal leaves the disk as it
    // was. symlink_status makes a dangling link count as existing.
    if (!request.force)
        for (const fs::path& existing : destinations)
            if (fs::exists(fs::symlink_status(existing, ec)) &&
                !(existing == product && holdsOnlyLogs(request, product)))
                return failure(existing.string() +
                               " already exists; install with force to replace it");

    // Probing a destination that does not exist can leave an error in ec, and the loop below would
    // then create no folders.
    ec.clear();
    for (const fs::path& destination : destinations)
        if (!ec)
            fs::create_directories(destination.parent_path(), ec);
    if (ec)
        return failure("cannot create the install folders: " + ec.message());

    const fs::path bundleStaging = stagingPathFor(bundle);
    const fs::path productStaging = stagingPathFor(product);
    const fs::path lv2Staging = stagingPathFor(lv2);
    // The lambda writes to the shared ec, so an error still needed from ec has to be turned into
    // text before this is called.
    const auto removeStaging = [&]
    {
        for (const fs::path& staging : {bundleStaging, productStaging, lv2Staging})
            fs::remove_all(staging, ec);
    };
    // Clears what an interrupted earlier run left, which would otherwise mix with the new copies.
    removeStaging();
    std::string error;
    bool staged = stageBundle(request, bundleStaging, error) &&
                  stageProduct(request, productStaging, error) &&
                  dropAuthorLogs(request, productStaging, error) &&
                  keepLogs(request, product, productStaging, error);
    // Described from the staged product, which is what the installed module will load.
    Lv2Staged lv2Staged = Lv2Staged::kSkipped;
    // Kept apart from error because a module without an LV2 form is no failure: the text then ends
    // up in Result::warning.
    std::string lv2Message;
    if (staged && lv2Wanted)
    {
        lv2Staged = stageLv2Bundle(request, lv2Staging, productStaging, lv2Message);
        if (lv2Staged == Lv2Staged::kFailed)
        {
            staged = false;
            error = lv2Message;
        }
    }
    // The first replaceWith is reached only when all staging has succeeded, so a failed copy or
    // description leaves the installed files untouched. kSkipped passes over the LV2 move and the
    // install goes on.
    if (!staged || !replaceWith(bundleStaging, bundle, error) ||
        !replaceWith(productStaging, product, error) ||
        (lv2Staged == Lv2Staged::kMade && !replaceWith(lv2Staging, lv2, error)))
    {
        removeStaging();
        return failure(error);
    }

    Result result;
    result.ok = true;
    result.bundlePath = bundle.string();
    result.productPath = product.string();
    result.message =
        "installed " + request.name + ": " + result.bundlePath + " and " + result.productPath;
    if (lv2Staged == Lv2Staged::kMade)
    {
        result.lv2BundlePath = lv2.string();
        result.message += " and " + result.lv2BundlePath;
    }
    else if (lv2Wanted)
    {
        // Forced over an earlier install: its LV2 bundle would describe another product.
        result.warning = "no LV2 bundle: " + lv2Message;
        // Without force an existing LV2 bundle was already refused above. The removal is mentioned
        // only when something was deleted without error.
        if (fs::exists(fs::symlink_status(lv2, ec)) && fs::remove_all(lv2, ec) > 0 && !ec)
            result.warning += "; removed the earlier " + lv2.string();
    }
    return result;
}

namespace
{
// Why outDir cannot take a bundle, or nothing; made when missing.
std::optional<std::string> prepareOutDir(const Request& request, const std::string& outDir)
{
    std::error_code ec;
    // A bundle made inside the product folder would be copied into itself.
    const fs::path out = fs::weakly_canonical(fs::absolute(outDir), ec);
    const fs::path source = fs::weakly_canonical(fs::absolute(request.productDir), ec);
    // Both paths are canonical, so links and .. do not hide the nesting. The test precedes
    // create_directories, so a refused folder is not created inside the product.
    if (!ec && isWithin(out, source))
        return "cannot make the bundle inside the product folder " + request.productDir;
    fs::create_directories(outDir, ec);
    if (ec)
        return "cannot create " + outDir + ": " + ec.message();
    return std::nullopt;
}
} // namespace

// Unlike installProduct, this asks for no force and carries no logs over. The product folder is
// staged inside the bundle, so a single rename puts module and product in place together.
Result bundleProduct(const Request& request, const std::string& outDir,
                     const std::string& lv2OutDir)
{
    if (auto invalid = checkRequest(request))
        return failure(*invalid);
    if (outDir.empty())
        return failure("no folder to make the bundle in");
    const bool lv2Wanted = static_cast<bool>(request.describeLv2);
    const std::string lv2Dir = lv2OutDir.empty() ? outDir : lv2OutDir;
    // outDir is prepared in any case, the LV2 folder only when LV2 is wanted. When both are the
    // same folder it is prepared twice, which changes nothing.
    for (const std::string& dir : {outDir, lv2Dir})
        if (dir == outDir || lv2Wanted)
            if (auto unusable = prepareOutDir(request, dir))
                return failure(*unusable);

    const fs::path bundle = fs::path(outDir) / (request.name + ".vst3");
    const fs::path staging = stagingPathFor(bundle);
    const fs::path product = bundledProductPathFor(staging.string(), request.name);
    const fs::path lv2 = fs::path(lv2Dir) / (request.name + ".lv2");
    const fs::path lv2Staging = stagingPathFor(lv2);
    const fs::path lv2Product = lv2BundledProductPathFor(lv2Staging.string(), request.name);
    std::error_code ec;
    const auto removeStaging = [&]
    {
        fs::remove_all(staging, ec);
        fs::remove_all(lv2Staging, ec);
    };
    removeStaging();
    std::string error;
    // Creates staging/Contents/Resources, the parent that the product folder is copied into.
    fs::create_directories(product.parent_path(), ec);
    bool staged = !ec && stageBundle(request, staging, error) &&
                  stageProduct(request, product, error) && dropAuthorLogs(request, product, error);
    if (ec)
        error = "cannot build the bundle: " + ec.message();
    Lv2Staged lv2Staged = Lv2Staged::kSkipped;
    std::string lv2Message;
    if (staged && lv2Wanted)
    {
        fs::create_directories(lv2Product.parent_path(), ec);
        // The LV2 bundle gets its own copy from request.productDir, with the same CSD renaming and
        // log removal, so that it works without the VST 3 one. It must be complete before
        // stageLv2Bundle describes it.
        staged = !ec && stageProduct(request, lv2Product, error) &&
                 dropAuthorLogs(request, lv2Product, error);
        if (ec)
            error = "cannot build the bundle: " + ec.message();
        if (staged)
            lv2Staged = stageLv2Bundle(request, lv2Staging, lv2Product, lv2Message);
        // kFailed can only come from the call above. If staging the product failed instead,
        // lv2Staged is still kSkipped and staged alone stops the bundle.
        if (lv2Staged == Lv2Staged::kFailed)
        {
            staged = false;
            error = lv2Message;
        }
    }
    if (!staged || !replaceWith(staging, bundle, error) ||
        (lv2Staged == Lv2Staged::kMade && !replaceWith(lv2Staging, lv2, error)))
    {
        removeStaging();
        return failure(error);
    }

    Result result;
    result.ok = true;
    result.bundlePath = bundle.string();
    // Worked out again from the final bundle, because product points into the staging folder,
    // which the rename has moved away.
    result.productPath = bundledProductPathFor(result.bundlePath, request.name);
    result.message = "bundled " + request.name + ": " + result.bundlePath;
    if (lv2Staged == Lv2Staged::kMade)
    {
        result.lv2BundlePath = lv2.string();
        result.message += " and " + result.lv2BundlePath;
    }
    else if (lv2Wanted)
    {
        // An earlier build's LV2 bundle would carry another product than the new VST 3 one.
        result.warning = "no LV2 bundle: " + lv2Message;
        if (fs::exists(fs::symlink_status(lv2, ec)) && fs::remove_all(lv2, ec) > 0 && !ec)
            result.warning += "; removed the earlier " + lv2.string();
    }
    return result;
}

} // namespace zorvane::Install
