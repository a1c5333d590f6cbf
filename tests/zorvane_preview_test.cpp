// `zorvane preview`: the page of a product made by `zorvane new`, served with the bridge's
// script, screened as the editor's server screens, and a live instance behind it that the
// test talks to as the bridge's script in a browser does: it reports the page loaded and
// ready, gets the instance's scripts, moves a parameter, and sees the page reloaded with the
// parameter's value kept when the CSD changes.
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "NewCommand.h"
#include "PreviewBridge.h"
#include "PreviewCommand.h"
#include "ToolRun.h"
#include "Zorvane.h"

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;
using zorvane_test::readText;
using zorvane_test::TemporaryFolder;
using zorvane_test::writeText;

class ZorvanePreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zorvane_tool::NewOptions made{"Dly", "effect", scratch.path().string()};
        std::ostringstream ignored;
        ASSERT_EQ(zorvane_tool::newProduct(made, ignored, ignored), 0);
        product = scratch.path() / "Dly";

        std::promise<std::string> served;
        auto address = served.get_future();
        zorvane_tool::PreviewOptions options;
        options.product = product.string();
        options.stop = &stop;
        options.serving = [&served](const std::string& url) { served.set_value(url); };
        run = std::async(std::launch::async,
                         [this, options] { return zorvane_tool::preview(options, out, errors); });
        // Bounds for a preview that never gets there, which a loaded machine never reaches.
        ASSERT_EQ(address.wait_for(std::chrono::seconds(120)), std::future_status::ready)
            << errors.str();
        const std::string url = address.get();
        port = std::stoi(url.substr(url.rfind(':') + 1));
        EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/");
    }
    void TearDown() override
    {
        stop = true;
        if (run.valid())
        {
            EXPECT_EQ(run.get(), 0) << errors.str();
        }
    }

    httplib::Client browser() const
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(15, 0);
        return client;
    }
    // The page's generation, from the script every served page runs.
    uint64_t pageGeneration() const
    {
        const auto script = browser().Get("/.zorvane/bridge.js");
        std::smatch match;
        const std::string body = script ? script->body : "";
        if (!std::regex_search(body, match, std::regex(R"(^const generation = (\d+);)")))
            return 0;
        return std::stoull(match[1].str());
    }
    int post(const std::string& what, uint64_t generation, const std::string& body) const
    {
        const auto answer = browser().Post(
            "/.zorvane/" + what + "?generation=" + std::to_string(generation), body, "text/plain");
        return answer ? answer->status : -1;
    }
    static std::string pageMessage(const std::string& command, const json& payload = {})
    {
        return json{{"command", command}, {"obj", payload.dump()}}.dump();
    }
    // One poll of the page for scripts after `after`.
    json poll(uint64_t generation, uint64_t after) const
    {
        const auto answer =
            browser().Get("/.zorvane/scripts?generation=" + std::to_string(generation) +
                          "&after=" + std::to_string(after));
        return answer && answer->status == 200 ? json::parse(answer->body) : json();
    }
    // Polls until a script holds text (or the bridge says to load the page anew).
    json scriptsUntil(uint64_t generation, const std::string& text) const
    {
        uint64_t after = 0;
        json all = json::array();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const json answer = poll(generation, after);
            if (!answer.contains("scripts"))
                break;
            for (const auto& script : answer["scripts"])
            {
                all.push_back(script);
                if (script.get<std::string>().find(text) != std::string::npos)
                    return all;
            }
            after = answer["next"].get<uint64_t>();
        }
        return all;
    }
    static bool holds(const json& scripts, const std::string& script)
    {
        for (const auto& each : scripts)
            if (each.get<std::string>() == script)
                return true;
        return false;
    }

    TemporaryFolder scratch;
    fs::path product;
    std::atomic<bool> stop{false};
    std::ostringstream out;
    std::ostringstream errors;
    // Declared after stop, out and errors, so it is destroyed before them. The future of an async
    // task waits in its destructor, which keeps those members alive for as long as the thread uses
    // them.
    std::future<int> run;
    int port = 0;
};

TEST_F(ZorvanePreview, ServesTheProductsFilesToItsOwnPagesOnly)
{
    // The file lies beside the product folder, and the two cases for leaving the folder aim at it:
    // one through this link, one through an encoded parent path.
    writeText(scratch.path() / "secret.txt", "not the product's");
    fs::create_symlink(scratch.path() / "secret.txt", product / "link.txt");
    const std::string page = readText(product / "index.html");
    struct Case
    {
        std::string name;
        std::string method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const std::string here = "127.0.0.1:" + std::to_string(port);
    // Requests turned away for where they come from get 403, and paths with nothing to serve get
    // 404. All of them reach the same local port; only the headers or the path differ.
    const Case cases[] = {
        {"the page", "GET", "/", {}, 200},
        {"by name, through localhost",
         "GET",
         "/index.html",
         {{"Host", "localhost:" + std::to_string(port)}},
         200},
        {"its scripts", "GET", "/js/zorvane-page.js", {{"Sec-Fetch-Site", "same-origin"}}, 200},
        {"another host name",
         "GET",
         "/",
         {{"Host", "rebound.example:" + std::to_string(port)}},
         403},
        {"another site's page", "GET", "/", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"a message from another origin",
         "POST",
         "/.zorvane/message?generation=1",
         {{"Origin", "http://rebound.example"}},
         403},
        {"a link out of the folder", "GET", "/link.txt", {}, 404},
        {"a path out of the folder", "GET", "/%2e%2e/secret.txt", {}, 404},
        {"a file that is not there", "GET", "/missing.js", {}, 404},
        {"a bridge path that is not there", "GET", "/.zorvane/other", {}, 404},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto client = browser();
        const auto answer = c.method == "GET" ? client.Get(c.path, c.headers)
                                              : client.Post(c.path, c.headers, "{}", "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
    // The page's own text, with the bridge's script first in its head; other files as they are.
    const auto served = browser().Get("/");
    ASSERT_TRUE(served);
    const size_t head = page.find("<head>") + 6;
    EXPECT_EQ(served->body, page.substr(0, head) + "<script src=\"/.zorvane/bridge.js\"></script>" +
                                page.substr(head));
    EXPECT_EQ(served->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(browser().Get("/js/zorvane-page.js")->body,
              readText(product / "js" / "zorvane-page.js"));
}

TEST_F(ZorvanePreview, PageTalksToTheLiveInstanceAndReloadsWithItsValuesWhenTheCsdChanges)
{
    const uint64_t first = pageGeneration();
    ASSERT_GT(first, 0u);
    EXPECT_EQ(post("loaded", first, ""), 204);
    EXPECT_EQ(post("message", first, pageMessage("zorvaneIsReadyToLoad")), 204);
    const json widgets = scriptsUntil(first, "\"tone\"");
    EXPECT_TRUE(holds(widgets, zorvane::Engine::getWidgetUpdateScript("gain", 1.0f))) << widgets;

    // Gain's range is 0 to 2: a quarter of it is 0.5, which the instance hands back.
    EXPECT_EQ(post("message", first,
                   pageMessage("parameterChange",
                               {{"paramIdx", 0}, {"channel", "gain"}, {"value", 0.25}})),
              204);
    // The exact script the instance should send for gain at 0.5. It is looked for again after the
    // reload, as proof that the value survived.
    const std::string moved = zorvane::Engine::getWidgetUpdateScript("gain", 0.5f);
    EXPECT_TRUE(holds(scriptsUntil(first, moved), moved));

    // A page still waiting when the CSD changes is told to load again (rather than after the
    // poll's ten seconds).
    auto waiting = std::async(std::launch::async,
                              [&]
                              {
                                  // The number is far beyond the scripts sent so far, so the poll
                                  // finds nothing new and stays open until the page is replaced.
                                  json answer = poll(first, 1000000);
                                  return std::make_pair(answer, std::chrono::steady_clock::now());
                              });
    // Gives the poll time to reach the server, so that the change meets a page that is already
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto changed = std::chrono::steady_clock::now();
    std::string csd = readText(product / "Dly.csd");
    // The replaced text, quotes included, is 13 characters long: 6 for the key, 2 for the colon
    // and space, 5 for the value.
    csd.replace(csd.find("\"text\": \"Dly\""), 13, "\"text\": \"Dly two\"");
    writeText(product / "Dly.csd", csd);
    const auto [answer, at] = waiting.get();
    EXPECT_EQ(answer, json({{"page", "/index.html"}}));
    std::printf("the page was told to load again %lld ms after the CSD changed\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(at - changed).count()));
    EXPECT_EQ(post("message", first, pageMessage("zorvaneIsReadyToLoad")), 409)
        << "the old page is gone";

    const uint64_t second = pageGeneration();
    EXPECT_GT(second, first);
    // The new page has to report itself loaded and ready just as the first one did before its
    // scripts are read.
    EXPECT_EQ(post("loaded", second, ""), 204);
    EXPECT_EQ(post("message", second, pageMessage("zorvaneIsReadyToLoad")), 204);
    const json reloaded = scriptsUntil(second, "\"tone\"");
    EXPECT_TRUE(holds(reloaded, moved)) << "the value is kept: " << reloaded;
    bool newText = false;
    for (const auto& script : reloaded)
        newText = newText || script.get<std::string>().find("Dly two") != std::string::npos;
    EXPECT_TRUE(newText) << "the new CSD's label: " << reloaded;
    EXPECT_NE(out.str().find("Dly.csd changed"), std::string::npos);
}

// What the preview prints, read while it runs.
class SharedText : public std::streambuf
{
public:
    std::string text() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return written;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof())
        {
            std::lock_guard<std::mutex> lock(mutex);
            written += static_cast<char>(c);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        written.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    mutable std::mutex mutex;
    std::string written;
};

// A home of the test's own for the preview's product and log.
class ScopedHome
{
public:
    explicit ScopedHome(const fs::path& home)
    {
        if (const char* earlier = std::getenv("HOME"))
            before = earlier;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (before)
            setenv("HOME", before->c_str(), 1);
        else
            unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> before;
};

// The author watches the terminal: the orchestra's printing and Csound's problems are there,
// Csound's banners and bookkeeping are not. The log goes where the plug-in's goes, never into
// the author's folder (whence an install would carry it).
TEST(PreviewLog, ShowsTheOrchestrasPrintingAndProblemsAndLogsWhereThePluginDoes)
{
    TemporaryFolder scratch;
    ScopedHome home(scratch.path() / "home");
    zorvane_tool::NewOptions made{"Prt", "effect", scratch.path().string()};
    std::ostringstream ignored;
    ASSERT_EQ(zorvane_tool::newProduct(made, ignored, ignored), 0);
    const fs::path product = scratch.path() / "Prt";
    std::string csd = readText(product / "Prt.csd");
    const std::string instrument = "instr 1\n";
    csd.replace(csd.find(instrument), instrument.size(),
                "instr 2\n    aBad oscili 1, 440, 99\nendin\n\n"
                "instr 1\n    prints \"hello from the orchestra\\n\"\n");
    csd.replace(csd.find("i 1 0 z\n"), 8, "i 1 0 z\ni 2 0 1\n");
    writeText(product / "Prt.csd", csd);

    SharedText printed;
    std::ostream out(&printed);
    std::ostringstream errors;
    std::atomic<bool> stop{false};
    zorvane_tool::PreviewOptions options;
    options.product = product.string();
    options.stop = &stop;
    auto run =
        std::async(std::launch::async, [&] { return zorvane_tool::preview(options, out, errors); });
    // Bounds for a preview that never gets there, which a loaded machine never reaches.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto shows = [&](const std::string& text)
    { return printed.text().find(text) != std::string::npos; };
    while (!(shows("hello from the orchestra") && shows("INIT ERROR")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    EXPECT_EQ(run.get(), 0) << errors.str();

    const std::string text = printed.text();
    EXPECT_THAT(text, testing::HasSubstr("\nhello from the orchestra\n"));
    EXPECT_THAT(text, testing::HasSubstr("INIT ERROR in instr 2"));
    for (const char* chatter :
         {"new alloc for instr", "SECTION 1:", "Csound version", "Zorvane VERBOSE"})
        EXPECT_THAT(text, testing::Not(testing::HasSubstr(chatter))) << chatter;
    const fs::path log = scratch.path() / "home/Library/ZorvaneAudio/Prt/Prt.log";
    EXPECT_THAT(readText(log), testing::HasSubstr("new alloc for instr"))
        << "the log keeps the whole console";
    EXPECT_FALSE(fs::exists(product / "Prt.log"));
}

// The bridge's own page script, run in node against the bridge as a browser runs it: a page
// that connects while the instance's history is whole runs all of it; one that connects after
// the oldest scripts were dropped (a preview left open for a while) starts from the present
// rather than being told to load again, which a fresh page would be told for ever.
TEST(PreviewBridge, APageThatConnectsLateStartsFromThePresent)
{
    struct Case
    {
        std::string name;
        size_t earlier; // scripts the instance sent before the page came
        bool replayed;  // the page runs them
    };
    const Case cases[] = {
        {"history whole", 3, true},
        {"oldest scripts dropped", zorvane_tool::PreviewBridge::kMaxQueuedScripts + 3, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder scratch;
        writeText(scratch.path() / "index.html", "<html><head></head></html>\n");
        zorvane_tool::PreviewBridge bridge(scratch.path(), 0);
        bridge.loadPage("http://127.0.0.1:1/index.html");
        for (size_t i = 1; i <= c.earlier; ++i)
            bridge.evaluate("console.log('earlier " + std::to_string(i) + "');");

        httplib::Client client("127.0.0.1", bridge.getPort());
        const auto script = client.Get("/.zorvane/bridge.js");
        ASSERT_TRUE(script);
        // The page's window: its fetches go to the bridge, a reload ends it.
        const std::string program =
            "const base = 'http://127.0.0.1:" + std::to_string(bridge.getPort()) +
            "';\n"
            "const realFetch = fetch;\n"
            "globalThis.fetch = (url, options) => realFetch(base + url, options);\n"
            "globalThis.location = { replace: (page) => { console.log('reload ' + page); "
            "process.exit(0); } };\n"
            "globalThis.window = { addEventListener: (type, f) => type === 'load' && "
            "setTimeout(f, 0) };\n" +
            script->body;
        writeText(scratch.path() / "page.js", program);
        // Sent once the page has its starting point: it must reach the page either way.
        bridge.evaluate("console.log('after the page came'); process.exit(0);");
        const std::string command =
            "timeout 120 node " + zorvane_test::shellQuoted((scratch.path() / "page.js").string()) +
            " > " + zorvane_test::shellQuoted((scratch.path() / "out").string()) + " 2>&1";
        const int status = std::system(command.c_str());
        const std::string printed = readText(scratch.path() / "out");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
        std::string expected;
        if (c.replayed)
            for (size_t i = 1; i <= c.earlier; ++i)
                expected += "earlier " + std::to_string(i) + "\n";
        EXPECT_EQ(printed, expected + "after the page came\n");
    }
}

} // namespace
