/*
 * Redirects HOME to a fresh temporary directory, names the module after the product and removes
 * the directory at the end. Both settings belong to the whole process, so they affect all code in
 * it while the object lives. Objects that overlap must end in reverse order, or HOME is left
 * pointing at a deleted directory.
 */
#include "ScopedProduct.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ZorvaneUtils.h"

namespace zorvane_test
{

namespace fs = std::filesystem;

ScopedProduct::ScopedProduct(const std::string& name)
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "zorvane-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary HOME");
    homeDir = pattern;
    productDirectory = homeDir + "/Library/ZorvaneAudio/" + name;
    csdFile = productDirectory + "/" + name + ".csd";
    fs::create_directories(productDirectory);

    // A HOME that was unset leaves previousHome empty, so the destructor unsets it again instead
    // of making it blank.
    if (const char* home = std::getenv("HOME"))
        previousHome = home;
    setenv("HOME", homeDir.c_str(), 1);
    zorvane::File::setBinaryFileNameOverride(name + ".so");
}

ScopedProduct::~ScopedProduct()
{
    zorvane::File::setBinaryFileNameOverride("");
    if (previousHome)
        setenv("HOME", previousHome->c_str(), 1);
    else
        unsetenv("HOME");
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(homeDir, ignored);
}

void ScopedProduct::writeCsd(const std::string& text) const
{
    writeFile(fs::path(csdFile).filename().string(), text);
}

void ScopedProduct::writeFile(const std::string& relativePath, const std::string& text) const
{
    fs::path path = fs::path(productDirectory) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
    if (!stream)
        throw std::runtime_error("cannot write " + path.string());
}

std::string makeCsd(const std::string& section, const std::string& header)
{
    // The header text stands directly before the 0dbfs line and must therefore end with a newline.
    return "<Zorvane>\n" + section +
           "\n</Zorvane>\n<CsoundSynthesizer>\n<CsOptions>\n-n -d\n</CsOptions>\n"
           "<CsInstruments>\nsr = 44100\nksmps = 32\n" +
           header +
           "0dbfs = 1\n\ninstr 1\na1, a2 ins\nouts a1, a2\nendin\n</CsInstruments>\n"
           "<CsScore>\nf0 z\ni1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";
}

} // namespace zorvane_test
