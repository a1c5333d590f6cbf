/*
 * Draws a 40-character bar on standard error, rewriting one line in place with a carriage return.
 * update redraws when the whole percentage changes; finish ends the line and leaves the destructor
 * nothing to do.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace zorvane_tool
{

namespace
{
constexpr int kWidth = 40;
}

// Without work the bar stays inactive, which also keeps update from dividing by zero.
ProgressBar::ProgressBar(int64_t totalWork, bool shown)
    : total(totalWork), active(shown && totalWork > 0)
{
}

ProgressBar::~ProgressBar()
{
    // Cut short (a failure): end the line where the bar stands.
    if (active)
        std::fputc('\n', stderr);
}

bool ProgressBar::standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(int64_t done)
{
    if (!active)
        return;
    // 120 of 480 is 25 percent, which fills 25 * 40 / 100 = 10 places. done has to stay within 0
    // to total.
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    const int filled = percent * kWidth / 100;
    const std::string bar = std::string(static_cast<size_t>(filled), '#') +
                            std::string(static_cast<size_t>(kWidth - filled), ' ');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::finish()
{
    if (!active)
        return;
    update(total);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    active = false;
}

} // namespace zorvane_tool
