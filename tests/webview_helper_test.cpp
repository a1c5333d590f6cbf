// The editor's web view helper process, run for real: a private X server, a plain X window as
// the host's parent window, pages from a loopback HTTP server and the protocol on a socket pair.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "XvfbServer.h"
#include "webview/WebViewHelperProtocol.h"

// Xlib's macros (None, Bool, Status...) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// POSIX leaves it to the program to declare this variable. Spawn copies the test's own environment
// from it for the helper, replacing just DISPLAY.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace
{

// Both colours are 0xRRGGBB values as read back from a 24-bit X image. They must differ, since the
// first test tells "parent still visible" from "page painted" by counting pixels of each.
constexpr unsigned long kParentFill = 0xC00000; // what the host's window shows without us
// Has to stay equal to the background in kPageStyle: rgb(0,128,255) is 0x00, 0x80, 0xFF. Changing
// one without the other makes the pixel checks wait out their whole limit and fail.
constexpr unsigned long kPageColour = 0x0080FF; // the pages' background

// The web engine starts two processes of its own; on a busy machine that takes a while. The
// limits only keep a helper that never answers from hanging the test, so a loaded machine
// never reaches them; waits for something that must not come use short limits of their own.
constexpr auto kStartLimit = 120s;
// A wait that succeeds returns as soon as the matching message is read, so a generous limit costs
// time only when something is wrong.
constexpr auto kReplyLimit = 60s;

// Without margin:0 the body would keep the browser's default margin and shift content that the
// click tests address by fixed page coordinates.
const std::string kPageStyle = "<style>html,body{margin:0;background:rgb(0,128,255)}</style>";

std::string page(const std::string& body)
{
    return "<!doctype html><html><head>" + kPageStyle + "</head><body>" + body + "</body></html>\n";
}

std::string helperExecutable()
{
    // The helper is taken from the build tree and not looked up in PATH, because posix_spawn needs
    // a path here. Its file name comes from the protocol header shared with the plug-in.
    return std::string(ZORVANE_BINARY_DIR) + "/module/" + iplug::webview_helper::kHelperExecutable;
}

// A loopback HTTP server on a port the system picks.
class PageServer
{
public:
    // Serves the files below folder. The folder has to exist already, because set_mount_point
    // refuses a path that is not a directory. This form does not touch the requests counter.
    explicit PageServer(const fs::path& folder)
    {
        mServer.set_mount_point("/", folder.string());
        start();
    }
    // Answers any GET with the same page and counts it. That makes it a trap: a test can show that
    // nothing ever contacted this server by finding the counter still at 0.
    explicit PageServer(const std::string& everyPage)
    {
        mServer.Get(".*",
                    [this, everyPage](const httplib::Request&, httplib::Response& response)
                    {
                        ++requests;
                        response.set_content(everyPage, "text/html");
                    });
        start();
    }
    // stop() makes listen_after_bind return in the thread, so it must come before join, which
    // would otherwise wait forever. Joining here also keeps the thread from using mServer after it
    // is destroyed.
    ~PageServer()
    {
        mServer.stop();
        if (mThread.joinable())
            mThread.join();
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(mPort) + path;
    }

    // Atomic because the handler increments it on the server's threads while the test reads it on
    // its own.
    std::atomic<int> requests{0};

private:
    // Binding happens on the calling thread and only the accept loop moves to mThread. The port is
    // therefore known when the constructor returns, and url() can be used at once.
    void start()
    {
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
    }

    httplib::Server mServer;
    int mPort = -1;
    std::thread mThread;
};

// One helper process and the plug-in's end of its socket.
class HelperProcess
{
public:
    // Creates a connected socket pair, keeps one end and hands the other to the helper as
    // descriptor 3, which the "--socket 3" argument names. On failure mPid or mSocket stays -1,
    // which Started() reports; the constructor itself doesn't throw for it.
    HelperProcess(const std::string& display, unsigned long parent, int width, int height,
                  double scale = 1.0)
    {
        int ends[2];
        // SOCK_CLOEXEC keeps both original descriptors out of the helper. It gets just the
        // duplicate that Spawn makes, since dup2 does not carry the close-on-exec flag over. Were
        // the plug-in's end inherited too, the helper would hold its own peer open and not see the
        // connection close.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        mSocket = ends[0];
        const std::vector<std::string> args = {helperExecutable(),
                                               "--socket",
                                               "3",
                                               "--parent",
                                               std::to_string(parent),
                                               "--width",
                                               std::to_string(width),
                                               "--height",
                                               std::to_string(height),
                                               "--scale",
                                               std::to_string(scale)};
        mPid = Spawn(args, display, ends[1]);
        // The test must drop its copy of the helper's end. Otherwise the socket would stay open
        // after the helper exits, recv would not report the end, and waits would run to their full
        // limit.
        close(ends[1]);
    }
    // Closing the socket is the normal request to end, so it goes first and the helper gets five
    // seconds to act on it. A process still running then is killed and reaped, so no test leaves a
    // helper or a zombie behind. A helper that was already reaped has mPid at -1 and is skipped.
    ~HelperProcess()
    {
        CloseSocket();
        if (mPid > 0 && !ExitStatusWithin(5s))
        {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }

    // Starts the helper with socketEnd as its descriptor 3 and stderr into stderrFd (when
    // not -1).
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& display,
                       int socketEnd, int stderrFd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (socketEnd >= 0)
            posix_spawn_file_actions_adddup2(&actions, socketEnd, 3);
        if (stderrFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
        // The private server's DISPLAY goes in first and an inherited one is filtered out below.
        // With two entries of the same name, which one the helper sees would depend on its lookup.
        std::vector<std::string> env = {"DISPLAY=" + display};
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
                env.emplace_back(*entry);
        // These arrays hold pointers into args and env, so both must be complete before the
        // pointers are taken: a later emplace_back could move the strings and leave the pointers
        // dangling. The closing nullptr marks the end of each array for posix_spawn.
        std::vector<char*> argv, envp;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (const auto& entry : env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    bool Started() const { return mPid > 0 && mSocket >= 0; }

    // One message is one line. dump() escapes line breaks inside strings, so the added newline is
    // the only raw one. It throws on text that is not valid UTF-8, which is why tests of bad input
    // use SendRaw.
    void Send(const json& message) { SendRaw(message.dump() + "\n"); }
    // Whatever bytes the plug-in might write; false once the helper stopped reading.
    bool SendRaw(const std::string& bytes)
    {
        size_t sent = 0;
        while (mSocket >= 0 && sent < bytes.size())
        {
            // send may take just part of a large buffer, hence the loop over the rest.
            // MSG_NOSIGNAL turns a write to a helper that has gone into an error return; without
            // it SIGPIPE would end the whole test program.
            const ssize_t put =
                send(mSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            sent += static_cast<size_t>(put);
        }
        return mSocket >= 0;
    }

    // The first message from index from on that matches, reading until limit has passed.
    std::optional<json> WaitFor(const std::function<bool(const json&)>& match,
                                std::chrono::milliseconds limit = kReplyLimit, size_t from = 0)
    {
        // The deadline covers the whole call, not each message. It is consulted only when more
        // input is needed, so messages already received are searched even with a limit of 1ms.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (size_t i = from;; ++i)
        {
            while (i >= messages.size())
                if (!ReadSome(deadline))
                    return std::nullopt;
            // Returns a copy, because later reads append to messages and may move its elements.
            // The match stays in the list: the same search from index 0 finds it again, so callers
            // that want a newer one pass messages.size() from before as from.
            if (match(messages[i]))
                return messages[i];
        }
    }
    // Searches from the first message of the session, so it also finds one that arrived during an
    // earlier wait.
    std::optional<json> WaitForType(const std::string& type,
                                    std::chrono::milliseconds limit = kReplyLimit)
    {
        return WaitFor([&](const json& m) { return m.value("type", "") == type; }, limit);
    }
    // The posted object of the first "message" whose command is command.
    std::optional<json> WaitForPosted(const std::string& command,
                                      std::chrono::milliseconds limit = kReplyLimit)
    {
        // posted() gives an empty object for other kinds of message, whose command then reads as
        // "", so log lines and replies are passed over without a separate check.
        auto found = WaitFor(
            [&](const json& m) { return posted(m).value("command", "") == command; }, limit);
        return found ? std::optional<json>(posted(*found)) : std::nullopt;
    }
    // True once a log message contains part. Passing from restricts the search to lines logged
    // after a known point.
    bool Logged(const std::string& part, std::chrono::milliseconds limit = kReplyLimit,
                size_t from = 0)
    {
        return WaitFor(
                   [&](const json& m) {
                       return m.value("type", "") == "log" &&
                              m.value("text", "").find(part) != std::string::npos;
                   },
                   limit, from)
            .has_value();
    }

    // May be called repeatedly. Setting mSocket to -1 makes later sends and reads give up at once,
    // while messages already received stay available.
    void CloseSocket()
    {
        if (mSocket >= 0)
            close(mSocket);
        mSocket = -1;
    }
    // The raw wait status once the process has ended within limit.
    std::optional<int> ExitStatusWithin(std::chrono::milliseconds limit)
    {
        // Polls with WNOHANG, since waitpid has no timeout. Once the process is reaped mPid
        // becomes -1, so its number, which the system may reuse, is not signalled or waited for
        // again. The result is empty both on timeout and when the status was already collected.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (mPid > 0)
        {
            int status = 0;
            if (waitpid(mPid, &status, WNOHANG) == mPid)
            {
                mPid = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // The object a "message" carries from the page; empty for other messages.
    static json posted(const json& message)
    {
        // The page's object travels as text inside the message, so it is parsed a second time:
        // {"type":"message","json":"{\"command\":\"x\"}"} yields {"command":"x"}. The false
        // argument makes the parser return a discarded value instead of throwing, and that counts
        // as empty too.
        if (message.value("type", "") != "message" || !message["json"].is_string())
            return json::object();
        auto object = json::parse(message["json"].get<std::string>(), nullptr, false);
        return object.is_object() ? object : json::object();
    }

    // Everything received, in order of arrival. Nothing is removed, so an index taken with size()
    // stays a valid mark for later searches.
    std::vector<json> messages;

private:
    // Reads until at least one complete line has been added to messages. False means the deadline
    // passed, the socket is closed, or the helper closed its end.
    bool ReadSome(std::chrono::steady_clock::time_point deadline)
    {
        while (mSocket >= 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{mSocket, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the remaining time is
            // worked out afresh and ends the loop when it has run out.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[65536];
            const ssize_t got = recv(mSocket, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            // A read can end anywhere in a line, so bytes collect in mInput and only finished
            // lines are cut off. Given "A\nB\nC", A and B become messages and C waits for the next
            // read.
            mInput.append(buffer, static_cast<size_t>(got));
            bool any = false;
            for (size_t end; (end = mInput.find('\n')) != std::string::npos;)
            {
                auto message = json::parse(mInput.substr(0, end), nullptr, false);
                // A line that is no protocol message fails the running test without stopping it,
                // so every test also checks the helper's output format.
                EXPECT_TRUE(message.is_object() && message.contains("type"))
                    << "not a protocol line: " << mInput.substr(0, end);
                messages.push_back(std::move(message));
                mInput.erase(0, end + 1);
                any = true;
            }
            // A long message can take several reads to arrive. Returning before a line is complete
            // would make the caller loop without anything new to look at.
            if (any)
                return true;
        }
        return false;
    }

    pid_t mPid = -1;
    int mSocket = -1;
    std::string mInput;
};

// Xlib's default handler prints the error and exits the process. Returning from this one lets the
// failed call report through its result instead.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // windows of the helper may go away while the test looks at them
}

// The X server, the page servers and the page folder are shared by the whole suite because they
// are slow to set up and hold no state of a single test. Each test opens its own X connection and
// starts its own helpers.
class WebViewHelperTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Leaves the shared objects null. SetUp makes the same check and skips the test before
        // using them.
        if (!vst3host::XvfbServer::Installed())
            return;
        sXvfb = std::make_unique<vst3host::XvfbServer>();
        // Must exist before the pages are written, since its port is part of the links in them. If
        // its page were ever shown, the script would post "intruder", a second sign beside the
        // request counter.
        sIntruder = std::make_unique<PageServer>(
            page("<script>IPlugSendMsg({command: 'intruder'});</script>"));
        // The process id keeps test programs running at the same time from sharing, or deleting,
        // each other's folder.
        sFolder =
            fs::temp_directory_path() / ("zorvane_webview_helper_" + std::to_string(getpid()));
        fs::create_directories(sFolder);
        const std::string elsewhere = sIntruder->url("/elsewhere.html");
        // Pages report through IPlugSendMsg, most of them waiting for an event first. The tall div
        // in index.html gives the document something to scroll, and the absolute positions in
        // menu.html and typing.html are what the click tests aim at.
        const std::map<std::string, std::string> pages = {
            {"index.html", "<script>window.addEventListener('load', function () {"
                           " IPlugSendMsg({command: 'x', obj: '{}'}); });</script>"
                           "<div style='height: 4000px'></div>"},
            {"leave.html", "<script>window.addEventListener('load', function () {"
                           " location.href = '" +
                               elsewhere + "'; });</script>"},
            {"frame.html", "<iframe src='" + elsewhere + "'></iframe>"},
            {"download.html", "<script>window.addEventListener('load', function () {"
                              " location.href = '/data.bin'; });</script>"},
            {"menu.html", "<a href='/index.html' style='position: absolute; left: 20px;"
                          " top: 100px'>a link</a>"
                          "<input style='position: absolute; left: 20px; top: 20px;"
                          " width: 200px; height: 30px'>"},
            {"typing.html", "<input id='field' style='position: absolute; left: 20px; top: 20px;"
                            " width: 200px; height: 30px'>"
                            "<script>var field = document.getElementById('field');"
                            "function focusNow() { IPlugSendMsg({command: 'focus',"
                            " field: document.activeElement === field,"
                            " window: document.hasFocus()}); }"
                            "field.addEventListener('focus', focusNow);"
                            "window.addEventListener('focus', focusNow);"
                            "field.addEventListener('input', function () {"
                            " IPlugSendMsg({command: 'typed', value: field.value,"
                            " focused: document.hasFocus()}); });"
                            "</script>"},
        };
        for (const auto& [name, body] : pages)
            std::ofstream(sFolder / name) << page(body);
        std::ofstream(sFolder / "data.bin") << std::string(64, '\x01');
        sPages = std::make_unique<PageServer>(sFolder);
    }
    static void TearDownTestSuite()
    {
        // The servers stop before the folder they serve from is deleted. sFolder is empty when the
        // suite was skipped, and then there is nothing to remove.
        sPages.reset();
        sIntruder.reset();
        sXvfb.reset();
        if (!sFolder.empty())
            fs::remove_all(sFolder);
    }

    void SetUp() override
    {
        if (!vst3host::XvfbServer::Installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(sXvfb->ok()) << sXvfb->reason();
        // The handler is global to the process, not tied to one display, so setting it again for
        // each test is harmless.
        XSetErrorHandler(ignoreXErrors);
        mDisplay = XOpenDisplay(sXvfb->display().c_str());
        ASSERT_NE(mDisplay, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when no display was opened.
        if (mDisplay)
            XCloseDisplay(mDisplay);
    }

    // A plain X window as hosts hand out: mapped, filled, no embedder behind it.
    Window CreateParent(int x, int y, int width, int height)
    {
        Window window = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), x, y,
                                            static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, kParentFill);
        XMapWindow(mDisplay, window);
        // Waits until the server has processed the requests. The window id is about to go to
        // another process with its own connection, and the server could otherwise see that process
        // use the id before the window exists.
        XSync(mDisplay, False);
        return window;
    }

    // A failed start is recorded but does not end the test here; the wait for "ready" that follows
    // is what stops it.
    std::unique_ptr<HelperProcess> StartHelper(Window parent, int width, int height,
                                               double scale = 1.0)
    {
        auto helper =
            std::make_unique<HelperProcess>(sXvfb->display(), parent, width, height, scale);
        EXPECT_TRUE(helper->Started());
        return helper;
    }

    // Loads the page and waits for its "loaded".
    static bool Load(HelperProcess& helper, const std::string& path)
    {
        // The message is compared with the full URL, so a "loaded" for another page does not
        // count. The start limit applies because a first load may have to wait for the engine's
        // processes.
        const std::string url = sPages->url(path);
        helper.Send({{"type", "load"}, {"url", url}});
        return helper
            .WaitFor([&](const json& m)
                     { return m.value("type", "") == "loaded" && m["url"] == url; },
                     kStartLimit)
            .has_value();
    }

    // Climbs from window to its parent, one level at a time, until it meets ancestor or the root.
    // The window itself does not count as its own descendant. The depth limit bounds the walk,
    // since the tree can change between queries.
    bool IsDescendant(Window window, Window ancestor)
    {
        for (int depth = 0; depth < 16; ++depth)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(mDisplay, window, &root, &parent, &children, &count))
                return false;
            // Only the parent is of interest, but XQueryTree also allocates the list of children,
            // which the caller has to free.
            if (children)
                XFree(children);
            if (parent == ancestor)
                return true;
            if (parent == root || parent == 0)
                return false;
            window = parent;
        }
        return false;
    }

    // How many pixels of each colour the server holds for window (its children included).
    std::map<unsigned long, int> ColoursIn(Window window, int width, int height)
    {
        std::map<unsigned long, int> colours;
        // XGetImage fails when the window is not viewable or the area lies outside the screen. The
        // empty map then holds no page pixels, so callers that require them keep waiting or fail.
        XImage* image = XGetImage(mDisplay, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return colours;
        // The mask drops whatever a 32-bit pixel carries above its 24 colour bits, so the keys can
        // be compared with the constants.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ++colours[XGetPixel(image, x, y) & 0xFFFFFF];
        XDestroyImage(image);
        return colours;
    }
    // Coordinates are relative to window. Failure gives 0, which is also black, but neither test
    // colour is black, so it can't be taken for a match.
    unsigned long PixelAt(Window window, int x, int y)
    {
        XImage* image = XGetImage(mDisplay, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    // The position is in screen coordinates, so callers add the parent window's origin. The last
    // XTest argument is a delay in milliseconds, not a time stamp; CurrentTime is 0 and means no
    // delay.
    void Click(int x, int y, unsigned button)
    {
        XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), x, y, CurrentTime);
        XTestFakeButtonEvent(mDisplay, button, True, CurrentTime);
        XTestFakeButtonEvent(mDisplay, button, False, CurrentTime);
        XSync(mDisplay, False);
    }
    // The server delivers the key to whichever window has the input focus, so the target must be
    // focused first. The key code is looked up because XTest simulates physical keys, not symbols.
    void PressKey(KeySym key)
    {
        const KeyCode code = XKeysymToKeycode(mDisplay, key);
        XTestFakeKeyEvent(mDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(mDisplay, code, False, CurrentTime);
        XSync(mDisplay, False);
    }

    // Shown windows that no window manager would handle: menus and other pop-ups.
    std::vector<Window> ShownPopups()
    {
        // Only direct children of the root are examined. The override_redirect flag is what tells
        // window managers to leave a window alone; ordinary parents made by CreateParent don't
        // have it and are not counted.
        std::vector<Window> popups;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(mDisplay, DefaultRootWindow(mDisplay), &root, &parent, &children, &count))
            return popups;
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(mDisplay, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.override_redirect)
                popups.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return popups;
    }

    static inline std::unique_ptr<vst3host::XvfbServer> sXvfb;
    static inline std::unique_ptr<PageServer> sPages;
    static inline std::unique_ptr<PageServer> sIntruder;
    static inline fs::path sFolder;
    Display* mDisplay = nullptr;
};

TEST_F(WebViewHelperTest, ShowsThePageInsideTheParentAndCarriesItsMessages)
{
    constexpr int width = 320, height = 240;
    const Window parent = CreateParent(40, 40, width, height);
    auto helper = StartHelper(parent, width, height);

    const auto ready = helper->WaitForType("ready", kStartLimit);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(IsDescendant((*ready)["window"].get<Window>(), parent));
    EXPECT_GT((*ready)["pid"].get<int>(), 0);

    ASSERT_TRUE(Load(*helper, "/index.html"));
    const auto onLoad = helper->WaitForPosted("x");
    ASSERT_TRUE(onLoad);
    // Comparing the whole object shows that nothing was added to or dropped from what the page
    // sent.
    EXPECT_EQ(*onLoad, json({{"command", "x"}, {"obj", "{}"}}));

    // The product is computed by the page, so 42 can only come back if the script really ran
    // there.
    helper->Send({{"type", "eval"}, {"script", "IPlugSendMsg({command: 'echo', value: 6 * 7})"}});
    const auto echo = helper->WaitForPosted("echo");
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["value"], 42);

    helper->Send({{"type", "ping"}, {"id", 7}});
    EXPECT_TRUE(helper->WaitFor([](const json& m)
                                { return m.value("type", "") == "pong" && m["id"] == 7; }));

    // The page covers the whole parent: none of its fill shows, and the middle has the
    // page's colour.
    std::map<unsigned long, int> colours;
    // Painting happens some time after "loaded", so the picture is sampled repeatedly. The area is
    // 320 x 240 = 76800 pixels and more than 38400 must have the page's colour, which leaves room
    // for things such as a scroll bar.
    const auto deadline = std::chrono::steady_clock::now() + kReplyLimit;
    do
    {
        colours = ColoursIn(parent, width, height);
        if (!colours.count(kParentFill) && colours[kPageColour] > width * height / 2)
            break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    // Uses count() and not operator[], which would insert an entry of 0 and make the colour look
    // present.
    EXPECT_EQ(colours.count(kParentFill), 0u) << colours[kParentFill] << " pixels of the fill";
    EXPECT_GT(colours[kPageColour], width * height / 2);
    EXPECT_EQ(PixelAt(parent, width / 2, height / 2), kPageColour);
}

TEST_F(WebViewHelperTest, RefusesToLeaveThePagesOrigin)
{
    const Window parent = CreateParent(40, 40, 320, 240);
    auto helper = StartHelper(parent, 320, 240);
    ASSERT_TRUE(helper->WaitForType("ready", kStartLimit));

    struct Case
    {
        const char* what;
        std::string page;
        std::string refused; // the URL the log names
    };
    const std::vector<Case> cases = {
        {"the page itself", "/leave.html", sIntruder->url("/elsewhere.html")},
        {"a frame in it", "/frame.html", sIntruder->url("/elsewhere.html")},
        {"a download", "/download.html", sPages->url("/data.bin")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Marks where this case begins. The first two cases expect the same URL in the log, so a
        // search from the start would let the first one's line satisfy the second.
        const size_t mark = helper->messages.size();
        ASSERT_TRUE(Load(*helper, c.page));
        EXPECT_TRUE(helper->Logged(c.refused, kReplyLimit, mark));
        // The page is still there and still allowed to post.
        helper->Send({{"type", "eval"},
                      {"script", "IPlugSendMsg({command: 'still', at: location.pathname})"}});
        // The script reports location.pathname, so a reply naming c.page shows that the same
        // document is still loaded and was not replaced by the refused target.
        const auto still = helper->WaitFor(
            [&](const json& m)
            {
                return m.value("type", "") == "message" &&
                       m["json"].get<std::string>().find(c.page) != std::string::npos;
            },
            kReplyLimit, mark);
        EXPECT_TRUE(still);
    }
    // These messages must not come. The earlier waits have already read past the point where they
    // would be expected, so short limits suffice. A refused navigation must not be reported as a
    // failed load either.
    EXPECT_FALSE(helper->WaitForPosted("intruder", 200ms));
    EXPECT_FALSE(helper->WaitForType("loadFailed", 1ms));
    EXPECT_EQ(sIntruder->requests.load(), 0);

    // The plug-in itself cannot move the view to another origin either.
    const std::string other = sIntruder->url("/elsewhere.html");
    helper->Send({{"type", "load"}, {"url", other}});
    EXPECT_TRUE(helper->WaitFor(
        [&](const json& m) { return m.value("type", "") == "loadFailed" && m["url"] == other; }));
    EXPECT_EQ(sIntruder->requests.load(), 0);
}

TEST_F(WebViewHelperTest, FollowsSizeAndScrollRequests)
{
    // Larger than the 600 x 400 device pixels the plug is asked to take below.
    const Window parent = CreateParent(40, 40, 800, 600);
    auto helper = StartHelper(parent, 200, 150);
    const auto ready = helper->WaitForType("ready", kStartLimit);
    ASSERT_TRUE(ready);
    const Window plug = (*ready)["window"].get<Window>();
    ASSERT_TRUE(Load(*helper, "/index.html"));

    // Twice the device pixels, the same CSS pixels for the page.
    helper->Send({{"type", "size"}, {"width", 300}, {"height", 200}, {"scale", 2.0}});
    XWindowAttributes attributes{};
    const auto deadline = std::chrono::steady_clock::now() + kReplyLimit;
    // The resize is carried out by another process, so the window is polled until both sides
    // match: 300 x 2.0 = 600 and 200 x 2.0 = 400. If the window disappears the query returns 0 and
    // the loop ends.
    while (XGetWindowAttributes(mDisplay, plug, &attributes) &&
           (attributes.width != 600 || attributes.height != 400) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(attributes.width, 600);
    EXPECT_EQ(attributes.height, 400);
    // The position is relative to the parent, so 0,0 means the view still sits in the parent's top
    // left corner after growing.
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    helper->Send({{"type", "eval"},
                  {"script", "IPlugSendMsg({command: 'viewport', width: innerWidth,"
                             " height: innerHeight})"}});
    const auto viewport = helper->WaitForPosted("viewport");
    ASSERT_TRUE(viewport);
    // 600 device pixels at scale 2 are 300 CSS pixels. If the scale were ignored, the page would
    // see 600 here.
    EXPECT_EQ((*viewport)["width"], 300);
    EXPECT_EQ((*viewport)["height"], 200);

    const std::vector<std::pair<bool, std::string>> scrollCases = {{false, "hidden"},
                                                                   {true, "visible"}};
    for (const auto& [enable, overflow] : scrollCases)
    {
        SCOPED_TRACE(overflow);
        helper->Send({{"type", "scroll"}, {"enable", enable}});
        // Each case gets its own command name, because WaitForPosted searches from the first
        // message and would otherwise return the previous case's answer.
        const std::string command = "overflow-" + overflow;
        helper->Send(
            {{"type", "eval"},
             {"script", "IPlugSendMsg({command: '" + command +
                            "',"
                            " value: getComputedStyle(document.documentElement).overflowY})"}});
        const auto reported = helper->WaitForPosted(command);
        ASSERT_TRUE(reported);
        EXPECT_EQ((*reported)["value"], overflow);
    }
}

TEST_F(WebViewHelperTest, TypedKeysReachAnInputInThePage)
{
    constexpr int left = 40, top = 40;
    const Window parent = CreateParent(left, top, 320, 240);
    // The host's focus is elsewhere, as when its own window had it before the click.
    const Window elsewhere = CreateParent(500, 400, 50, 50);
    // Makes the click responsible for bringing the focus to the view. The window at 500,400 lies
    // clear of the parent, which covers 40 to 360 across and 40 to 280 down.
    XSetInputFocus(mDisplay, elsewhere, RevertToPointerRoot, CurrentTime);
    XSync(mDisplay, False);
    auto helper = StartHelper(parent, 320, 240);
    ASSERT_TRUE(helper->WaitForType("ready", kStartLimit));
    ASSERT_TRUE(Load(*helper, "/typing.html"));

    // A click into the field (at 20,20 + 200x30 in the page), then "abc".
    XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), left + 60, top + 35, CurrentTime);
    XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
    XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
    XSync(mDisplay, False);
    // Keys sent before the click has focused the field and its window would go elsewhere.
    ASSERT_TRUE(helper->WaitFor(
        [](const json& m)
        {
            // The field and the window can gain focus in either order, and each event reports the
            // state of both. Only the later report has both true, so earlier ones are passed over.
            const json focus = HelperProcess::posted(m);
            return focus.value("command", "") == "focus" && focus.value("field", false) &&
                   focus.value("window", false);
        }))
        << "the click did not focus the field";
    for (KeySym key : {XK_a, XK_b, XK_c})
    {
        const KeyCode code = XKeysymToKeycode(mDisplay, key);
        XTestFakeKeyEvent(mDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(mDisplay, code, False, CurrentTime);
        XSync(mDisplay, False);
        std::this_thread::sleep_for(20ms);
    }
    // The page reports after every change: "a", then "ab", then "abc". The quotes in the search
    // make it match the complete value only.
    const auto typed = helper->WaitFor(
        [](const json& m)
        {
            return m.value("type", "") == "message" &&
                   m["json"].get<std::string>().find("\"abc\"") != std::string::npos;
        });
    ASSERT_TRUE(typed) << "the page's input did not get the keys";
    // GTK took the plug for the active, focused window, so the page did too.
    EXPECT_EQ(json::parse((*typed)["json"].get<std::string>())["focused"], true);
}

TEST_F(WebViewHelperTest, ContextMenuHoldsOnlyEditingItems)
{
    constexpr int left = 40, top = 40;
    const Window parent = CreateParent(left, top, 320, 240);
    auto helper = StartHelper(parent, 320, 240);
    ASSERT_TRUE(helper->WaitForType("ready", kStartLimit));
    ASSERT_TRUE(Load(*helper, "/menu.html"));

    struct Case
    {
        const char* what;
        int x, y;       // in the page
        bool menuShown; // a field has cut, copy and paste; the page and links have nothing
    };
    const std::vector<Case> cases = {
        {"the page", 200, 200, false},
        {"a link", 30, 105, false},
        {"a text field", 60, 35, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = ShownPopups();
        // Button 3 is the right mouse button, which asks for the context menu.
        Click(left + c.x, top + c.y, 3);
        bool shown = false;
        // When a menu is expected the loop ends as soon as one appears. When none is expected it
        // has to watch for the full second, because absence can only be shown by waiting.
        for (auto deadline = std::chrono::steady_clock::now() + (c.menuShown ? kReplyLimit : 1s);
             !shown && std::chrono::steady_clock::now() < deadline;)
        {
            std::this_thread::sleep_for(50ms);
            shown = ShownPopups().size() > before.size();
        }
        EXPECT_EQ(shown, c.menuShown);
        // Closes an open menu, so that it neither grabs the next click nor adds to the next case's
        // count.
        PressKey(XK_Escape);
    }
}

// The web engine's renderer: the one child process of the helper named after it.
pid_t rendererOf(pid_t helper)
{
    for (const auto& entry : fs::directory_iterator("/proc"))
    {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no readable stat file below them and are
        // skipped here.
        if (!std::getline(stat, line))
            continue;
        // A stat line reads "123 (name) S 45 ...". The name can itself contain parentheses or
        // spaces, so it runs from the first opening one to the last closing one. Adding 2 skips ")
        // ", leaving the state and then the parent's id.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // The kernel keeps 15 characters of a process name, so the 16 of "WebKitWebProcess" lose
        // the final s.
        if (parent == helper && name.rfind("WebKitWebProces", 0) == 0)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_F(WebViewHelperTest, PingsGoUnansweredWhileTheRendererIsHungOrGone)
{
    const Window parent = CreateParent(40, 40, 200, 100);
    auto helper = StartHelper(parent, 200, 100);
    const auto ready = helper->WaitForType("ready", kStartLimit);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(Load(*helper, "/index.html"));
    // Matches the id as well as the type, since answers to earlier pings stay in the message list.
    auto pong = [&](int id, std::chrono::milliseconds limit)
    {
        return helper
            ->WaitFor([&](const json& m) { return m.value("type", "") == "pong" && m["id"] == id; },
                      limit)
            .has_value();
    };
    // Shows that pings are answered in the normal state. Without this, the silence expected below
    // would prove nothing.
    helper->Send({{"type", "ping"}, {"id", 1}});
    ASSERT_TRUE(pong(1, kReplyLimit));

    // The endless loop keeps the page's script thread busy, so an answer that has to come from the
    // renderer can't arrive. The helper process itself keeps running.
    helper->Send({{"type", "eval"}, {"script", "for (;;) {}"}});
    helper->Send({{"type", "ping"}, {"id", 2}});
    EXPECT_FALSE(pong(2, 1500ms));

    const pid_t renderer = rendererOf((*ready)["pid"].get<pid_t>());
    // Must stop the test on failure: kill(-1, ...) would signal every process the user is allowed
    // to signal.
    ASSERT_GT(renderer, 0);
    kill(renderer, SIGKILL);
    const auto gone = helper->WaitForType("gone");
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["reason"], "crashed");

    // A new load brings a new renderer.
    ASSERT_TRUE(Load(*helper, "/index.html"));
    helper->Send({{"type", "ping"}, {"id", 3}});
    EXPECT_TRUE(pong(3, kReplyLimit));
    // The ping sent during the hang must stay unanswered. A late pong for id 2 would make the hang
    // look like mere slowness.
    EXPECT_FALSE(pong(2, 1ms));
}

TEST_F(WebViewHelperTest, KeepsWorkingWhileThePlugInIsNotReading)
{
    const Window parent = CreateParent(40, 40, 400, 300);
    auto helper = StartHelper(parent, 200, 100);
    const auto ready = helper->WaitForType("ready", kStartLimit);
    ASSERT_TRUE(ready);
    const Window plug = (*ready)["window"].get<Window>();
    ASSERT_TRUE(Load(*helper, "/index.html"));

    // Far more than the socket holds, while the test reads nothing.
    constexpr int flood = 400;
    helper->Send({{"type", "eval"},
                  {"script", "for (var i = 0; i < " + std::to_string(flood) +
                                 "; ++i) IPlugSendMsg({command: 'flood', i: i,"
                                 " pad: 'x'.repeat(50000)});"}});
    // Gives the page time to fill the socket, so that the size request arrives while the helper's
    // output is blocked.
    std::this_thread::sleep_for(1s);
    helper->Send({{"type", "size"}, {"width", 150}, {"height", 120}, {"scale", 1.0}});
    XWindowAttributes attributes{};
    const auto deadline = std::chrono::steady_clock::now() + kReplyLimit;
    // Progress is watched through the X server, not the socket, because reading a message here
    // would relieve the very blockage being tested.
    while (XGetWindowAttributes(mDisplay, plug, &attributes) &&
           (attributes.width != 150 || attributes.height != 120) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(attributes.width, 150) << "the helper stalled on its output";
    EXPECT_EQ(attributes.height, 120);

    // Nothing was lost meanwhile.
    helper->Send({{"type", "ping"}, {"id", 1}});
    // The ping goes out after the flood was requested and the socket is read in order, so waiting
    // for its pong collects the flood messages sent before it into helper->messages.
    ASSERT_TRUE(helper->WaitForType("pong"));
    std::vector<int> order;
    for (const auto& message : helper->messages)
        if (message.value("type", "") == "message")
        {
            const auto posted = json::parse(message["json"].get<std::string>());
            if (posted.value("command", "") == "flood")
                order.push_back(posted["i"].get<int>());
        }
    // The count together with the index check below rules out messages that were lost, doubled or
    // reordered.
    ASSERT_EQ(order.size(), static_cast<size_t>(flood));
    for (int i = 0; i < flood; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST_F(WebViewHelperTest, EndsWhenTheConnectionOrTheParentGoes)
{
    struct Case
    {
        const char* what;
        // Carries out the event that should make the helper end. It gets both the helper and the
        // parent so that one signature fits the different cases.
        std::function<void(HelperProcess&, Window)> end;
    };
    const std::vector<Case> cases = {
        {"the plug-in closes its end", [](HelperProcess& h, Window) { h.CloseSocket(); }},
        {"the host destroys the parent",
         [this](HelperProcess&, Window parent)
         {
             XDestroyWindow(mDisplay, parent);
             XSync(mDisplay, False);
         }},
        {"the plug-in sends a line too long", [](HelperProcess& h, Window)
         { h.SendRaw(std::string(iplug::webview_helper::kMaxLineBytes + 1, 'x')); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Window parent = CreateParent(40, 40, 200, 100);
        HelperProcess helper(sXvfb->display(), parent, 200, 100);
        ASSERT_TRUE(helper.WaitForType("ready", kStartLimit));
        c.end(helper, parent);
        const auto status = helper.ExitStatusWithin(3s);
        ASSERT_TRUE(status) << "the helper is still running";
        // The helper must exit by itself with status 0. Being killed by a signal, or ending
        // through an X error with another status, counts as a failure.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        // In the second case the window is already gone; the resulting X error is swallowed by
        // ignoreXErrors.
        XDestroyWindow(mDisplay, parent);
    }
}

TEST_F(WebViewHelperTest, SurvivesMalformedRequests)
{
    const Window parent = CreateParent(40, 40, 200, 100);
    auto helper = StartHelper(parent, 200, 100);
    ASSERT_TRUE(helper->WaitForType("ready", kStartLimit));

    // Covers text that isn't JSON, wrong top-level types, missing or mistyped fields, values out
    // of range, invalid UTF-8, very deep nesting and a very long type. The last line has to stay
    // below kMaxLineBytes, since exceeding that ends the helper.
    const std::vector<std::string> lines = {
        "not json",
        "[1, 2]",
        "{}",
        R"({"type": 5})",
        R"({"type": "warp"})",
        R"({"type": "load"})",
        R"({"type": "load", "url": 5})",
        R"({"type": "load", "url": "file:///etc/passwd"})",
        R"({"type": "eval", "script": null})",
        R"({"type": "size", "width": "wide", "height": 100})",
        R"({"type": "size", "width": 1e300, "height": 100, "scale": 1})",
        R"({"type": "size", "width": 200, "height": 100, "scale": 0})",
        R"({"type": "scroll", "enable": "yes"})",
        R"({"type": "ping", "id": "seven"})",
        "{\"type\": \"eval\", \"script\": \"\xff\xfe\"}",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"type\": \"" + std::string(1000000, 'y') + "\"}",
    };
    int id = 0;
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line.substr(0, 60));
        const size_t mark = helper->messages.size();
        helper->SendRaw(line + "\n");
        // The ping that follows each bad line shows that the helper got past it and is still
        // handling requests.
        helper->Send({{"type", "ping"}, {"id", ++id}});
        const auto pong = helper->WaitFor(
            [&](const json& m) { return m.value("type", "") == "pong" && m["id"] == id; },
            kReplyLimit, mark);
        ASSERT_TRUE(pong) << "the helper stopped answering";
        // The report is expected ahead of the pong, which has already been read, so 1ms is enough
        // to search what arrived since mark.
        const bool answered = helper
                                  ->WaitFor(
                                      [](const json& m)
                                      {
                                          const std::string type = m.value("type", "");
                                          return type == "log" || type == "loadFailed";
                                      },
                                      1ms, mark)
                                  .has_value();
        EXPECT_TRUE(answered) << "nothing reported the bad request";
    }

    // Requests split over writes, and several in one write.
    const std::string first = json({{"type", "ping"}, {"id", 100}}).dump() + "\n";
    helper->SendRaw(first.substr(0, 9));
    std::this_thread::sleep_for(50ms);
    helper->SendRaw(first.substr(9) + json({{"type", "ping"}, {"id", 101}}).dump() + "\n" +
                    json({{"type", "ping"}, {"id", 102}}).dump() + "\n");
    for (int expected : {100, 101, 102})
        EXPECT_TRUE(helper->WaitFor(
            [&](const json& m) { return m.value("type", "") == "pong" && m["id"] == expected; }))
            << expected;
}

TEST_F(WebViewHelperTest, RejectsBadArgumentsWithStatusTwo)
{
    // A window that existed once: its id names nothing now.
    const Window gone = CreateParent(0, 0, 10, 10);
    XDestroyWindow(mDisplay, gone);
    XSync(mDisplay, False);
    // The root window is a valid parent that exists on any server, so a case using it can be
    // rejected only for its other arguments.
    const std::string parent = std::to_string(DefaultRootWindow(mDisplay));

    // Apart from the empty list, each case has a single defect, such as a missing option, a
    // descriptor that isn't open, a value out of range, an unknown option or an option without its
    // value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--socket", "3", "--parent", parent, "--width", "100"},
        {"--socket", "three", "--parent", parent, "--width", "100", "--height", "100"},
        {"--socket", "97", "--parent", parent, "--width", "100", "--height", "100"},
        {"--socket", "3", "--parent", "0", "--width", "100", "--height", "100"},
        {"--socket", "3", "--parent", parent, "--width", "0", "--height", "100"},
        {"--socket", "3", "--parent", parent, "--width", "100", "--height", "-5"},
        {"--socket", "3", "--parent", parent, "--width", "100", "--height", "100", "--scale", "0"},
        {"--socket", "3", "--parent", parent, "--width", "100", "--height", "100", "--scale", "x"},
        {"--socket", "3", "--parent", parent, "--width", "100", "--height", "100", "--zoom", "2"},
        {"--socket", "3", "--parent", parent, "--width", "100", "--height"},
        {"--socket", "3", "--parent", std::to_string(gone), "--width", "100", "--height", "100"},
    };
    for (const auto& arguments : cases)
    {
        std::string shown;
        for (const auto& argument : arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);
        int ends[2], errors[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        std::vector<std::string> args = {helperExecutable()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const pid_t pid = HelperProcess::Spawn(args, sXvfb->display(), ends[1], errors[1]);
        // Both copies of the helper's ends must be closed here. While the test held the pipe's
        // write end open, the read loop below would not see the end of the output.
        close(ends[1]);
        close(errors[1]);
        ASSERT_GT(pid, 0);
        std::string text;
        char buffer[4096];
        // Reads until the helper exits and thereby closes the pipe. Doing this before waitpid
        // means a full pipe can't leave the helper blocked while the test waits for it.
        for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(got));
        close(errors[0]);
        close(ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
        // Needed beside the next check: for an empty text find() returns npos, and size() - 1
        // wraps round to that same value, so the comparison alone would pass.
        EXPECT_FALSE(text.empty());
        // The first newline must also be the last character, so the error is exactly one line: for
        // "bad\n" both sides are 3.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    }
}

} // namespace
