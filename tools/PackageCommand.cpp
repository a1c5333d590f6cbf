/*
 * Builds a Debian package for one audio product. The bundles are laid out under a scratch root
 * that mirrors the target file system, the control fields are gathered from the form and the
 * binaries, and dpkg-deb packs the result. Failures travel as exceptions to a single catch, which
 * prints one line and returns 1. Order matters: modes are set and the size is measured after
 * bundling but before the DEBIAN folder exists, so the control data does not count as installed
 * content.
 */
#include "PackageCommand.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "DebianControl.h"
#include "FormText.h"
#include "ProductRelease.h"
#include "ProductRequest.h"
#include "ProgramRun.h"
#include "SharedLibraryDepends.h"
#include "ZorvaneInstall.h"
#include "ZorvaneServerLibrary.h"
#include "webview/WebViewHelperProtocol.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
// Both folders are written without a leading slash because they are appended to the scratch root:
// joining a path with an absolute one drops the left side, and the bundles would go to the real
// /usr/lib.
constexpr const char* kSystemFolder = "usr/lib/vst3";
constexpr const char* kLv2SystemFolder = "usr/lib/lv2";
constexpr const char* kDefaultAuthor = "ZorvaneAudio";

// A folder removed with the object.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // final name can be read only after the call.
        std::string pattern = (fs::temp_directory_path() / "zorvane-package-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
    }
    ~ScratchFolder()
    {
        // The error_code form keeps a failed removal from throwing; an exception leaving a
        // destructor would end the program, also while another error is being reported.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // A copy would be a second owner and would remove the folder while the first still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return folder; }

private:
    fs::path folder;
};

// Every user reads what the package installs, whatever the author's own modes were.
void openToEveryone(const fs::path& root)
{
    constexpr auto readable = fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::others_read;
    constexpr auto executable =
        readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // The iterator below visits what lies under the root but not the root itself, so its mode is
    // set here.
    fs::permissions(root, executable);
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        // Changing the mode through a link would change its target, which may lie outside the
        // tree.
        if (entry.is_symlink())
            continue;
        // The owner's execute bit decides for everybody: a file of mode 700 becomes 755, one of
        // mode 600 becomes 644. Folders need the execute bit to be entered.
        const bool runs = entry.is_directory() ||
                          (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        fs::permissions(entry.path(), runs ? executable : readable);
    }
}

uintmax_t sizeInKiB(const fs::path& root)
{
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    // Rounds up to whole KiB: 1 byte gives 1, 1024 bytes give 1, 1025 give 2.
    return (bytes + 1023) / 1024;
}

std::string architecture()
{
    const ProgramRun result = runProgram({"dpkg", "--print-architecture"});
    // Keeps the first line, so "amd64" followed by a line break becomes "amd64"; without a line
    // break, find returns npos and the whole output is kept.
    const std::string arch = result.output.substr(0, result.output.find('\n'));
    if (result.status != 0 || arch.empty())
        throw std::runtime_error("dpkg --print-architecture failed: " + result.errors);
    return arch;
}
} // namespace

int package(const PackageOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        const zorvane::Install::Request request =
            resolveRequest({options.productDir, options.name, options.modulePath});
        ScratchFolder scratch;
        // The root is a subfolder so that the work folder for the dependency search can sit beside
        // it without being packed.
        const fs::path root = scratch.path() / "root";
        const auto bundled = zorvane::Install::bundleProduct(
            request, (root / kSystemFolder).string(), (root / kLv2SystemFolder).string());
        if (!bundled.ok)
            throw std::runtime_error(bundled.message);
        // An empty path means that no LV2 bundle was made; the summary, the description and the
        // printed list follow this flag.
        const bool lv2 = !bundled.lv2BundlePath.empty();

        const std::string csd = (fs::path(bundled.productPath) / (request.name + ".csd")).string();
        DebianControl control;
        control.package = debianPackageName(request.name);
        control.version = readRelease(csd).version;
        if (!isDebianVersion(control.version))
            throw std::runtime_error("the form's \"version\" " + control.version +
                                     " is not a Debian version (digits first, then letters, "
                                     "digits and .+~, as in 1.2.0)");
        control.architecture = architecture();
        control.maintainer = formText(csd, "author").value_or(kDefaultAuthor);
        // A line break would end the field early, and the rest of the author's text would be read
        // as further lines of the control file.
        if (control.maintainer.find('\n') != std::string::npos)
            throw std::runtime_error("the form's \"author\" spans several lines");

        const fs::path binaries =
            fs::path(bundled.bundlePath) / "Contents" / zorvane::Install::bundleArchitecture();
        // Users cannot add the helper afterwards: without it the product has no editor.
        const fs::path helper = binaries / iplug::webview_helper::kHelperExecutable;
        if (!fs::is_regular_file(helper))
            throw std::runtime_error(std::string("no editor helper ") +
                                     iplug::webview_helper::kHelperExecutable + " beside " +
                                     request.modulePath + "; build it first");
        // The editor's server library links what the module leaves to it (the HTTP library).
        const fs::path server = binaries / kServerLibrary;
        if (!fs::is_regular_file(server))
            throw std::runtime_error(std::string("no editor server library ") + kServerLibrary +
                                     " beside " + request.modulePath + "; build it first");
        // All three binaries are examined, since the helper and the server library may need
        // packages that the module itself does not link.
        const std::vector<fs::path> linked{binaries / (request.name + ".so"), helper, server};
        std::string error;
        const auto depends = sharedLibraryDepends(linked, scratch.path() / "depends", error);
        if (!depends)
            throw std::runtime_error("cannot tell which packages " + request.name +
                                     " needs: " + error);
        control.depends = *depends;

        openToEveryone(root);
        control.installedSizeKiB = sizeInKiB(root);
        const std::string vst3Bundle =
            "/" + std::string(kSystemFolder) + "/" + request.name + ".vst3";
        const std::string lv2Bundle =
            "/" + std::string(kLv2SystemFolder) + "/" + request.name + ".lv2";
        if (lv2)
        {
            control.summary = request.name + " audio effect (VST 3 and LV2 plug-in)";
            control.description = "The " + request.name +
                                  " audio effect, made with Zorvane, for any VST 3 or LV2 "
                                  "host:\nits bundles are installed as " +
                                  vst3Bundle + " and " + lv2Bundle + ".";
        }
        else
        {
            control.summary = request.name + " audio effect (VST 3 plug-in)";
            control.description = "The " + request.name +
                                  " audio effect, made with Zorvane, for any VST 3 host:\n"
                                  "its bundle is installed as " +
                                  vst3Bundle + ".";
        }
        fs::create_directories(root / "DEBIAN");
        // This folder is made after openToEveryone ran, so its mode would otherwise depend on the
        // umask; dpkg-deb refuses a control folder whose mode is too narrow or too wide.
        fs::permissions(root / "DEBIAN", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
        // The unnamed stream is closed at the end of this statement, so the control file is
        // complete before dpkg-deb reads it.
        std::ofstream(root / "DEBIAN" / "control") << controlText(control);

        std::error_code ec;
        fs::create_directories(options.outDir, ec);
        const fs::path deb = fs::path(options.outDir) / (control.package + "_" + control.version +
                                                         "_" + control.architecture + ".deb");
        // With --root-owner-group the archive records root as owner of the files, so the command
        // needs no root rights itself.
        const ProgramRun built =
            runProgram({"dpkg-deb", "--build", "--root-owner-group", root.string(), deb.string()});
        if (built.status != 0)
            throw std::runtime_error("dpkg-deb failed: " + built.errors);
        out << "packaged " << request.name << " " << control.version << "\n"
            << "  package: " << fs::absolute(deb).lexically_normal().string() << "\n"
            << "  installs: " << vst3Bundle << "\n";
        if (lv2)
            out << "  installs: " << lv2Bundle << "\n";
        out << "  depends: " << control.depends << "\n";
        if (!bundled.warning.empty())
            errors << "zorvane: warning: " << bundled.warning << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        // The tools' own messages may span lines; the reason stays one.
        std::string reason = e.what();
        // Trailing line breaks go first, so that they do not turn into trailing spaces: "a\nb\n"
        // becomes "a b".
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        for (char& c : reason)
            if (c == '\n')
                c = ' ';
        errors << "zorvane: " << reason << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
