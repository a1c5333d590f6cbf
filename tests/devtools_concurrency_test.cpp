// The DevTools pipe and session against a scripted peer on a socket pair: framing, answers by
// id, events, time-outs and a peer that goes away. The session's reader is a thread of its own.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "webview/DevToolsPipe.h"
#include "webview/DevToolsSession.h"

using nlohmann::json;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace
{

// Our ends of two socket pairs wrapped in a DevToolsPipe; the test plays the browser on the
// other ends.
struct PipePair
{
    PipePair()
    {
        // One pair carries commands to the browser and the other its answers. Index 0 is our end
        // and index 1 the browser's. The checks use EXPECT because the ASSERT macros return from
        // the function, which a constructor does not allow.
        int commands[2], answers[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands), 0);
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers), 0);
        pipe = std::make_unique<iplug::DevToolsPipe>(commands[0], answers[0]);
        browserIn = commands[1];
        browserOut = answers[1];
    }
    ~PipePair() { closeBrowser(); }
    // Closed ends are marked with -1, so this can run again from the destructor after a test has
    // already called it.
    void closeBrowser()
    {
        if (browserIn >= 0)
            ::close(browserIn);
        if (browserOut >= 0)
            ::close(browserOut);
        browserIn = browserOut = -1;
    }
    void browserWrites(const std::string& bytes) const
    {
        ASSERT_EQ(::write(browserOut, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next NUL-terminated message the browser received.
    std::string browserReads()
    {
        // Text already received is searched before more is read. One read may bring several
        // messages, and what follows the first NUL stays in the buffer for the next call. Without
        // that, a read could block for a message that had already arrived.
        for (;;)
        {
            const auto end = received.find('\0');
            if (end != std::string::npos)
            {
                auto message = received.substr(0, end);
                received.erase(0, end + 1);
                return message;
            }
            char buffer[4096];
            const auto count = ::read(browserIn, buffer, sizeof(buffer));
            // The end of the stream and a read error both give an empty string, which looks the
            // same as an empty message.
            if (count <= 0)
                return {};
            received.append(buffer, static_cast<size_t>(count));
        }
    }

    std::unique_ptr<iplug::DevToolsPipe> pipe;
    int browserIn = -1;
    int browserOut = -1;
    std::string received;
};

TEST(DevToolsPipe, SplitsTheStreamIntoMessagesWhateverTheChunks)
{
    PipePair pair;
    // The s suffix keeps the NUL inside the text; a plain literal would be cut off there. The
    // first write holds one whole message and the start of the second. The next write completes
    // that one and adds an empty message.
    pair.browserWrites("{\"a\":1}\0{\"b\""s);
    pair.browserWrites(":2}\0\0"s);
    std::string message;
    const std::vector<std::string> expected = {"{\"a\":1}", "{\"b\":2}", ""};
    for (const auto& text : expected)
    {
        ASSERT_EQ(pair.pipe->Read(message), iplug::DevToolsPipe::ReadStatus::Message);
        EXPECT_EQ(message, text);
    }
    // An unterminated rest is no message: the stream just ends.
    pair.browserWrites("{\"c\":");
    ::close(pair.browserOut);
    // The end was closed by hand, so it is marked here. Otherwise the destructor would close the
    // same number again, which might by then belong to another descriptor.
    pair.browserOut = -1;
    EXPECT_EQ(pair.pipe->Read(message), iplug::DevToolsPipe::ReadStatus::Closed);
}

TEST(DevToolsPipe, SendFramesMessagesAndFailsQuietlyWhenThePeerIsGone)
{
    PipePair pair;
    ASSERT_TRUE(pair.pipe->Send("{\"id\":1}", 1s));
    ASSERT_TRUE(pair.pipe->Send("{\"id\":2}", 1s));
    // Both messages may lie in the socket together, so the NUL after each is what separates them
    // again.
    EXPECT_EQ(pair.browserReads(), "{\"id\":1}");
    EXPECT_EQ(pair.browserReads(), "{\"id\":2}");
    pair.closeBrowser();
    // Would raise SIGPIPE and end the test program if it wrote to a pipe without care.
    EXPECT_FALSE(pair.pipe->Send("{\"id\":3}", 1s));
}

TEST(DevToolsPipe, SendGivesUpWhenThePeerStopsReading)
{
    PipePair pair;
    // Nobody reads the browser's end, so 1 MiB messages soon fill the socket buffers and a Send
    // runs into its 50 ms limit. The loop stops at the first failure and tries 64 MiB at most.
    const std::string big(1 << 20, 'x');
    bool sent = true;
    for (int i = 0; i < 64 && sent; ++i)
        sent = pair.pipe->Send(big, 50ms);
    EXPECT_FALSE(sent);
    // A partly written message leaves the stream unusable.
    EXPECT_FALSE(pair.pipe->Send("{}", 50ms));
}

TEST(DevToolsPipe, InterruptWakesABlockedRead)
{
    PipePair pair;
    // Read blocks, so it runs on a thread of its own while this one interrupts it.
    auto reader = std::async(std::launch::async,
                             [&]
                             {
                                 std::string message;
                                 return pair.pipe->Read(message);
                             });
    std::this_thread::sleep_for(20ms); // most likely blocked in Read by now
    pair.pipe->Interrupt();
    // The browser's ends stay open and silent, so only the interrupt can have ended the read.
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), iplug::DevToolsPipe::ReadStatus::Interrupted);
}

class DevToolsSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session takes over the pipe and pair.pipe is null from here on. Tests using this
        // fixture work with the browser's ends only.
        session = std::make_unique<iplug::DevToolsSession>(std::move(pair.pipe));
        session->Start();
    }
    // The NUL ends the message; without it the reader would go on waiting for the rest.
    void answer(const json& message) { pair.browserWrites(message.dump() + '\0'); }
    // Dispatches until count events arrived (or a deadline passes).
    std::vector<json> events(size_t count)
    {
        std::vector<json> seen;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Events reach the queue from the reader thread at some later moment, so Dispatch is
        // repeated until enough have come. The 5 second deadline makes a lost event fail the test
        // instead of hanging it.
        while (seen.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            session->Dispatch(
                [&](const json& event)
                {
                    seen.push_back(event);
                    return true;
                });
            std::this_thread::sleep_for(1ms);
        }
        return seen;
    }

    PipePair pair;
    // Declared after the pair and so destroyed before it: the session has to shut down while the
    // browser's ends may still be open.
    std::unique_ptr<iplug::DevToolsSession> session;
};

TEST_F(DevToolsSessionTest, CallWaitsForItsOwnAnswerAndQueuesEventsMeanwhile)
{
    // Call blocks until its answer arrives, so it runs on another thread while this one plays the
    // browser.
    auto call =
        std::async(std::launch::async,
                   [&] { return session->Call("Target.getTargets", json::object(), "S1", 5s); });
    // The session chooses the id, so the command has to be read before it can be answered.
    const auto command = json::parse(pair.browserReads());
    EXPECT_EQ(command["method"], "Target.getTargets");
    EXPECT_EQ(command["sessionId"], "S1");
    const int id = command["id"];

    // An event and an answer to some other id come first.
    answer({{"method", "Page.loadEventFired"}, {"params", json::object()}, {"sessionId", "S1"}});
    // No call is waiting for this id. If it were taken for the answer, the result below would hold
    // "wrong".
    answer({{"id", id + 100}, {"result", {{"wrong", true}}}});
    answer({{"id", id}, {"result", {{"right", true}}}});

    ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
    const auto response = call.get();
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["result"], json({{"right", true}}));
    // The event arrived while Call was waiting and must still be there for a later Dispatch.
    const auto seen = events(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "Page.loadEventFired");
}

TEST_F(DevToolsSessionTest, ResponseHandlersRunInDispatchInArrivalOrder)
{
    std::vector<std::string> order;
    // Send returns without waiting for an answer. The handler runs inside Dispatch, on this
    // thread, so it can append to the list without a lock.
    ASSERT_TRUE(session->Send("First", json::object(), {},
                              [&](const json& r) { order.push_back("first " + r.dump()); }));
    ASSERT_TRUE(session->Send("Second", json::object(), {},
                              [&](const json& r) { order.push_back("second " + r.dump()); }));
    const int first = json::parse(pair.browserReads())["id"];
    const int second = json::parse(pair.browserReads())["id"];
    // The answers go out in reverse order with an event between them, so the recorded order shows
    // arrival and not sending.
    answer({{"id", second}, {"result", 2}});
    answer({{"method", "Some.event"}});
    answer({{"id", first}, {"error", {{"message", "no"}}}});

    std::vector<json> seen;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (order.size() < 3 && std::chrono::steady_clock::now() < deadline)
    {
        session->Dispatch(
            [&](const json& event)
            {
                order.push_back("event");
                seen.push_back(event);
                return true;
            });
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(seen.size(), 1u);
    // The JSON library keeps object keys sorted, so "error" comes before "id" and "id" before
    // "result" in the dumped text, whatever the order in which they were sent.
    EXPECT_EQ(order,
              (std::vector<std::string>{
                  "second {\"id\":" + std::to_string(second) + ",\"result\":2}", "event",
                  "first {\"error\":{\"message\":\"no\"},\"id\":" + std::to_string(first) + "}"}));
}

TEST_F(DevToolsSessionTest, DispatchStopsWhenTheEventHandlerSaysSo)
{
    // One write, so that both are queued together.
    pair.browserWrites(json({{"method", "A"}}).dump() + '\0' + json({{"method", "B"}}).dump() +
                       '\0');
    std::vector<std::string> seen;
    // Returning false asks Dispatch to stop after this event.
    const auto collect = [&](const json& event)
    {
        seen.push_back(event["method"]);
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.empty() && std::chrono::steady_clock::now() < deadline)
    {
        // The wait comes before Dispatch so that the reader has time to queue both events; B
        // should already be behind A when the handler stops.
        std::this_thread::sleep_for(20ms);
        session->Dispatch(collect);
    }
    // What was queued behind the stop is gone.
    session->Dispatch(collect);
    EXPECT_EQ(seen, std::vector<std::string>{"A"});
}

TEST_F(DevToolsSessionTest, CallsEndWhenTheBrowserIsSilentOrGone)
{
    // A call that times out returns nothing but leaves the session open, so later calls can still
    // be made.
    EXPECT_FALSE(session->Call("Never.answered", json::object(), {}, 50ms));
    EXPECT_FALSE(session->IsClosed());
    // Garbage is skipped, not fatal.
    pair.browserWrites("not json\0"s);

    auto call = std::async(std::launch::async,
                           [&] { return session->Call("Lost", json::object(), {}, 30s); });
    // The first read takes the command that was never answered and the second takes "Lost". Once
    // that has arrived, the call is known to have been sent before the browser goes away.
    pair.browserReads();
    pair.browserReads();
    pair.closeBrowser();
    // The call's own limit is 30 seconds, so finishing within 5 shows that the closed stream ended
    // it and not the time-out.
    ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(call.get());
    EXPECT_TRUE(session->IsClosed());
    EXPECT_FALSE(session->Send("After.close"));
}

} // namespace
