#pragma once
// One finding of `zorvane check`, printed as file:line:column: message (line and column only
// where the problem has one); a warning's message begins with "warning: ".
#include <string>
#include <vector>

namespace zorvane_tool
{

struct Problem
{
    std::string file;
    int line = 0;   // 0: the problem concerns the whole file
    int column = 0; // 0: the whole line
    std::string message;
    // Something the plug-in copes with but that is probably not what the author meant.
    bool warning = false;
};

std::string formatProblem(const Problem& problem);

using Problems = std::vector<Problem>;

} // namespace zorvane_tool
