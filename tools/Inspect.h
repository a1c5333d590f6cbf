#pragma once
// `zorvane inspect`: what the plug-in module would make of a product.
#include <ostream>
#include <string>

namespace zorvane_tool
{

// Prints the product's name, class ID, channel I/O string, parameter count and widgets.
// Returns the exit status; failures print one line to errors.
int inspect(const std::string& argument, std::ostream& out, std::ostream& errors);

} // namespace zorvane_tool
