#pragma once
// A private X server (Xvfb) for windows nobody needs to see: tests of real editor windows,
// and screenshots taken without a desktop. Picks a free display number itself.
#include <sys/types.h>

#include <string>

namespace vst3host
{

class XvfbServer
{
public:
    // Starts Xvfb with one screen of width x height x 24 and waits (at most 10 s) until it
    // accepts connections. ok() is false, with reason(), when Xvfb is missing or fails.
    explicit XvfbServer(int width = 1280, int height = 800);
    ~XvfbServer(); // stops the server and reaps it
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return mPid > 0 && !mDisplay.empty(); }
    const std::string& reason() const { return mReason; }
    // ":N", for XOpenDisplay or the DISPLAY variable.
    const std::string& display() const { return mDisplay; }

    // True when an Xvfb executable is on PATH.
    static bool Installed();

private:
    pid_t mPid = -1;
    std::string mDisplay;
    std::string mReason;
};

} // namespace vst3host
