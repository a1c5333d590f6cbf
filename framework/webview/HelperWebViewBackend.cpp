/*
 * Shows the editor's page in a separate helper process and talks to it in lines of JSON over that
 * process's socket. Open only records the bounds; Embed supplies the host window and starts the
 * helper, and a URL or scroll setting given earlier is sent then. Commands gather in mOutput and
 * leave through Flush, while Poll reads answers, passes them to the owner and checks start, hang
 * and load times. Nothing here blocks, so progress depends on Poll being called regularly. Fail
 * and Close both drop the helper, but after Close a further Embed does nothing.
 */
#include "HelperWebViewBackend.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "IPlugLog.h"
#include "WebViewHelperProtocol.h"

namespace iplug
{

namespace
{
// Commands the helper has not taken after this much are a helper that stopped reading.
constexpr size_t kMaxUnsentBytes = 64 * 1024 * 1024;

// The limit counts bytes and excludes the dots: with 300, a text of 301 bytes comes back as 303.
std::string excerpt(const std::string& text, size_t limit = 300)
{
    return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

int roundedPixels(float logical, float scale)
{
    // A scale of zero or less counts as 1. The result is at least 1, so 0.3 gives 1 rather than 0,
    // and NaN or infinity also gives 1.
    const float pixels = logical * (scale > 0 ? scale : 1.0f);
    return std::isfinite(pixels) ? std::max(1, static_cast<int>(std::lround(pixels))) : 1;
}
} // namespace

std::string HelperWebViewBackend::DefaultExecutable()
{
    // The address of a function in this module makes dladdr name the file holding this code, which
    // for a plug-in is its shared library and not the host's program. The helper is expected
    // beside that file.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HelperWebViewBackend::DefaultExecutable), &info) == 0 ||
        !info.dli_fname)
        return webview_helper::kHelperExecutable;
    std::error_code error;
    // Symbolic links are resolved first, so a linked module finds the helper beside the real file.
    // If that fails, the path is used as dladdr gave it.
    const auto module = std::filesystem::canonical(info.dli_fname, error);
    const auto directory =
        error ? std::filesystem::path(info.dli_fname).parent_path() : module.parent_path();
    return (directory / webview_helper::kHelperExecutable).string();
}

HelperWebViewBackend::HelperWebViewBackend(IWebView& owner, HelperWebViewSettings settings)
    : mOwner(owner), mSettings(std::move(settings))
{
    if (mSettings.executable.empty())
        mSettings.executable = DefaultExecutable();
}

HelperWebViewBackend::~HelperWebViewBackend()
{
    Close();
}

WebViewBackendFactory HelperWebViewBackend::Factory(HelperWebViewSettings settings)
{
    return [settings = std::move(settings)](IWebView& owner) -> std::unique_ptr<IWebViewBackend>
    { return std::make_unique<HelperWebViewBackend>(owner, settings); };
}

void UseHelperWebViews(HelperWebViewSettings settings)
{
    IWebView::SetBackendFactory(HelperWebViewBackend::Factory(std::move(settings)));
}

void* HelperWebViewBackend::Open(void* /*pParent*/, const WebViewBounds& bounds,
                                 bool /*enableDevTools*/)
{
    // The parent given here is the editor's own container; the host's window comes by Embed.
    mBounds = bounds;
    // Just a non-null handle for the caller; no process or window exists yet.
    return this;
}

void HelperWebViewBackend::Embed(void* parentWindow)
{
    const auto window = reinterpret_cast<unsigned long>(parentWindow);
    if (window == 0 || mState == State::closed)
        return;
    // Repeated calls for the same window keep the running helper. After a failure mHelper is null,
    // so the same window starts a new one.
    if (mHelper && window == mParentWindow)
        return;
    mHelper.reset(); // a new parent: the old view goes with its helper
    // Leftover bytes belong to the old socket: half a command would corrupt the first line sent to
    // the new helper, and half an answer the first line read from it.
    mOutput.clear();
    mInput.clear();
    mParentWindow = window;
    Start();
}

void HelperWebViewBackend::Start()
{
    std::vector<std::string> arguments = {
        "--socket", "{fd}",
        "--parent", std::to_string(mParentWindow),
        "--width",  std::to_string(roundedPixels(mBounds.w, 1.0f)),
        "--height", std::to_string(roundedPixels(mBounds.h, 1.0f)),
        "--scale",  std::to_string(mBounds.scale > 0 ? mBounds.scale : 1.0f)};
    std::string error;
    mHelper = HelperProcess::Start(mSettings.executable, arguments, error);
    if (!mHelper)
    {
        mState = State::failed;
        iplug::Log() << "Zorvane web view: " << error << "; the editor stays empty";
        return;
    }
    // Set before the first Send, because a Send that fails sets State::failed, which must not be
    // overwritten.
    mState = State::starting;
    mStartedAt = Clock::now();
    if (!mScrollEnabled)
        Send({{"type", "scroll"}, {"enable", false}});
    if (!mPendingLoad.empty())
        SendLoad();
}

void HelperWebViewBackend::SendLoad()
{
    mLoadUnanswered = true;
    mLoadSentAt = Clock::now();
    Send({{"type", "load"}, {"url", mPendingLoad}});
}

void HelperWebViewBackend::Close()
{
    *mAlive = false;
    // Poll and ReadAvailable hold a copy of the old flag, now false, and so notice that a handler
    // closed or destroyed this object. The new flag serves later calls.
    mAlive = std::make_shared<bool>(true);
    mHelper.reset();
    mOutput.clear();
    mInput.clear();
    mState = State::closed;
}

void HelperWebViewBackend::LoadURL(const std::string& url)
{
    // Without a helper the URL is only remembered, and Start sends it. Each new URL gets its own
    // single retry.
    mLoadRequested = true;
    mPendingLoad = url;
    mLoadRetried = false;
    if (mHelper)
        SendLoad();
}

void HelperWebViewBackend::Evaluate(const std::string& script)
{
    // Scripts are dropped when no helper runs, unlike the URL, bounds and scroll setting, which
    // are kept for the next Start.
    if (mHelper)
        Send({{"type", "eval"}, {"script", script}});
}

void HelperWebViewBackend::SetBounds(const WebViewBounds& bounds)
{
    mBounds = bounds;
    if (mHelper)
        Send({{"type", "size"},
              {"width", roundedPixels(bounds.w, 1.0f)},
              {"height", roundedPixels(bounds.h, 1.0f)},
              {"scale", bounds.scale > 0 ? bounds.scale : 1.0f}});
}

void HelperWebViewBackend::EnableScroll(bool enable)
{
    mScrollEnabled = enable;
    if (mHelper)
        Send({{"type", "scroll"}, {"enable", enable}});
}

bool HelperWebViewBackend::ChooseFile(long id, const FileChooserOptions& options)
{
    // True means only that the request was handed to Send; the answer arrives later as
    // "fileChosen" with the same id.
    if (mState != State::shown || !mHelper)
        return false;
    Json patterns = Json::array();
    for (const auto& type : options.fileTypes)
        if (!type.empty())
            patterns.push_back(FilePattern(type));
    // When both files and folders are allowed, the request is for a file.
    const bool directory = options.chooseDirectories && !options.chooseFiles;
    std::string title = options.title;
    if (title.empty())
        title = directory ? "Choose a folder" : "Open a file";
    Send({{"type", "chooseFile"},
          {"id", id},
          {"title", title},
          {"directory", directory},
          {"folder", options.startFolder},
          {"patterns", patterns}});
    return true;
}

int HelperWebViewBackend::GetEventDescriptor() const
{
    // The descriptor belongs to mHelper and is closed with it, so a caller watching it must ask
    // again after Embed, Close or a failure.
    return mHelper ? mHelper->GetSocket() : -1;
}

void HelperWebViewBackend::Send(const Json& message)
{
    std::string line;
    try
    {
        // Without indentation the text is one line, and newlines inside strings are escaped, so
        // the '\n' added below can mark the end. Invalid UTF-8 is replaced instead of throwing.
        line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    catch (const std::exception& e)
    {
        iplug::Log() << "Zorvane web view: command not sent: " << e.what();
        return;
    }
    line.push_back('\n');
    if (mOutput.size() + line.size() > kMaxUnsentBytes)
    {
        Fail("the web view helper stopped taking commands");
        return;
    }
    mOutput += line;
    Flush();
}

void HelperWebViewBackend::Flush()
{
    while (mHelper && !mOutput.empty())
    {
        // MSG_NOSIGNAL turns a closed peer into an error; otherwise SIGPIPE could end the host. A
        // partial send removes only what was taken: 60 of 100 bytes leaves 40 for the next round.
        const ssize_t sent =
            ::send(mHelper->GetSocket(), mOutput.data(), mOutput.size(), MSG_NOSIGNAL);
        if (sent > 0)
        {
            mOutput.erase(0, static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest goes at the next poll
        Fail("the web view helper has gone");
        return;
    }
}

void HelperWebViewBackend::Poll()
{
    HelperProcess::ReapClosedHelpers();
    if (!mHelper)
        return;
    const auto alive = mAlive;
    // Reading comes before CheckHealth so that a pong already waiting in the socket counts, even
    // when the host has not polled for a while.
    ReadAvailable();
    // The local flag is tested first: if a handler destroyed this object, mHelper may no longer be
    // read.
    if (!*alive || !mHelper)
        return;
    Flush();
    CheckHealth();
}

void HelperWebViewBackend::ReadAvailable()
{
    const auto alive = mAlive;
    char buffer[65536];
    while (mHelper)
    {
        const ssize_t got = ::recv(mHelper->GetSocket(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero is the end of the stream. It shows only after the buffered data has been read, so
        // the helper's last messages are still handled.
        if (got <= 0)
        {
            Fail(mState == State::starting ? "the web view helper ended before showing the page"
                                           : "the web view helper has gone");
            return;
        }
        mInput.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end; (end = mInput.find('\n', start)) != std::string::npos; start = end + 1)
        {
            // Handle gets a copy because a handler may close the view, which clears mInput. For
            // "a\nb\nc" it receives "a" and "b", and "c" stays for the next read.
            Handle(mInput.substr(start, end - start));
            if (!*alive || !mHelper)
                return;
        }
        mInput.erase(0, start);
        if (mInput.size() > webview_helper::kMaxLineBytes)
        {
            Fail("the web view helper sent a line beyond every limit");
            return;
        }
    }
}

void HelperWebViewBackend::Handle(const std::string& line)
{
    // With exceptions off, a syntax error yields a discarded value, which is not an object and is
    // caught by the next test.
    Json message = Json::parse(line, nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
    {
        iplug::Log() << "Zorvane web view: unreadable message from the helper: " << excerpt(line);
        return;
    }
    const std::string type = message["type"];
    auto text = [&](const char* key)
    {
        const auto it = message.find(key);
        return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (type == "ready")
    {
        mState = State::shown;
        mLastPong = mLastPing = Clock::now();
        if (mLoadUnanswered)
            mLoadSentAt = mLastPong; // the page's time starts when its view is there
    }
    else if (type == "loaded")
    {
        // Cleared before the owner is told, since its handler may call LoadURL, which sets the
        // flag again, or destroy this object. For the same reason no member is used after the
        // Notify calls here.
        mLoadUnanswered = false;
        if (mLoadRequested)
            mOwner.NotifyLoaded();
    }
    else if (type == "message")
    {
        const auto json = message.find("json");
        if (json != message.end() && json->is_string())
            mOwner.NotifyMessage(json->get<std::string>());
    }
    else if (type == "pong")
        mLastPong = Clock::now();
    else if (type == "fileChosen")
    {
        const auto id = message.find("id");
        const auto path = message.find("path");
        if (id != message.end() && id->is_number_integer())
            mOwner.NotifyFileChosen(id->get<long>(),
                                    path != message.end() && path->is_string()
                                        ? std::optional<std::string>(path->get<std::string>())
                                        : std::nullopt);
    }
    else if (type == "loadFailed")
    {
        mLoadUnanswered = false;
        iplug::Log() << "Zorvane web view: cannot load " << text("url") << ": "
                     << excerpt(text("error"));
    }
    else if (type == "log")
        iplug::Log() << "Zorvane web view: " << excerpt(text("text"), 1000);
    else if (type == "gone")
        Fail("the page's renderer has gone (" + excerpt(text("reason")) + ")");
}

void HelperWebViewBackend::CheckHealth()
{
    const auto now = Clock::now();
    if (mState == State::starting && now - mStartedAt > mSettings.startTimeout)
    {
        Fail("the web view helper did not show the page within " +
             std::to_string(mSettings.startTimeout.count()) + " ms");
        return;
    }
    if (mState != State::shown)
        return;
    // hangTimeout must exceed pingInterval plus the time for an answer. With 1000 ms against an
    // interval of 2000 ms, a healthy page would be failed before its next ping.
    if (now - mLastPong > mSettings.hangTimeout)
    {
        Fail("the editor page has not responded for " +
             std::to_string(mSettings.hangTimeout.count()) + " ms");
        return;
    }
    if (now - mLastPing >= mSettings.pingInterval)
    {
        mLastPing = now;
        Send({{"type", "ping"}, {"id", ++mPingId}});
    }
    CheckLoad(now);
}

// A renderer that answers but whose load never ends (a stalled connection inside the engine)
// would leave the editor blank for good; one more request usually gets the page.
void HelperWebViewBackend::CheckLoad(Clock::time_point now)
{
    if (!mLoadUnanswered || now - mLoadSentAt <= mSettings.loadTimeout)
        return;
    const std::string waited = std::to_string(mSettings.loadTimeout.count()) + " ms";
    // With a loadTimeout of 10000 ms, the second request goes after about 10 s and the wait ends
    // after about 20 s. The helper keeps running, so a late "loaded" still reaches the owner.
    if (mLoadRetried)
    {
        mLoadUnanswered = false;
        iplug::Log() << "Zorvane web view: " << excerpt(mPendingLoad) << " did not load within "
                     << waited << " again; the editor stays empty until it is opened again";
        return;
    }
    mLoadRetried = true;
    iplug::Log() << "Zorvane web view: " << excerpt(mPendingLoad) << " did not load within "
                 << waited << "; loading it again";
    SendLoad();
}

void HelperWebViewBackend::Fail(const std::string& reason)
{
    iplug::Log() << "Zorvane web view: " << reason
                 << "; the editor stays empty until it is opened again";
    // Dropping the helper alone would only close its socket and allow it kExitGrace to end; a hung
    // one is killed at once instead. Callers see the failure by mHelper being null, as mAlive is
    // left unchanged.
    if (mHelper)
        mHelper->Kill();
    mHelper.reset();
    mOutput.clear();
    mInput.clear();
    mState = State::failed;
}

} // namespace iplug
