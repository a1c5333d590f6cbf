#pragma once
// `zorvane render`: an audio file (or silence) through an installed product's module, driven
// block by block as a host drives it, into an audio file.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zorvane_tool
{

struct RenderOptions
{
    std::string product; // an installed product's name, or a .vst3 bundle or .so module path
    std::string input;   // empty: silence
    std::string output;
    // Parameter title and value: a number in the parameter's units, or the name of an item of
    // a list (as hosts let their users type one).
    std::vector<std::pair<std::string, std::string>> settings;
    std::string midiFile;
    int blockSize = 512;
    double sampleRate = 0.0; // 0: the input's, else 48000
    double seconds = -1.0;   // < 0: the input's length, the MIDI file's plus a second, or 10
    double tempo = 120.0;    // the host's tempo: the transport plays in 4/4 from the start
};

int render(const RenderOptions& options, std::ostream& out, std::ostream& errors);

// The module a product argument names (a name is looked for where hosts look), the CSD its
// module will load and its log file.
struct ProductModule
{
    std::string modulePath;
    std::string csdPath;
    std::string logPath;
};
// Throws std::runtime_error with a one-line reason when there is no such module.
ProductModule locateProductModule(const std::string& product);

} // namespace zorvane_tool
