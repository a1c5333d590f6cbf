// The host side of an X11 editor: the run loop a view finds through its frame (timers at their
// rate, descriptors when ready, handlers unregistering from inside their callbacks, reference
// counts), and an editor window on a private Xvfb holding a fake view: what the view draws shows
// in screenshots and PNG files, XTest clicks and keys reach its window, resizeView resizes, X
// errors are recorded, and in XEmbed mode a client is embedded and mapped as its info asks.
// gtest before Xlib, whose None and Bool macros break gtest's own names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditorWindow.h"
#include "EventLoop.h"
#include "PngWriter.h"
#include "ToolRun.h"
#include "TopLevelWindows.h"
#include "XTestInput.h"
#include "XvfbServer.h"

namespace
{

namespace fs = std::filesystem;
namespace v = iplug::vst3;
using vst3host::EditorWindow;
using vst3host::EventLoop;
using vst3host::PixelRect;
using vst3host::Rgb;
using vst3host::RgbImage;
using Clock = std::chrono::steady_clock;

// How long a wait for something that is bound to happen may take before the test gives up: it
// only keeps a fault from hanging the test, so a loaded machine never reaches it.
constexpr int kWaitMs = 30000;

// --- The run loop ----------------------------------------------------------------------------

// A plug-in's handler as plug-ins make them: reference counted, deleted by its last release.
class Handler final : public v::Linux::ITimerHandler, public v::Linux::IEventHandler
{
public:
    // Hands out a handler on the heap whose count starts at 1 for the caller. Constructor and
    // destructor are private, so a Handler cannot live on the stack and its only way to be deleted
    // is the release that brings the count to 0.
    static Handler* make(bool* destroyed = nullptr) { return new Handler(destroyed); }

    v::tresult queryInterface(const v::TUID id, void** obj) override
    {
        *obj = nullptr;
        // Both interfaces bring their own FUnknown, so a plain conversion to it would be
        // ambiguous. The timer side stands for FUnknown here, and the casts matter because the two
        // interface pointers differ in address.
        if (v::FUnknown::iid.matches(id) || v::Linux::ITimerHandler::iid.matches(id))
            *obj = static_cast<v::Linux::ITimerHandler*>(this);
        else if (v::Linux::IEventHandler::iid.matches(id))
            *obj = static_cast<v::Linux::IEventHandler*>(this);
        if (!*obj)
            return v::kNoInterface;
        addRef();
        return v::kResultOk;
    }
    v::uint32 addRef() override { return ++refs; }
    v::uint32 release() override
    {
        // The new count is kept in a local because refs itself is gone once delete this has run.
        const v::uint32 left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    void onTimer() override
    {
        ++ticks;
        // The flag is up exactly while the hook runs, and the destructor reads it. If the hook
        // drops the last reference and nobody else holds one, the destructor fails the test, and
        // the write after the hook would touch freed memory.
        inCallback = true;
        if (whenTicked)
            whenTicked();
        inCallback = false;
    }
    void onFDIsSet(v::Linux::FileDescriptor fd) override
    {
        // Takes one byte for each call, so a pipe that was written twice stays readable after the
        // first call. The tests use this to tell a handler that was really unregistered from one
        // that merely ran out of data.
        char byte = 0;
        if (read(fd, &byte, 1) == 1)
            readyFds.push_back(fd);
        inCallback = true;
        if (whenReady)
            whenReady();
        inCallback = false;
    }

    int refs = 1;
    int ticks = 0;
    std::vector<int> readyFds;
    std::function<void()> whenTicked;
    std::function<void()> whenReady;

private:
    explicit Handler(bool* destroyedFlag) : destroyed(destroyedFlag) {}
    ~Handler()
    {
        // Destroyed in the middle of its own callback: the loop did not hold it across the call.
        EXPECT_FALSE(inCallback);
        if (destroyed)
            *destroyed = true;
    }
    // Points at a flag owned by the test, or is null. The flag has to outlive the handler, since
    // the destructor writes through it.
    bool* destroyed;
    bool inCallback = false;
};

// The creator's reference, given back at the end of the test.
struct Owned
{
    Owned() : handler(Handler::make()) {}
    // Gives back the one reference from make(). A registration still held by a loop keeps the
    // handler alive past this point, so this is not always its end.
    ~Owned() { handler->release(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Handler* operator->() const { return handler; }
    Handler* handler;
};

// A pipe closed at both ends with its scope. The constructor checks with EXPECT because gtest's
// ASSERT macros return from the function, which a constructor does not allow.
struct Pipe
{
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // The leading colons are needed: inside the class the plain name would find this member
    // instead of the system call.
    void write() const { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
    int readEnd() const { return fds[0]; }
    int fds[2] = {-1, -1};
};

TEST(EventLoop, TimersFireAtTheirRateWhileTheLoopRuns)
{
    EventLoop loop;
    Owned fast;
    Owned slow;
    // Taken before the timers are registered, so the measured time can only be longer than the
    // time they ran. That keeps the upper bounds below valid: 205 ms would allow at most 20 ticks
    // of the 10 ms timer and 4 of the 50 ms one.
    const auto start = Clock::now();
    ASSERT_EQ(loop.registerTimer(fast.handler, 10), v::kResultOk);
    ASSERT_EQ(loop.registerTimer(slow.handler, 50), v::kResultOk);
    // Both conditions need about 200 ms, as 20 times 10 and 4 times 50. A loop that let the fast
    // timer starve the slow one would run into the time limit here.
    EXPECT_TRUE(loop.runUntil([&] { return fast->ticks >= 20 && slow->ticks >= 4; }, kWaitMs));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Never more than the rate allows, however long the machine took; a loaded one fires fewer.
    EXPECT_LE(fast->ticks, elapsedMs / 10) << elapsedMs << " ms";
    EXPECT_LE(slow->ticks, elapsedMs / 50) << elapsedMs << " ms";
    // runFor lasts at least as long as it was asked to.
    const auto before = Clock::now();
    loop.runFor(100);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(100));
    // A period of zero and a null handler are both refused with an error code. The first call uses
    // a handler that is already registered, so the refusal must leave its running timer to be
    // unregistered below.
    EXPECT_EQ(loop.registerTimer(fast.handler, 0), v::kInvalidArgument);
    EXPECT_EQ(loop.registerTimer(nullptr, 10), v::kInvalidArgument);
    loop.unregisterTimer(fast.handler);
    loop.unregisterTimer(slow.handler);
}

// One handler on two pipes: each call names the descriptor that is ready; each registration
// holds a reference, and unregistering gives all of them back.
TEST(EventLoop, DescriptorHandlersRunWhenTheirPipeIsWritten)
{
    EventLoop loop;
    Owned handler;
    Pipe first;
    Pipe second;
    ASSERT_EQ(loop.registerEventHandler(handler.handler, first.readEnd()), v::kResultOk);
    ASSERT_EQ(loop.registerEventHandler(handler.handler, second.readEnd()), v::kResultOk);
    // The same pair of handler and descriptor is refused the second time and takes no reference.
    // The count is therefore 1 for the creator plus 2 for the accepted registrations, which makes
    // 3.
    EXPECT_EQ(loop.registerEventHandler(handler.handler, first.readEnd()), v::kInvalidArgument);
    EXPECT_EQ(handler->refs, 3);

    // Nothing has been written yet, so a call in this time would mean the loop reports idle
    // descriptors as ready.
    loop.runFor(50);
    EXPECT_TRUE(handler->readyFds.empty());
    second.write();
    EXPECT_TRUE(loop.runUntil([&] { return handler->readyFds.size() == 1; }, kWaitMs));
    first.write();
    EXPECT_TRUE(loop.runUntil([&] { return handler->readyFds.size() == 2; }, kWaitMs));
    // Both bytes have been read by now. The extra time would show a loop that goes on calling for
    // a descriptor with nothing left in it.
    loop.runFor(50);
    EXPECT_EQ(handler->readyFds, (std::vector<int>{second.readEnd(), first.readEnd()}));

    // One call takes the handler off both descriptors, bringing the count from 3 to 1. The second
    // call finds nothing to remove and says so.
    EXPECT_EQ(loop.unregisterEventHandler(handler.handler), v::kResultOk);
    EXPECT_EQ(handler->refs, 1);
    EXPECT_EQ(loop.unregisterEventHandler(handler.handler), v::kInvalidArgument);
    first.write();
    loop.runFor(50);
    EXPECT_EQ(handler->readyFds.size(), 2u);
}

TEST(EventLoop, HandlersMayUnregisterThemselvesAndOthersFromTheirCallbacks)
{
    EventLoop loop;
    {
        SCOPED_TRACE("a timer stops itself, and one due in the same round");
        Owned first;
        Owned second;
        // The hook changes the loop's list of timers while the loop is working through it. The
        // loop must neither call the second handler from a stale entry nor lose its place when the
        // current entry goes away.
        first->whenTicked = [&]
        {
            loop.unregisterTimer(first.handler);
            loop.unregisterTimer(second.handler);
        };
        // Equal periods registered back to back make both timers fall due at nearly the same
        // moment, so the second is likely to be pending when the first removes it.
        loop.registerTimer(first.handler, 20);
        loop.registerTimer(second.handler, 20);
        EXPECT_TRUE(loop.runUntil([&] { return first->ticks > 0; }, kWaitMs));
        loop.runFor(60); // time for a tick of the second, had it stayed
        EXPECT_EQ(first->ticks, 1);
        EXPECT_EQ(second->ticks, 0);
        EXPECT_EQ(first->refs, 1);
        EXPECT_EQ(second->refs, 1);
    }
    {
        SCOPED_TRACE("a descriptor handler stops itself, and one ready in the same round");
        Owned first;
        Owned second;
        Pipe a;
        Pipe b;
        first->whenReady = [&]
        {
            loop.unregisterEventHandler(first.handler);
            loop.unregisterEventHandler(second.handler);
        };
        loop.registerEventHandler(first.handler, a.readEnd());
        loop.registerEventHandler(second.handler, b.readEnd());
        // Two bytes go to the first pipe although its handler reads one for each call. The pipe is
        // still readable after that call, so only the unregistering can keep readyFds at one
        // entry.
        a.write();
        a.write();
        b.write();
        EXPECT_TRUE(loop.runUntil([&] { return !first->readyFds.empty(); }, kWaitMs));
        loop.runFor(50); // time for the second and the other write, had they stayed
        EXPECT_EQ(first->readyFds.size(), 1u);
        EXPECT_TRUE(second->readyFds.empty());
        EXPECT_EQ(loop.eventHandlerCount(), 0u);
    }
    {
        SCOPED_TRACE("the loop holds the last reference");
        bool destroyed = false;
        Handler* handler = Handler::make(&destroyed);
        loop.registerTimer(handler, 10);
        // The count goes 1 on creation, 2 on registering and 1 here, which leaves the loop as sole
        // owner. The raw pointer stays usable only until the timer has fired.
        handler->release();
        // This drops the registration's reference from inside onTimer, while the hook being run is
        // itself a member of the handler. The loop has to hold a further reference across the
        // call, and deletion follows once onTimer has returned.
        handler->whenTicked = [&] { loop.unregisterTimer(handler); };
        loop.runUntil([&] { return destroyed; }, kWaitMs);
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(loop.timerCount(), 0u);
    }
    {
        SCOPED_TRACE("registrations left behind are dropped on request");
        bool destroyed = false;
        Handler* handler = Handler::make(&destroyed);
        Pipe pipe;
        loop.registerTimer(handler, 10);
        loop.registerEventHandler(handler, pipe.readEnd());
        handler->release();
        // The result counts registrations, not handlers: one timer and one descriptor of the same
        // handler make 2. Dropping both brings its count from 2 to 0, which deletes it.
        EXPECT_EQ(loop.dropRegistrations(), 2u);
        EXPECT_TRUE(destroyed);
    }
}

// --- The editor window -----------------------------------------------------------------------

constexpr Rgb kBackground = Rgb::hex(0xFF00FF);
constexpr Rgb kChildColour = Rgb::hex(0x20C040);
// In the parent's coordinates the child covers x from 20 to 139 and y from 30 to 109. The clicks,
// the sampled pixels and the strips around it are all worked out from these numbers.
constexpr PixelRect kChild{20, 30, 120, 80};

// X colour channels have 16 bits. Multiplying by 257 repeats the byte, so 0xC0 becomes 0xC0C0 and
// 255 becomes 65535, covering the full range without rounding.
unsigned long pixelOf(Display* display, Rgb colour)
{
    XColor c{};
    c.red = static_cast<unsigned short>(colour.r * 257);
    c.green = static_cast<unsigned short>(colour.g * 257);
    c.blue = static_cast<unsigned short>(colour.b * 257);
    XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &c);
    return c.pixel;
}

// Asking for attributes waits for the server's answer, so requests sent earlier on the same
// connection have been handled by then. Requests from other connections are not covered by this.
XWindowAttributes attributesOf(Display* display, Window window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return attributes;
}

// An editor view as plainly as one can be made: on its own display connection, one child
// window of one colour in the parent it is given (reading its clicks and keys), its X
// connection, a pipe and a timer registered with the frame's run loop, and one resize asked
// of the frame on the first tick when resizeTo is set.
class FakeView final : public v::IPlugView,
                       public v::Linux::ITimerHandler,
                       public v::Linux::IEventHandler
{
public:
    explicit FakeView(std::string displayName) : display(std::move(displayName))
    {
        EXPECT_EQ(pipe(pipeFds), 0);
    }
    // Closes just the pipe. The X connection and the registrations are given back in removed(), so
    // an attached view has to be detached before it goes out of scope.
    ~FakeView()
    {
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    FakeView(const FakeView&) = delete;
    FakeView& operator=(const FakeView&) = delete;

    v::tresult queryInterface(const v::TUID id, void** obj) override
    {
        *obj = nullptr;
        // Three bases bring an FUnknown each, so one of them, the view interface, is chosen to
        // stand for it. A successful query adds a reference that the caller must release.
        if (v::FUnknown::iid.matches(id) || v::IPlugView::iid.matches(id))
            *obj = static_cast<v::IPlugView*>(this);
        else if (v::Linux::ITimerHandler::iid.matches(id))
            *obj = static_cast<v::Linux::ITimerHandler*>(this);
        else if (v::Linux::IEventHandler::iid.matches(id))
            *obj = static_cast<v::Linux::IEventHandler*>(this);
        if (!*obj)
            return v::kNoInterface;
        addRef();
        return v::kResultOk;
    }
    v::uint32 addRef() override { return ++refs; }
    // Reaching zero deletes nothing, because the views are local variables of the tests. The count
    // is there to be compared: after a detach or a refused attach it has to be back at 1.
    v::uint32 release() override { return --refs; }

    v::tresult isPlatformTypeSupported(v::FIDString type) override
    {
        return supportsX11 && std::string(type) == v::kPlatformTypeX11EmbedWindowID
                   ? v::kResultTrue
                   : v::kResultFalse;
    }
    v::tresult attached(void* parent, v::FIDString type) override
    {
        // The configured refusal comes before the connection, the window and the registrations are
        // made, so a refused attach leaves nothing for removed() to undo.
        if (attachResult != v::kResultOk)
            return attachResult;
        // The frame must have been set before this call, since the run loop is obtained through
        // it. Without a frame the view refuses to attach.
        if (std::string(type) != v::kPlatformTypeX11EmbedWindowID || !frame)
            return v::kInvalidArgument;
        void* found = nullptr;
        if (frame->queryInterface(v::Linux::IRunLoop::iid.bytes, &found) != v::kResultOk)
            return v::kResultFalse;
        // The query came with a reference to the run loop. It is kept for as long as the view is
        // attached and released in removed().
        runLoop = static_cast<v::Linux::IRunLoop*>(found);
        connection = XOpenDisplay(display.c_str());
        if (!connection)
            return v::kResultFalse;
        // The parent pointer is not an address to read from: the X window's id itself travels in
        // it as a number.
        parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
        child = XCreateSimpleWindow(
            connection, parentWindow, kChild.x, kChild.y, static_cast<unsigned>(kChild.width),
            static_cast<unsigned>(kChild.height), 0, 0, pixelOf(connection, kChildColour));
        // Events are selected before the window is mapped, so no click can arrive unselected.
        // Button releases and motion are left out, which is why a whole drag shows up as a single
        // entry in clicks.
        XSelectInput(connection, child, ButtonPressMask | KeyPressMask);
        XMapWindow(connection, child);
        // Xlib buffers requests. Without the flush the window would not appear until something
        // else on this connection sends them, such as the XPending call at the first timer tick.
        XFlush(connection);
        runLoop->registerTimer(this, 20);
        // The view registers twice with two descriptors, and onFDIsSet tells them apart by number.
        runLoop->registerEventHandler(this, ConnectionNumber(connection));
        runLoop->registerEventHandler(this, pipeFds[0]);
        return v::kResultOk;
    }
    v::tresult removed() override
    {
        ++removedCalls;
        if (runLoop)
        {
            // The registrations go before the display is closed, otherwise the loop would go on
            // watching a descriptor that is closed or already reused. Clearing the pointers makes
            // a second call do nothing beyond counting itself.
            runLoop->unregisterTimer(this);
            runLoop->unregisterEventHandler(this);
            runLoop->release();
            runLoop = nullptr;
        }
        if (connection)
        {
            XDestroyWindow(connection, child);
            XCloseDisplay(connection);
            connection = nullptr;
        }
        return v::kResultOk;
    }
    v::tresult onWheel(float) override { return v::kResultFalse; }
    v::tresult onKeyDown(v::char16, v::int16, v::int16) override { return v::kResultFalse; }
    v::tresult onKeyUp(v::char16, v::int16, v::int16) override { return v::kResultFalse; }
    v::tresult getSize(v::ViewRect* rect) override
    {
        *rect = size;
        return v::kResultOk;
    }
    v::tresult onSize(v::ViewRect* rect) override
    {
        // Each size given is recorded and also becomes the answer of getSize, so the view and its
        // window agree after a resize.
        sizes.push_back(*rect);
        size = *rect;
        return v::kResultOk;
    }
    v::tresult onFocus(v::TBool) override { return v::kResultOk; }
    v::tresult setFrame(v::IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return v::kResultOk;
    }
    v::tresult canResize() override { return v::kResultFalse; }
    v::tresult checkSizeConstraint(v::ViewRect*) override { return v::kResultOk; }

    void onTimer() override
    {
        ++ticks;
        readEvents(); // Xlib may hold events it read while answering a request
        // Asked once, from inside a timer callback, so the frame has to cope with a resize while
        // the loop is dispatching. onSize may be called before resizeView returns.
        if (ticks == 1 && resizeTo)
            frame->resizeView(this, &*resizeTo);
    }
    void onFDIsSet(v::Linux::FileDescriptor fd) override
    {
        // Whatever is not the read end of the pipe is the X connection, the only other descriptor
        // registered.
        if (fd != pipeFds[0])
        {
            readEvents();
            return;
        }
        char byte = 0;
        if (read(fd, &byte, 1) == 1)
            ++pipeReads;
    }

    void writePipe() const { ASSERT_EQ(write(pipeFds[1], "x", 1), 1); }

    // Settings
    std::string display;
    // The edges are left, top, right and bottom, so this is 300 wide and 200 high.
    v::ViewRect size{0, 0, 300, 200};
    bool supportsX11 = true;
    v::tresult attachResult = v::kResultOk;
    std::optional<v::ViewRect> resizeTo;

    // What it saw
    int refs = 1;
    v::IPlugFrame* frame = nullptr;
    v::Linux::IRunLoop* runLoop = nullptr;
    Window parentWindow = 0;
    int ticks = 0;
    int pipeReads = 0;
    int removedCalls = 0;
    std::vector<v::ViewRect> sizes;
    std::vector<std::pair<int, int>> clicks; // in the child's coordinates
    std::string typed;

private:
    void readEvents()
    {
        // Drains the queue completely. Events Xlib has already read no longer make the socket
        // readable, so any left here would wait for the next tick. The connection test covers a
        // call without an open display.
        while (connection && XPending(connection) > 0)
        {
            XEvent event;
            XNextEvent(connection, &event);
            if (event.type == ButtonPress)
                clicks.emplace_back(event.xbutton.x, event.xbutton.y);
            if (event.type == KeyPress)
            {
                char text[8] = {};
                KeySym keysym = NoSymbol;
                // The result is a length, and the text is not terminated, so exactly that many
                // bytes are appended. Pressing a modifier such as Shift yields 0 and adds nothing,
                // while the key after it comes out shifted.
                const int n = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                typed.append(text, static_cast<size_t>(std::max(n, 0)));
            }
        }
    }

    Display* connection = nullptr;
    Window child = 0;
    int pipeFds[2] = {-1, -1};
};

// Reads a file back without using the writer's code, so a mistake in the writer cannot cancel
// itself out. It gives no image for a wrong signature, a truncated chunk, a bad checksum, another
// pixel format or a missing end chunk.
std::optional<RgbImage> decodePng(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cast to an unsigned byte comes before the shifts in be32. A char may be signed, and a
    // byte of 0x80 or more would otherwise spread its sign over the higher bits.
    const auto u = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    const auto be32 = [&](size_t at)
    { return static_cast<uint32_t>(u(at) << 24 | u(at + 1) << 16 | u(at + 2) << 8 | u(at + 3)); };
    // A file that is missing or empty gives an empty string, which fails this comparison too.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return std::nullopt;
    RgbImage image;
    std::string deflated;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, so 12 more than its
    // data. The loop goes on only while at least an empty chunk still fits.
    for (size_t at = 8; at + 12 <= bytes.size();)
    {
        const uint32_t length = be32(at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size())
            return std::nullopt;
        const auto* typeAndData = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
        // The checksum covers the type and the data but not the length field, hence length + 4
        // bytes starting at the type. The stored value follows the data.
        if (crc32(0, typeAndData, length + 4) != be32(at + 8 + length))
            return std::nullopt;
        if (type == "IHDR")
        {
            image.width = static_cast<int>(be32(at + 8));
            image.height = static_cast<int>(be32(at + 12));
            // Accepts only 8 bits for each channel, plain RGB and no interlacing, as the row
            // arithmetic below assumes. The explicit length of 5 is needed because the zero bytes
            // would otherwise end the string early.
            if (bytes.compare(at + 16, 5, std::string("\x08\x02\x00\x00\x00", 5)) != 0)
                return std::nullopt;
        }
        // PNG lets one compressed stream be split over several IDAT chunks at any point, so the
        // pieces are joined before anything is inflated.
        if (type == "IDAT")
            deflated += bytes.substr(at + 8, length);
        if (type == "IEND")
        {
            const size_t row = static_cast<size_t>(image.width) * 3;
            // Each row is preceded by one filter byte. An image of 300 by 200 has rows of 900
            // bytes and so 901 times 200, or 180200 bytes, once inflated.
            std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(image.height));
            uLongf rawSize = raw.size();
            // Data too long for the buffer makes uncompress fail. Data that is too short shows in
            // rawSize, which is set to the number of bytes really written.
            if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(deflated.data()),
                           deflated.size()) != Z_OK ||
                rawSize != raw.size())
                return std::nullopt;
            image.pixels.clear();
            for (int y = 0; y < image.height; ++y)
            {
                const uint8_t* line = raw.data() + static_cast<size_t>(y) * (row + 1);
                if (line[0] != 0) // only the filter the writer uses
                    return std::nullopt;
                image.pixels.insert(image.pixels.end(), line + 1, line + 1 + row);
            }
            return image;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

// Shares one Xvfb among the tests of a suite, as starting it for each would be slow. Each test
// makes its own loop and window on it, and must leave no other window mapped behind.
class EditorWindowTest : public ::testing::Test
{
protected:
    // Runs once for each suite. The derived XEmbed suite uses the same static pointer but gets a
    // server of its own, because the pointer is reset when a suite ends.
    static void SetUpTestSuite()
    {
        if (vst3host::XvfbServer::Installed())
            server = std::make_unique<vst3host::XvfbServer>(800, 600);
    }
    static void TearDownTestSuite() { server.reset(); }
    // Without Xvfb the tests are skipped, while an installed server that fails to start is an
    // error. In both cases gtest does not run the test's body, so the bodies can use the server
    // unchecked.
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        ASSERT_TRUE(server->ok()) << server->reason();
    }

    EditorWindow::Options options(EditorWindow::Mode mode = EditorWindow::Mode::Plain) const
    {
        EditorWindow::Options chosen;
        chosen.display = server->display();
        chosen.background = kBackground;
        chosen.mode = mode;
        return chosen;
    }

    // Runs until the window shows the view's child.
    static bool childDrawn(EditorWindow& window, EventLoop& loop)
    {
        // The view draws through a connection of its own, so its window appears at no fixed moment
        // and has to be polled for. The sampled point is the child's centre, (80, 70), and it is
        // read only if the capture succeeded.
        return loop.runUntil(
            [&]
            {
                RgbImage image;
                return window.capture(image).ok &&
                       image.at(kChild.x + kChild.width / 2, kChild.y + kChild.height / 2) ==
                           kChildColour;
            },
            kWaitMs);
    }

    static inline std::unique_ptr<vst3host::XvfbServer> server;
};

TEST_F(EditorWindowTest, ScreenshotsShowWhatTheViewDrewAndOnlyThere)
{
    EventLoop loop;
    EditorWindow window(loop, options());
    ASSERT_TRUE(window.ok()) << window.reason();
    FakeView view(server->display());
    ASSERT_TRUE(window.attach(&view).ok);
    EXPECT_EQ(view.parentWindow, window.xid());
    EXPECT_EQ(view.frame, static_cast<v::IPlugFrame*>(&window));
    const XWindowAttributes sized = attributesOf(window.display(), window.xid());
    EXPECT_EQ(sized.width, 300); // the view's size, not the window's first
    EXPECT_EQ(sized.height, 200);
    ASSERT_TRUE(childDrawn(window, loop));

    RgbImage image;
    ASSERT_TRUE(window.capture(image).ok);
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(vst3host::fractionOf(image, kChild, kChildColour), 1.0);
    // Four strips that surround the child: above y 30, left of x 20, from x 140 on and from y 110
    // on. The last two reach beyond the image, for instance to 140 + 300 = 440, so the result of
    // 1.0 relies on fractionOf counting only pixels inside it.
    const PixelRect outside[] = {{0, 0, 300, kChild.y},
                                 {0, kChild.y, kChild.x, kChild.height},
                                 {kChild.x + kChild.width, kChild.y, 300, kChild.height},
                                 {0, kChild.y + kChild.height, 300, 200}};
    for (const auto& rect : outside)
        EXPECT_EQ(vst3host::fractionOf(image, rect, kBackground), 1.0)
            << rect.x << "," << rect.y << " " << vst3host::describe(image.at(rect.x, rect.y));

    zorvane_test::TemporaryFolder folder;
    const fs::path png = folder.path() / "editor.png";
    ASSERT_TRUE(vst3host::writePng(image, png.string()).ok);
    const auto decoded = decodePng(png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == image);
    // An optional second opinion from ImageMagick, used only where its tool is installed. The
    // pixel at (30, 40) lies in the child, whose colour 0x20C040 is 32, 192, 64 in decimal.
    if (system("command -v identify >/dev/null 2>&1") == 0)
    {
        const std::string command = "identify -format '%m %w %h %[pixel:p{30,40}]' " +
                                    zorvane_test::shellQuoted(png.string());
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        const size_t n = fread(line, 1, sizeof line - 1, pipe);
        pclose(pipe);
        EXPECT_EQ(std::string(line, n), "PNG 300 200 srgb(32,192,64)");
    }
    // The view was declared after the window and so is destroyed before it. Detaching here keeps
    // the window from being left with a pointer to a dead view, and lets the counts be checked.
    window.detach();
    EXPECT_EQ(view.removedCalls, 1);
    EXPECT_EQ(view.frame, nullptr);
    EXPECT_EQ(view.refs, 1);
}

TEST_F(EditorWindowTest, ViewsTimersDescriptorsAndResizeGoThroughTheFrame)
{
    EventLoop loop;
    EditorWindow window(loop, options());
    ASSERT_TRUE(window.ok()) << window.reason();
    FakeView view(server->display());
    view.resizeTo = v::ViewRect{0, 0, 360, 240};
    const auto start = Clock::now(); // before the view registers its timer
    ASSERT_TRUE(window.attach(&view).ok);
    EXPECT_EQ(view.runLoop, static_cast<v::Linux::IRunLoop*>(&loop));

    // Twelve ticks need at least 240 ms. The resize was asked for on the first one, so by now it
    // must be done, and the lists below would also show it if it had been asked for twice.
    EXPECT_TRUE(loop.runUntil([&] { return view.ticks >= 12; }, kWaitMs));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_LE(view.ticks, elapsedMs / 20) << "every 20 ms at most, in " << elapsedMs << " ms";
    ASSERT_EQ(window.resizeRequests().size(), 1u);
    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(view.sizes[0].right, 360);
    EXPECT_EQ(view.sizes[0].bottom, 240);
    const XWindowAttributes resized = attributesOf(window.display(), window.xid());
    EXPECT_EQ(resized.width, 360);
    EXPECT_EQ(resized.height, 240);
    RgbImage image;
    ASSERT_TRUE(window.capture(image).ok);
    EXPECT_EQ(image.width, 360);

    view.writePipe();
    EXPECT_TRUE(loop.runUntil([&] { return view.pipeReads == 1; }, kWaitMs));

    // The window does not have to know what the view registered: detaching calls the view's
    // removed(), which takes its own timer and both descriptors off the loop.
    window.detach();
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.eventHandlerCount(), 0u);
    EXPECT_EQ(view.refs, 1);
}

TEST_F(EditorWindowTest, XTestClicksAndKeysReachTheViewsWindow)
{
    EventLoop loop;
    EditorWindow window(loop, options());
    ASSERT_TRUE(window.ok()) << window.reason();
    FakeView view(server->display());
    ASSERT_TRUE(window.attach(&view).ok);
    ASSERT_TRUE(childDrawn(window, loop));
    vst3host::XTestInput input(window, loop);
    ASSERT_TRUE(input.available());

    // Clicks are given in the window's coordinates and received in the child's: (30, 45) here
    // arrives as (10, 15).
    ASSERT_TRUE(input.click(kChild.x + 10, kChild.y + 15).ok);
    // This point, (180, 150), lies past the child's right and bottom edges. The view selects
    // events on the child alone, so nothing may be added to its clicks.
    ASSERT_TRUE(input.click(kChild.x + kChild.width + 40, 150).ok); // outside the child
    loop.runUntil([&] { return !view.clicks.empty(); }, kWaitMs);
    EXPECT_EQ(view.clicks, (std::vector<std::pair<int, int>>{{10, 15}}));
    // From (70, 70) to (110, 90) in the window. Only the press is recorded, at (50, 40) in the
    // child. It is also a late check on the outside click, which would have come before it in the
    // list.
    ASSERT_TRUE(input.drag(kChild.x + 50, kChild.y + 40, kChild.x + 90, kChild.y + 60).ok);
    loop.runUntil([&] { return view.clicks.size() >= 2; }, kWaitMs);
    EXPECT_EQ(view.clicks, (std::vector<std::pair<int, int>>{{10, 15}, {50, 40}}));

    ASSERT_TRUE(input.click(kChild.x + 5, kChild.y + 5).ok); // aims the keys
    // The capital letter and the exclamation mark need Shift on a usual layout, so this also
    // covers modifiers. The click just before added a third entry to clicks, which is not compared
    // again.
    ASSERT_TRUE(input.typeText("Hi!").ok);
    loop.runUntil([&] { return view.typed.size() >= 3; }, kWaitMs);
    EXPECT_EQ(view.typed, "Hi!");
    window.detach();
}

TEST_F(EditorWindowTest, RefusedAttachLeavesTheViewWithoutFrame)
{
    // Each case refuses at another stage: when asked about the platform type, or in attached()
    // itself. The reason is a part of the text that the failed attach has to report.
    struct Case
    {
        const char* name;
        bool supportsX11;
        v::tresult attachResult;
        const char* reason;
    };
    const Case cases[] = {
        {"no X11 embedding", false, v::kResultOk, "X11EmbedWindowID"},
        {"attached refuses", true, v::kResultFalse, "kResultFalse"},
    };
    EventLoop loop;
    EditorWindow window(loop, options());
    ASSERT_TRUE(window.ok()) << window.reason();
    // Both cases use the same window, so the second also shows that a refusal leaves it able to
    // take another view.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeView view(server->display());
        view.supportsX11 = c.supportsX11;
        view.attachResult = c.attachResult;
        const vst3host::Outcome attached = window.attach(&view);
        EXPECT_FALSE(attached.ok);
        EXPECT_NE(attached.reason.find(c.reason), std::string::npos) << attached.reason;
        EXPECT_EQ(view.frame, nullptr);
        EXPECT_EQ(view.refs, 1);
        EXPECT_EQ(window.attachedView(), nullptr);
    }
}

TEST_F(EditorWindowTest, XErrorsAreRecordedAndTheWindowGoesOn)
{
    EventLoop loop;
    EditorWindow window(loop, options());
    ASSERT_TRUE(window.ok()) << window.reason();
    XMapWindow(window.display(), 0x7FFFFF1); // no such window
    // XMapWindow only queues a request and reports nothing. The round trip makes the server handle
    // it and brings the error back before the list is read. Xlib's default handler would end the
    // process at this point.
    XSync(window.display(), False);
    const auto errors = window.takeXErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("BadWindow"), std::string::npos) << errors[0];
    RgbImage image;
    EXPECT_TRUE(window.capture(image).ok);
    EXPECT_EQ(vst3host::fractionOf(image, image.bounds(), kBackground), 1.0);
}

// The editor opens no top-level window of its own; a window that does is seen.
TEST_F(EditorWindowTest, TopLevelWindowsAreListed)
{
    EventLoop loop;
    EditorWindow window(loop, options());
    ASSERT_TRUE(window.ok()) << window.reason();
    FakeView view(server->display());
    ASSERT_TRUE(window.attach(&view).ok);
    ASSERT_TRUE(childDrawn(window, loop));
    // The view's child is mapped too but has the editor window as its parent, not the root, so it
    // must not be listed.
    EXPECT_EQ(vst3host::mappedTopLevelWindows(window.display()),
              (std::vector<Window>{window.xid()}));

    Display* other = XOpenDisplay(server->display().c_str());
    ASSERT_NE(other, nullptr);
    const Window stray =
        XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(other, stray);
    // The window is made on one connection and listed over another. Waiting for the server here
    // makes sure the mapping has been handled before the question is asked.
    XSync(other, False);
    const auto listed = vst3host::mappedTopLevelWindows(window.display());
    EXPECT_EQ(listed, (std::vector<Window>{window.xid(), stray}));
    XCloseDisplay(other);
    window.detach();
}

// The client's side of XEmbed: its own connection, its _XEMBED_INFO, the messages it got.
class XEmbedClient
{
public:
    explicit XEmbedClient(const std::string& display) : connection(XOpenDisplay(display.c_str()))
    {
        xembed = XInternAtom(connection, "_XEMBED", False);
        info = XInternAtom(connection, "_XEMBED_INFO", False);
    }
    ~XEmbedClient() { XCloseDisplay(connection); }
    XEmbedClient(const XEmbedClient&) = delete;
    XEmbedClient& operator=(const XEmbedClient&) = delete;

    void create(Window parent)
    {
        window = XCreateSimpleWindow(connection, parent, 0, 0, 40, 40, 0, 0,
                                     pixelOf(connection, Rgb::hex(0x3050E0)));
        // Makes the window exist on the server before its id is used from another connection.
        XSync(connection, False);
    }
    void setInfo(unsigned long flags)
    {
        // Format 32 data is passed to Xlib as an array of long, even where a long has 64 bits, so
        // an array of 32-bit integers would be misread. The first value is the protocol version,
        // the second holds the flags.
        const long values[2] = {0, static_cast<long>(flags)};
        XChangeProperty(connection, window, info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 2);
        XSync(connection, False);
    }
    // The XEmbed messages (l[1]) that arrived, with their data1 (l[3]).
    std::vector<std::pair<long, long>> messages()
    {
        // Newly arrived messages are added to those seen before and the whole history is returned,
        // so a later call repeats the earlier entries.
        while (XPending(connection) > 0)
        {
            XEvent event;
            XNextEvent(connection, &event);
            if (event.type == ClientMessage && event.xclient.message_type == xembed)
                received.emplace_back(event.xclient.data.l[1], event.xclient.data.l[3]);
        }
        return received;
    }
    int mapState() const { return attributesOf(connection, window).map_state; }

    Display* connection;
    Window window = 0;

private:
    Atom xembed;
    Atom info;
    std::vector<std::pair<long, long>> received;
};

class XEmbedSocketTest : public EditorWindowTest, public ::testing::WithParamInterface<bool>
{
};

// The client is created in the socket or reparented into it; its own map request is not
// granted until its info says XEMBED_MAPPED, and the socket follows the flag both ways.
TEST_P(XEmbedSocketTest, ClientIsEmbeddedAndMappedAsItsInfoSays)
{
    const bool reparented = GetParam();
    using vst3host::XEmbedSocket;
    EventLoop loop;
    auto chosen = options(EditorWindow::Mode::XEmbedSocket);
    // Unlike the client's own 40 by 40, so the size checked further down can only come from the
    // socket.
    chosen.width = 320;
    chosen.height = 200;
    EditorWindow window(loop, chosen);
    ASSERT_TRUE(window.ok()) << window.reason();
    XEmbedClient client(server->display());
    ASSERT_NE(client.connection, nullptr);
    if (reparented)
    {
        client.create(DefaultRootWindow(client.connection));
        // The info is in place before the client moves into the socket. In the other branch the
        // window appears in the socket first and gets its info afterwards, so the socket has to
        // manage with either order.
        client.setInfo(0);
        XReparentWindow(client.connection, client.window, window.xid(), 0, 0);
        XSync(client.connection, False);
    }
    else
    {
        client.create(window.xid());
        client.setInfo(0);
    }
    ASSERT_TRUE(loop.runUntil([&] { return window.embeddedClient() == client.window; }, kWaitMs));
    XMapWindow(client.connection, client.window);
    XSync(client.connection, False);
    // Gives the socket time to act on the map request. Without it the check for an unmapped client
    // could pass merely because nothing had been handled yet.
    loop.runFor(200);
    EXPECT_EQ(client.mapState(), IsUnmapped);
    const auto notified = client.messages();
    ASSERT_FALSE(notified.empty());
    EXPECT_EQ(notified[0],
              std::make_pair(XEmbedSocket::kEmbeddedNotify, static_cast<long>(window.xid())));

    client.setInfo(XEmbedSocket::kMapped);
    ASSERT_TRUE(loop.runUntil([&] { return window.embeddedClientMapped(); }, kWaitMs));
    const XWindowAttributes attributes = attributesOf(client.connection, client.window);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 200);
    std::vector<long> kinds;
    for (const auto& [message, data] : client.messages())
        kinds.push_back(message);
    // messages() returns everything since the start, so the notice from the embedding comes first
    // again. Activation and focus must follow exactly once each, and in this order.
    EXPECT_EQ(kinds, (std::vector<long>{XEmbedSocket::kEmbeddedNotify,
                                        XEmbedSocket::kWindowActivate, XEmbedSocket::kFocusIn}));
    RgbImage image;
    ASSERT_TRUE(window.capture(image).ok);
    EXPECT_EQ(vst3host::fractionOf(image, image.bounds(), Rgb::hex(0x3050E0)), 1.0);

    // Clearing the flag has to unmap the client again without ending the embedding from the
    // client's side, as its window still exists and stays in the socket.
    client.setInfo(0);
    EXPECT_TRUE(loop.runUntil([&] { return !window.embeddedClientMapped(); }, kWaitMs));
    EXPECT_EQ(client.mapState(), IsUnmapped);
}

// Runs the test once with false, where the client is created inside the socket, and once with
// true, where it starts on the root window. The lambda turns the value into a readable test name.
INSTANTIATE_TEST_SUITE_P(CreatedOrReparented, XEmbedSocketTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Reparented" : "Created"; });

} // namespace
