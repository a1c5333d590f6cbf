#include "Problem.h"

namespace zorvane_tool
{

std::string formatProblem(const Problem& problem)
{
    std::string text = problem.file;
    if (problem.line > 0)
    {
        text += ":" + std::to_string(problem.line);
        if (problem.column > 0)
            text += ":" + std::to_string(problem.column);
    }
    return text + (problem.warning ? ": warning: " : ": ") + problem.message;
}

} // namespace zorvane_tool
