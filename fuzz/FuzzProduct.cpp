/*
 * Builds a throwaway product on disk, with widget descriptors and a CSD, and redirects HOME to it
 * so that lookups below the home folder land there. The first call does the work and later calls
 * return the stored path; an exit handler deletes the folder.
 */
#include "FuzzProduct.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ZorvaneLog.h"
#include "ZorvaneUtils.h"

namespace zorvane_fuzz
{

namespace fs = std::filesystem;

namespace
{
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string makeProduct()
{
    // A writable array, because mkdtemp replaces the X characters in place and returns a pointer
    // into it.
    char pattern[] = "/tmp/zorvane-fuzz-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr)
        std::abort();
    ::setenv("HOME", home, 1);
    // Static because the exit handler's lambda cannot capture. It is constructed before atexit is
    // called, so it is destroyed only after the handler has run.
    static const std::string folder = home;
    std::atexit(
        []
        {
            // The error_code overload keeps a failed removal from throwing out of an exit handler,
            // which would terminate the process.
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        });
    zorvane::File::setBinaryFileNameOverride("Fuzz");
    const fs::path product = fs::path(home) / "Library" / "ZorvaneAudio" / "Fuzz";
    const fs::path widgets = product / "zorvane" / "widgets";
    write(widgets / "form.js", R"(this.props = {"type": "form", "channel": "",
        "size": {"width": 600, "height": 300}, "pluginId": "Fuzz", "channelConfig": "2-2"};)");
    write(widgets / "rslider.js",
          R"(this.props = {"type": "rslider", "channel": "", "automatable": 1, "value": 0,
        "range": {"min": 0, "max": 1, "defaultValue": 0, "increment": 0.01, "skew": 1},
        "colour": {"fill": "#ff0000"}, "text": "", "bounds": {"left": 0, "top": 0}};)");
    write(widgets / "button.js", R"(this.props = {"type": "button", "channel": "",
        "automatable": 1, "text": {"on": "On", "off": "Off"}};)");
    write(widgets / "combobox.js", R"(this.props = {"type": "combobox", "channel": "",
        "items": "One, Two", "min": 0, "max": 1, "populate": {}};)");
    write(widgets / "genTable.js", R"(this.props = {"type": "genTable", "channel": "",
        "samples": [], "sampleRange": [0, 0], "file": ""};)");
    // The trailing comma makes this object invalid JSON, giving the readers a malformed descriptor
    // to meet.
    write(widgets / "broken.js", "this.props = {\"type\": \"broken\", };");
    const fs::path csd = product / "Fuzz.csd";
    write(csd, "<CsoundSynthesizer>\n<Zorvane>\n[]\n</Zorvane>\n</CsoundSynthesizer>\n");
    return csd.string();
}
} // namespace

const std::string& fuzzProductCsd()
{
    static const std::string csd = makeProduct();
    return csd;
}

} // namespace zorvane_fuzz
