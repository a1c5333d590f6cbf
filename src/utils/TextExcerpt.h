#pragma once
// A long text in a log record or a problem is cut to an excerpt, so a large broken file
// cannot flood the log.
#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane
{

// At most width characters of text around offset, with "..." where it was cut and control
// characters shown as spaces.
std::string excerpt(std::string_view text, size_t offset = 0, size_t width = 300);

} // namespace zorvane
