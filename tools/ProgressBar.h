#pragma once
// A one-line progress bar on standard error, drawn only when that is a terminal and the
// work is long enough to be worth watching.
#include <cstdint>

namespace zorvane_tool
{

class ProgressBar
{
public:
    // shown: whether to draw at all (the caller decides from the length of the work).
    ProgressBar(int64_t total, bool shown);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int64_t done);
    // Ends the bar's line; later output starts on a fresh line.
    void finish();

    static bool standardErrorIsTerminal();

private:
    int64_t total;
    bool active;
    int lastPercent = -1;
};

} // namespace zorvane_tool
