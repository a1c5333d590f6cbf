#pragma once
// The plug-in's code logs to standard output and reports descriptor faults on standard error;
// the tools call that code and print their own findings instead. While an instance lives,
// std::cout and std::cerr write into a buffer nobody reads.
#include <iostream>
#include <sstream>

namespace zorvane_tool
{

class QuietStandardStreams
{
public:
    QuietStandardStreams() : out(std::cout.rdbuf(&sink)), err(std::cerr.rdbuf(&sink)) {}
    ~QuietStandardStreams()
    {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
    QuietStandardStreams(const QuietStandardStreams&) = delete;
    QuietStandardStreams& operator=(const QuietStandardStreams&) = delete;

private:
    std::stringbuf sink; // before the saved buffers: it is handed out while they are made
    std::streambuf* out;
    std::streambuf* err;
};

// Standard output only: what the plug-in prints there would mix with a tool's report, while
// its standard error (the framework's failures) is for the user to see.
class QuietStandardOutput
{
public:
    QuietStandardOutput() : out(std::cout.rdbuf(&sink)) {}
    ~QuietStandardOutput() { std::cout.rdbuf(out); }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    std::stringbuf sink;
    std::streambuf* out;
};

} // namespace zorvane_tool
