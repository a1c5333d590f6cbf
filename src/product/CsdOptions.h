#pragma once
// The words of a CSD's <CsOptions>, read once for the plug-in's configuration guard and for
// the authoring tool's warnings, so that both see the same options at the same lines.
#include <string>
#include <vector>

namespace zorvane
{

struct OptionWord
{
    std::string text;
    int line = 0; // in the CSD, from 1; 0 when the option is not written there
};

// Comments (from ';' or '#' to the line's end) are not options.
std::vector<OptionWord> readOptionWords(const std::string& csdText);

} // namespace zorvane
