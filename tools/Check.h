#pragma once
// `zorvane check`: every problem of a product folder that changes what the plug-in makes of
// it, each at its file and line where it has one.
#include <ostream>
#include <string>

namespace zorvane_tool
{

// Prints the problems to out, one a line, and returns 0 when there are none but warnings (none
// at all when strict); a summary or a failure reason goes to errors as one line.
int check(const std::string& argument, std::ostream& out, std::ostream& errors,
          bool strict = false);

} // namespace zorvane_tool
