#pragma once
// What `zorvane check` can tell from the orchestra's text alone: channel names that widgets and
// the orchestra do not agree on, MIDI that the CSD uses but never opens, and options that
// fight the plug-in's configuration.
#include <string>
#include <vector>

#include "Problem.h"

namespace zorvane_tool
{

// A widget as the orchestra should see it.
struct WidgetChannel
{
    std::string channel;
    std::string type;
    int position = 0;          // the widget entry's number, as the interface messages give it
    int line = 0;              // the entry's line in the CSD (0: in another file)
    bool carriesInput = false; // automatable or a string widget: the orchestra should read it
};

// One literal channel name at a line of the CSD, or (empty name) one computed at run time.
struct ChannelUse
{
    std::string opcode;
    std::string name;
    int line = 0;
    bool writes = false;
};

// The orchestra of a CSD: the text between <CsInstruments> and </CsInstruments>, comments
// blanked, with the CSD line its first character is on.
struct Orchestra
{
    std::string text;
    int firstLine = 1;
};

// The name among names nearest to name (letters compared without case), when one is within
// two edits of it: what a slip of the keyboard probably meant; else empty.
std::string nearestName(const std::string& name, const std::vector<std::string>& names);

Orchestra orchestraOf(const std::string& csdText);
std::vector<ChannelUse> channelUses(const Orchestra& orchestra);

// Warnings, at the lines of the CSD shown as displayPath.
Problems checkChannelNames(const std::string& csdText, const std::string& displayPath,
                           const std::vector<WidgetChannel>& widgets);
// Options in <CsOptions> that the plug-in's own configuration overrides or cannot allow.
Problems checkOptions(const std::string& csdText, const std::string& displayPath);
// An orchestra that sets sr: the plug-in runs Csound at the host's rate, whatever it says.
Problems checkSampleRate(const std::string& csdText, const std::string& displayPath);
Problems checkMidiInput(const std::string& csdText, const std::string& displayPath,
                        const std::vector<WidgetChannel>& widgets);

} // namespace zorvane_tool
