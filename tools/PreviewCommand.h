#pragma once
// `zorvane preview`: an installed product's page in the author's own browser, with a live
// instance behind it (driven as a host drives it, in real time), reloaded with its parameter
// values when a file of the product changes.
#include <atomic>
#include <functional>
#include <ostream>
#include <string>

namespace zorvane_tool
{

struct PreviewOptions
{
    std::string product; // an installed product's name
    std::string input;   // an audio file played in a loop; empty: silence
    int port = 0;        // 0: one the operating system picks
    double seconds = -1; // < 0: until stop is set (or the process is interrupted)
    // Runs once the page is served, with its address.
    std::function<void(const std::string& url)> serving;
    const std::atomic<bool>* stop = nullptr;
};

int preview(const PreviewOptions& options, std::ostream& out, std::ostream& errors);

} // namespace zorvane_tool
