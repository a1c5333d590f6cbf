// `zorvane preview` as an author uses it, with a browser engine in place of the author's
// browser: the web view helper (WebKit) in a private X server loads the preview's address. The
// page draws its widgets from the live instance, a parameter moved from the page comes back
// from the instance, and a change to the CSD reloads the page with the value kept.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "IWebView.h"
#include "NewCommand.h"
#include "ToolRun.h"
#include "XvfbServer.h"
#include "webview/HelperWebViewBackend.h"

#include <X11/Xlib.h>
#include <sys/types.h>

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;
using zorvane_test::readText;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::writeText;

// A bound for a page that never gets there, which a loaded machine never reaches.
constexpr auto kDeadline = std::chrono::seconds(120);

// `zorvane preview DIR` as a process of its own, its standard output read as it comes.
class PreviewProcess
{
public:
    explicit PreviewProcess(const fs::path& product)
    {
        const std::string command = "echo $$; exec " +
                                    shellQuoted(ZORVANE_BINARY_DIR "/tools/zorvane") + " preview " +
                                    shellQuoted(product.string()) + " 2>&1";
        pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return;
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe) != nullptr)
            pid = static_cast<pid_t>(std::atol(line));
        reader = std::thread(
            [this]
            {
                char buffer[4096];
                while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    text += buffer;
                }
            });
    }
    ~PreviewProcess()
    {
        if (pid > 0)
            kill(pid, SIGTERM); // ends the preview as Ctrl-C does
        if (reader.joinable())
            reader.join();
        if (pipe != nullptr)
            status = pclose(pipe);
    }
    PreviewProcess(const PreviewProcess&) = delete;
    PreviewProcess& operator=(const PreviewProcess&) = delete;

    std::string output()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
    // The address the preview serves, once it says.
    std::string address()
    {
        const std::string said = output();
        const size_t at = said.find("open http://127.0.0.1:");
        if (at == std::string::npos)
            return "";
        return said.substr(at + 5, said.find(' ', at + 5) - at - 5);
    }

private:
    FILE* pipe = nullptr;
    pid_t pid = 0;
    std::thread reader;
    std::mutex mutex;
    std::string text;
    int status = -1;
};

// The author's browser: a page in the web view helper, inside a plain X11 window.
class BrowserPage : public iplug::IWebView
{
public:
    void OnWebContentLoaded() override { ++loads; }
    void OnMessageFromWebView(const char* text) override { answers.push_back(json::parse(text)); }
    int loads = 0;
    std::vector<json> answers;
};

class PreviewInABrowser : public testing::Test
{
protected:
    static void SetUpTestSuite() { xServer = std::make_unique<vst3host::XvfbServer>(); }
    static void TearDownTestSuite() { xServer.reset(); }

    void SetUp() override
    {
        if (!xServer->ok())
            GTEST_SKIP() << "no X server for the browser: " << xServer->reason();
        display = XOpenDisplay(xServer->display().c_str());
        ASSERT_NE(display, nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 240, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        setenv("DISPLAY", xServer->display().c_str(), 1);
        iplug::HelperWebViewSettings settings;
        settings.executable = std::string(ZORVANE_BINARY_DIR) + "/module/zorvane-webview";
        iplug::IWebView::SetBackendFactory(iplug::HelperWebViewBackend::Factory(settings));
    }
    void TearDown() override
    {
        iplug::IWebView::SetBackendFactory(nullptr);
        if (display != nullptr)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    bool runUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            page.PollWebView();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The value of a JavaScript expression in the page, as JSON; null when no answer came.
    // The answer goes through the helper's own bridge: the page's IPlugSendMsg is the
    // preview's.
    json evaluate(const std::string& expression)
    {
        const int id = ++probes;
        const std::string script = "(() => { let value; try { value = (" + expression +
                                   "); } catch (error) { value = {error: String(error)}; }"
                                   " webkit.messageHandlers.callback.postMessage({probe: " +
                                   std::to_string(id) + ", value: value ?? null}); })()";
        page.EvaluateJavaScript(script.c_str());
        json value;
        runUntil(
            [&]
            {
                for (const auto& answer : page.answers)
                    if (answer.value("probe", 0) == id)
                    {
                        value = answer["value"];
                        return true;
                    }
                return false;
            });
        return value;
    }
    json evaluateUntil(const std::string& expression, const json& expected)
    {
        json value;
        runUntil(
            [&]
            {
                value = evaluate(expression);
                return value == expected;
            });
        return value;
    }

    static inline std::unique_ptr<vst3host::XvfbServer> xServer;
    Display* display = nullptr;
    Window window = 0;
    BrowserPage page;
    int probes = 0;
};

TEST_F(PreviewInABrowser, PageDrawsTheLiveInstanceMovesItsParameterAndReloadsWhenTheCsdChanges)
{
    TemporaryFolder scratch;
    zorvane_tool::NewOptions made{"Dly", "effect", scratch.path().string()};
    std::ostringstream ignored;
    ASSERT_EQ(zorvane_tool::newProduct(made, ignored, ignored), 0);
    const fs::path product = scratch.path() / "Dly";

    PreviewProcess preview(product);
    std::string url;
    ASSERT_TRUE(runUntil(
        [&]
        {
            url = preview.address();
            return !url.empty();
        }))
        << preview.output();

    page.OpenWebView(nullptr, 0, 0, 400, 240);
    page.EmbedWebView(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
    page.LoadURL(url.c_str());
    ASSERT_TRUE(runUntil([&] { return page.loads == 1; })) << preview.output();

    // The value the page shows for gain, and the label's text.
    const std::string shown = "[document.querySelector('[data-channel=gain]')?.getAttribute("
                              "'aria-valuenow'), ZorvanePage.widget('label1')?.props.text]";
    EXPECT_EQ(evaluateUntil(shown, json::array({"1", "Dly"})), json::array({"1", "Dly"}));

    // Sent as the page's widgets send; the page shows it only when the instance answers.
    evaluate("IPlugSendMsg({command: 'parameterChange', obj: JSON.stringify({paramIdx: 0, "
             "channel: 'gain', value: 0.25})})");
    EXPECT_EQ(evaluateUntil(shown, json::array({"0.5", "Dly"})), json::array({"0.5", "Dly"}));

    std::string csd = readText(product / "Dly.csd");
    csd.replace(csd.find("\"text\": \"Dly\""), 13, "\"text\": \"Dly two\"");
    const auto changed = std::chrono::steady_clock::now();
    writeText(product / "Dly.csd", csd);
    ASSERT_TRUE(runUntil([&] { return page.loads == 2; })) << preview.output();
    std::printf("the page loaded again %lld ms after the CSD changed\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - changed)
                                           .count()));
    EXPECT_EQ(evaluateUntil(shown, json::array({"0.5", "Dly two"})),
              json::array({"0.5", "Dly two"}));
    page.CloseWebView();
}

} // namespace
