/*
 * Cuts a window out of a text for display, clamping the offset so that a position past the end
 * still yields the tail.
 */
#include "TextExcerpt.h"

#include <algorithm>

namespace zorvane
{

std::string excerpt(std::string_view text, size_t offset, size_t width)
{
    offset = std::min(offset, text.size());
    // With offset 500 and width 300 the window runs from 350 to 650.
    const size_t begin = offset > width / 2 ? offset - width / 2 : 0;
    const size_t end = std::min(text.size(), begin + width);
    std::string shown;
    shown.reserve(end - begin + 6);
    if (begin > 0)
        shown += "...";
    for (size_t i = begin; i < end; ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        shown += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
    }
    if (end < text.size())
        shown += "...";
    return shown;
}

} // namespace zorvane
