/*
 * Opens a plug-in's editor in an X11 window and either saves a picture of it once it has stopped
 * changing, or keeps it open until it is closed, a time limit passes or a stop signal arrives.
 * show loads the product and passes it to showEditor, which creates the view, chooses a display
 * and drives the window from one event loop. Errors travel as exceptions up to show, which turns
 * them into a message and exit status 1. Cleanup rests on scope: the declaration order makes the
 * window go first, then the signal handlers, leftover registrations, loop, view, product and
 * finally any private X server.
 */
#include "ShowCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "EditorWindow.h"
#include "EventLoop.h"
#include "HostedProduct.h"
#include "PngWriter.h"
#include "RenderCommand.h"
#include "XvfbServer.h"

namespace zorvane_tool
{

namespace v = vst3host::v;

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kMaxBlock = 512;
constexpr double kScreenshotWaitSeconds = 20.0;
constexpr int kCaptureEveryMs = 100;
// With a capture about every 100 ms, the picture has to stay identical for roughly five captures
// in a row.
constexpr auto kSettled = std::chrono::milliseconds(500);
// Big enough for any editor a form describes; the window takes the editor's size.
constexpr int kXvfbWidth = 1920;
constexpr int kXvfbHeight = 1200;

// What the plug-in writes to standard output (its log, also in its log file) is held back,
// so that standard output carries only the command's own report.
class HeldStandardOutput
{
public:
    HeldStandardOutput() : saved(std::cout.rdbuf(&held)) {}
    ~HeldStandardOutput() { std::cout.rdbuf(saved); }
    HeldStandardOutput(const HeldStandardOutput&) = delete;
    HeldStandardOutput& operator=(const HeldStandardOutput&) = delete;

private:
    // Declared before saved, whose initialiser already hands this buffer to std::cout; members are
    // constructed in declaration order.
    std::stringbuf held;
    std::streambuf* saved;
};

// SIGINT and SIGTERM end the run loop (through a pipe it watches), so that the view is
// removed and the product torn down as a host would on quitting.
int gStopWriteEnd = -1;

// Does nothing but write, which is allowed in a signal handler, and leaves the real work to the
// loop. The pipe does not block, so a full one makes write fail instead of hanging, and the bytes
// already in it are enough to stop the loop.
extern "C" void onStopSignal(int)
{
    const char byte = 1;
    const ssize_t written = write(gStopWriteEnd, &byte, 1);
    (void)written;
}

class StopSignals
{
public:
    explicit StopSignals(vst3host::EventLoop& eventLoop) : loop(eventLoop)
    {
        // O_NONBLOCK lets the draining read below end when the pipe is empty, and O_CLOEXEC keeps
        // the pipe out of programs started later. If no pipe can be made, the signals keep their
        // previous handling.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Set before sigaction, because the handler may run as soon as it is installed.
        gStopWriteEnd = fds[1];
        watchId = loop.watch(fds[0],
                             [this]
                             {
                                 char buffer[16];
                                 // Reads until the pipe is empty; a byte left behind would keep
                                 // the descriptor readable and wake the loop again.
                                 while (read(fds[0], buffer, sizeof buffer) > 0)
                                     stopped = true;
                             });
        struct sigaction action
        {
        };
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt);
        sigaction(SIGTERM, &action, &previousTerm);
        installed = true;
    }
    // The reverse of the setup: the old handlers come back before the pipe closes, so no signal
    // writes to a closed descriptor, and the watch ends before its descriptor number can be
    // reused.
    ~StopSignals()
    {
        if (!installed)
            return;
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
        loop.unwatch(watchId);
        gStopWriteEnd = -1;
        close(fds[0]);
        close(fds[1]);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Set from the loop's callback and not in the signal handler, so a plain bool is enough; it
    // changes only when the loop gets to dispatch the pipe.
    bool stopped = false;

private:
    vst3host::EventLoop& loop;
    int fds[2] = {-1, -1};
    int watchId = 0;
    bool installed = false;
    struct sigaction previousInt
    {
    };
    struct sigaction previousTerm
    {
    };
};

// The view's reference from createView, given back when the editor is done.
struct ViewReference
{
    // Takes over a reference the caller already holds, without adding one; created must not be
    // null, since the destructor releases it unconditionally.
    explicit ViewReference(v::IPlugView* created) : view(created) {}
    ~ViewReference() { view->release(); }
    ViewReference(const ViewReference&) = delete;
    ViewReference& operator=(const ViewReference&) = delete;
    v::IPlugView* view;
};

// Registrations the view left after removed() are let go while its module is still loaded.
struct LeftRegistrations
{
    explicit LeftRegistrations(vst3host::EventLoop& eventLoop) : loop(eventLoop) {}
    ~LeftRegistrations() { loop.dropRegistrations(); }
    LeftRegistrations(const LeftRegistrations&) = delete;
    LeftRegistrations& operator=(const LeftRegistrations&) = delete;
    vst3host::EventLoop& loop;
};

// Returns the display name to use. An empty DISPLAY counts as unset. When a server has to be
// started it is stored in the caller's xvfb, which must outlive the windows on that display;
// otherwise xvfb stays null.
std::string chooseDisplay(bool headless, std::unique_ptr<vst3host::XvfbServer>& xvfb)
{
    const char* display = std::getenv("DISPLAY");
    if (!headless && display && *display)
        return display;
    xvfb = std::make_unique<vst3host::XvfbServer>(kXvfbWidth, kXvfbHeight);
    if (!xvfb->ok())
        throw std::runtime_error("no X display to show the editor on: " + xvfb->reason());
    return xvfb->display();
}

// Waits until the window shows more than its background and has not changed for a while.
vst3host::RgbImage settledPicture(vst3host::EditorWindow& window, vst3host::EventLoop& loop,
                                  double seconds, const StopSignals& signals)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    vst3host::RgbImage last;
    auto lastChange = Clock::now();
    bool drew = false;
    while (Clock::now() < deadline)
    {
        loop.runFor(kCaptureEveryMs);
        // Checked after every turn of the loop, so closing the window or pressing Ctrl+C ends the
        // wait within about one capture interval.
        if (window.closed() || signals.stopped)
            throw std::runtime_error("the editor window was closed before it settled");
        vst3host::RgbImage current;
        if (auto captured = window.capture(current); !captured)
            throw std::runtime_error("cannot take the screenshot: " + captured.reason);
        // A fraction of exactly 1.0 means nothing but background. Such captures are passed over,
        // so an editor that has not painted yet is never taken for a settled one.
        if (vst3host::fractionOf(current, current.bounds(), window.background()) == 1.0)
            continue;
        drew = true;
        // Each difference restarts the quiet period: if the last change is seen at 300 ms, the
        // picture is returned by the first capture from about 800 ms on, provided the deadline has
        // not passed.
        if (current != last)
        {
            last = std::move(current);
            lastChange = Clock::now();
        }
        else if (Clock::now() - lastChange >= kSettled)
            return last;
    }
    std::ostringstream why;
    why << "the editor " << (drew ? "kept changing" : "drew nothing") << " for " << seconds
        << " s; no screenshot taken";
    throw std::runtime_error(why.str());
}

// Shows product's editor; returns what to print.
std::string showEditor(HostedProduct& product, const ShowOptions& options,
                       std::unique_ptr<vst3host::XvfbServer>& xvfb)
{
    // Created before a display is chosen, so a product without an editor fails before any X server
    // is started.
    v::IPlugView* created = product.controller().createView("editor");
    if (!created)
        throw std::runtime_error(product.name() + " has no editor view (createView gave none)");
    ViewReference view(created);

    // The editor may start processes of its own (its web view): they find the display here.
    const std::string display = chooseDisplay(options.headless, xvfb);
    setenv("DISPLAY", display.c_str(), 1);

    vst3host::EventLoop loop;
    // Declared after the loop and before signals, so it is destroyed once StopSignals has removed
    // its own watch, but while the loop still exists.
    LeftRegistrations left(loop);
    StopSignals signals(loop);
    vst3host::EditorWindow::Options windowOptions;
    windowOptions.display = display;
    windowOptions.mode = options.socket ? vst3host::EditorWindow::Mode::XEmbedSocket
                                        : vst3host::EditorWindow::Mode::Plain;
    windowOptions.title = product.name();
    vst3host::EditorWindow window(loop, windowOptions);
    if (!window.ok())
        throw std::runtime_error(window.reason());
    if (auto attached = window.attach(view.view); !attached)
        throw std::runtime_error("cannot open " + product.name() + "'s editor: " + attached.reason);

    if (!options.screenshot.empty())
    {
        // Zero is treated like a negative value here: the default wait applies.
        const double wait = options.seconds > 0 ? options.seconds : kScreenshotWaitSeconds;
        const vst3host::RgbImage picture = settledPicture(window, loop, wait, signals);
        if (auto written = vst3host::writePng(picture, options.screenshot); !written)
            throw std::runtime_error(written.reason);
        window.detach();
        return options.screenshot + "\n";
    }
    // The loop takes whole milliseconds, so 1.5 s becomes 1500, and -1 stands for no limit.
    const int limit =
        options.seconds > 0 ? static_cast<int>(std::lround(options.seconds * 1000.0)) : -1;
    loop.runUntil([&] { return window.closed() || signals.stopped; }, limit);
    window.detach();
    return "";
}
} // namespace

int show(const ShowOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        const ProductModule located = locateProductModule(options.product);
        std::unique_ptr<vst3host::XvfbServer> xvfb; // outlives every window drawn on it
        std::string report;
        {
            // Declared before product and so destroyed after it: what the plug-in logs while being
            // torn down is held back too. The report is printed only after this scope, when
            // std::cout has its own buffer again.
            HeldStandardOutput held;
            vst3host::PlainContext context;
            HostedProduct product(located.modulePath, kSampleRate, kMaxBlock, &context);
            report = showEditor(product, options, xvfb);
        }
        out << report;
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
