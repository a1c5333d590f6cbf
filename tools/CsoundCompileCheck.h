#pragma once
// Compiles and starts a product's CSD on a Csound instance set up like the plug-in's (its
// options, host audio and MIDI, the widget opcodes), performs it for a few seconds, and turns
// Csound's error messages into problems at the lines they name.
#include <string>
#include <utility>
#include <vector>

#include "Problem.h"

namespace zorvane_tool
{

struct CompileRequest
{
    std::string csdPath;     // the file Csound compiles
    std::string displayPath; // how problems name it
    int inputs = 2;          // the channel counts the plug-in would give Csound
    int outputs = 2;
    double sampleRate = 48000.0;
    // How long to perform the started CSD (0: compile and start only).
    double runSeconds = 3.0;
    // The channels the plug-in sets before the first performance: its parameters' defaults.
    std::vector<std::pair<std::string, double>> channelValues;
    bool reportSilence = true;
};

Problems compileCsd(const CompileRequest& request);

// Csound's console text of a failed compile or start as problems. Messages that name a line
// of another file (an #include) name that file, relative to the CSD's folder.
Problems csoundMessagesToProblems(const std::string& messages, const CompileRequest& request);

} // namespace zorvane_tool
