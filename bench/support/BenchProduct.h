#pragma once
// Products for the benchmarks that load the module as a host does: a private HOME, a product
// folder written from a CSD's text (and, for an editor, the page of the Tremolo example), and
// its installation as a VST 3 bundle of the built module, so that the module finds the product
// exactly as it finds an author's.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ZorvaneInstall.h"

namespace bench
{

namespace fs = std::filesystem;

[[noreturn]] inline void fail(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(2);
}

// A temporary HOME for this process (and the children it starts), removed at the end.
class BenchHome
{
public:
    BenchHome()
    {
        char pattern[] = "/tmp/zorvane-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            fail("no temporary folder");
        path = pattern;
        setenv("HOME", pattern, 1);
    }
    ~BenchHome()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    fs::path path;
};

// A CSD: the interface section (a JSON array's text), the orchestra and the options.
inline std::string csdText(const std::string& widgets, const std::string& orchestra,
                           const std::string& options = "-n -d")
{
    return "<Zorvane>\n" + widgets + "\n</Zorvane>\n<CsoundSynthesizer>\n<CsOptions>\n" + options +
           "\n</CsOptions>\n<CsInstruments>\n" + orchestra +
           "</CsInstruments>\n<CsScore>\nf0 z\ni1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";
}

struct InstalledProduct
{
    std::string name;
    std::string module; // the product's copy of the module in its bundle
    fs::path folder;    // the installed product folder the instance reads
    fs::path csd;
    fs::path log;
};

// Writes the product's source folder below home, with the widget descriptors every new
// product gets (without them a widget keeps only what the plug-in itself knows of it), installs
// it and returns where it went. With a page, the folder also gets the shared scripts and
// styles and the Tremolo example's page, which draws whatever widgets the CSD declares.
inline InstalledProduct installProduct(const BenchHome& home, const std::string& name,
                                       const std::string& csd, bool withPage = false)
{
    const fs::path source = home.path / "sources" / name;
    const fs::path shared = fs::path(ZORVANE_SOURCE_DIR) / "templates" / "shared";
    fs::create_directories(source);
    fs::copy(shared / "zorvane", source / "zorvane", fs::copy_options::recursive);
    if (withPage)
    {
        for (const char* part : {"css", "js"})
            fs::copy(shared / part, source / part, fs::copy_options::recursive);
        fs::copy(fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo" / "index.html",
                 source / "index.html");
    }
    std::ofstream(source / (name + ".csd")) << csd;

    zorvane::Install::Request request;
    request.name = name;
    request.modulePath = ZORVANE_MODULE;
    request.productDir = source.string();
    request.home = home.path.string();
    request.force = true;
    const auto installed = zorvane::Install::installProduct(request);
    if (!installed.ok)
        fail(name + ": " + installed.message);
    InstalledProduct product;
    product.name = name;
    product.module = installed.bundlePath + "/Contents/" + zorvane::Install::bundleArchitecture() +
                     "/" + name + ".so";
    product.folder = installed.productPath;
    product.csd = product.folder / (name + ".csd");
    product.log = product.folder / (name + ".log");
    return product;
}

inline std::string readText(const fs::path& path)
{
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace bench
