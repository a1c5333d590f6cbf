#include "Problem.h"

namespace zorvane_tool
{

std::string formatProblem(const Problem& problem)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on ":" + string&&.
    std::string text = problem.file;
    if (problem.line > 0)
    {
        text += ':';
        text += std::to_string(problem.line);
        if (problem.column > 0)
        {
            text += ':';
            text += std::to_string(problem.column);
        }
    }
    text += problem.warning ? ": warning: " : ": ";
    text += problem.message;
    return text;
}

} // namespace zorvane_tool
