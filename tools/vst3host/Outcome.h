#pragma once
// What a host operation came to: done, or a one-line reason why not. X errors and refusals by
// the plug-in are outcomes, never aborts: a test host has to report them and go on.
#include <string>
#include <utility>

namespace vst3host
{

struct Outcome
{
    bool ok = true;
    std::string reason; // empty when ok

    static Outcome failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

} // namespace vst3host
