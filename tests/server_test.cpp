/*
 * Runs real ZorvaneServer instances in the test process and checks over loopback HTTP what they
 * serve, what they refuse and how they stop. The fixture builds a new directory tree for each
 * test; the test hands a directory of it to startServer, reads the port from getPort and sends its
 * requests with clientFor or, where the bytes of the request matter, with rawRequestStatus. The
 * port is chosen at start, so it has to be read from the started server. The tests that count
 * threads look at the whole process, so they take their baseline before they start a server.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "SpawnedProcess.h"
#include "ZorvaneServer.h"

namespace fs = std::filesystem;
using zorvane_test::threadsOfThisProcess;

namespace
{

// Missing parent directories are created first, because an ofstream creates only the file. The
// stream is a temporary, so the text is flushed and the file closed when the statement ends.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A served directory "product" with an index page, a sub directory and links, beside files
// that must stay private.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name make the path unique, so tests run in parallel by
        // several processes do not remove each other's trees.
        root = fs::temp_directory_path() /
               ("zorvane_server_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left by an earlier run has to go: create_symlink throws when the link's name is
        // already taken.
        fs::remove_all(root);
        served = root / "product";
        writeFile(served / "index.html", "<html>editor</html>");
        writeFile(served / "widgets" / "slider.js", "this.props = {};");
        writeFile(root / "secret.txt", "private");
        writeFile(root / "outside" / "secret.txt", "private");
        // The first two links lead out of the served directory and must answer 404; the last two
        // stay inside it and must answer 200.
        fs::create_symlink(root / "secret.txt", served / "leak.txt");
        fs::create_directory_symlink(root / "outside", served / "outlink");
        fs::create_symlink(served / "index.html", served / "alias.html");
        fs::create_directory_symlink(served / "widgets", served / "widgetlink");
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the links inside the
    // tree do no harm here.
    void TearDown() override { fs::remove_all(root); }

    // The directory is not checked, so a test may pass one that does not exist. The caller owns
    // the server; letting the pointer go destroys it, which is how many of these tests stop it.
    std::unique_ptr<ZorvaneServer> startServer(const fs::path& directory)
    {
        auto server = std::make_unique<ZorvaneServer>();
        server->start(directory.string());
        return server;
    }

    fs::path root;
    fs::path served;
};

httplib::Client clientFor(int port)
{
    httplib::Client client("127.0.0.1", port);
    // Paths go out as the test spells them. With encoding on, the client could rewrite escapes
    // such as "%2e%2e", and the server would see another path than the case names.
    client.set_url_encode(false);
    // Both limits are in seconds. They turn a server that accepts but does not answer into a
    // failed test instead of a hanging one.
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    return client;
}

// A request without a response gives -1, which is no HTTP status, so a comparison fails cleanly
// instead of reading an empty result.
int statusOf(const httplib::Result& result)
{
    return result ? result->status : -1;
}

// Sends text as the whole request and returns the status code of the answer (-1 for none).
int rawRequestStatus(int port, const std::string& text)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = -1;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(sock, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
    {
        // One byte less than the buffer is asked for, so the zeroed last byte stays as a
        // terminator.
        char buffer[256] = {};
        const auto received = ::recv(sock, buffer, sizeof(buffer) - 1, 0);
        // recv returns 0 for a closed connection and -1 for an error; both become an empty answer,
        // and the status stays -1.
        std::string answer(buffer, received > 0 ? static_cast<size_t>(received) : 0);
        // "HTTP/1.1 403" has 12 characters: nine up to and including the space, then the digits at
        // 9 to 11. rfind with position 0 matches only at the start. An answer shorter than that
        // leaves -1.
        if (answer.rfind("HTTP/1.", 0) == 0 && answer.size() >= 12)
            status = std::stoi(answer.substr(9, 3));
    }
    ::close(sock);
    return status;
}

TEST_F(ServerTest, StartsSilentlyAndServesFiles)
{
    ::testing::internal::CaptureStdout();
    auto server = startServer(served);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), ""); // a host's standard output is not ours
    ASSERT_GT(server->getPort(), 0);
    EXPECT_TRUE(server->isStarted());

    auto client = clientFor(server->getPort());
    auto page = client.Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<html>editor</html>");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");

    // No file is named here, so the body shows that "/" is answered with the directory's
    // index.html.
    auto directoryIndex = client.Get("/");
    ASSERT_TRUE(directoryIndex);
    EXPECT_EQ(directoryIndex->body, "<html>editor</html>");

    auto script = client.Get("/widgets/slider.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");

    EXPECT_EQ(statusOf(client.Get("/missing.html")), 404);
}

TEST_F(ServerTest, AnswersWithASmallFixedPoolOfThreads)
{
    const size_t before = threadsOfThisProcess();
    auto server = startServer(served);
    auto client = clientFor(server->getPort());
    // Answered means the accept loop and its pool are up.
    ASSERT_EQ(statusOf(client.Get("/index.html")), 200);
    // The 1 is the accept loop's thread and workerThreads is its pool. The request answered above
    // matters: counted earlier, the threads might not exist yet and the limit would hold for
    // nothing.
    EXPECT_LE(threadsOfThisProcess(), before + 1 + ZorvaneServer::workerThreads);
}

TEST_F(ServerTest, EachConnectionEndsWithItsResponse)
{
    // A web engine keeps several idle connections open; each would hold one of the few
    // workers and leave the page's other files waiting (a blank editor meanwhile).
    auto server = startServer(served);
    auto client = clientFor(server->getPort());
    // The client asks to keep the connection, so the "close" in the answers is the server's own
    // decision.
    client.set_keep_alive(true);
    for (const char* file : {"/index.html", "/widgets/slider.js"})
    {
        auto response = client.Get(file);
        ASSERT_TRUE(response) << file;
        EXPECT_EQ(response->status, 200) << file;
        EXPECT_EQ(response->get_header_value("Connection"), "close") << file;
    }
}

TEST_F(ServerTest, MissingDirectoryStillStartsButServesNothing)
{
    ::testing::internal::CaptureStdout();
    auto server = startServer(root / "absent");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_GT(server->getPort(), 0);
    EXPECT_EQ(statusOf(clientFor(server->getPort()).Get("/index.html")), 404);
}

TEST_F(ServerTest, TwoServersListenOnDifferentPorts)
{
    // Both servers are alive at once; otherwise the second could be given the port the first had
    // just released.
    auto first = startServer(served);
    auto second = startServer(served);
    ASSERT_GT(first->getPort(), 0);
    ASSERT_GT(second->getPort(), 0);
    EXPECT_NE(first->getPort(), second->getPort());
    EXPECT_EQ(statusOf(clientFor(first->getPort()).Get("/index.html")), 200);
    EXPECT_EQ(statusOf(clientFor(second->getPort()).Get("/index.html")), 200);
}

TEST_F(ServerTest, StopRouteEndsTheAcceptLoop)
{
    auto server = startServer(served);
    const int port = server->getPort();
    auto stopped = clientFor(port).Get("/stop");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 200);
    EXPECT_TRUE(stopped->body.empty());

    // The listening socket is closed before the answer is written.
    auto after = clientFor(port).Get("/index.html");
    EXPECT_FALSE(after);
    // Error::Connection means the connect itself failed. A connection that was accepted and then
    // dropped would show up as a read error instead.
    EXPECT_EQ(after.error(), httplib::Error::Connection);
    // The thread handle stays, so the editor does not start the server again.
    EXPECT_TRUE(server->isStarted());
}

TEST_F(ServerTest, DestructionClosesTheListeningSocket)
{
    auto server = startServer(served);
    const int port = server->getPort();
    ASSERT_EQ(statusOf(clientFor(port).Get("/index.html")), 200);
    server.reset();
    EXPECT_EQ(clientFor(port).Get("/index.html").error(), httplib::Error::Connection);
}

TEST_F(ServerTest, DestructionWithoutStartOrRightAfterStartReturns)
{
    {
        // The destructor has to return although there is no thread to join and no socket to close.
        ZorvaneServer neverStarted;
        EXPECT_FALSE(neverStarted.isStarted());
    }
    // Stopping before the thread has entered its accept loop must still end it.
    for (int i = 0; i < 20; ++i)
    {
        // The server is destroyed at the end of each round, right after its start. Twenty rounds
        // give the race between the new thread and the destructor several chances to show.
        auto server = startServer(served);
        EXPECT_TRUE(server->isStarted());
    }
}

// Polls once a millisecond, up to 60000 times, so it gives up after a minute or a little more. The
// count must match exactly: fewer threads than expected are waited out too. The final reading
// decides the result, whether the loop ended by a match or by its limit.
bool waitForThreads(size_t count)
{
    // Only keeps a fault from hanging the test; a loaded machine is waited for.
    for (int i = 0; i < 60000 && threadsOfThisProcess() != count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return threadsOfThisProcess() == count;
}

TEST_F(ServerTest, StoppedSoonItsThreadsEndByThemselvesAndItStartsAgainOnItsPort)
{
    const size_t before = threadsOfThisProcess();
    auto server = startServer(served);
    const int port = server->getPort();
    ASSERT_EQ(statusOf(clientFor(port).Get("/index.html")), 200);
    server->stopSoon();
    // stopSoon clears the started state at once, unlike the /stop route, after which isStarted
    // stays true. That is what lets start be called again below.
    EXPECT_FALSE(server->isStarted());
    EXPECT_EQ(clientFor(port).Get("/index.html").error(), httplib::Error::Connection);
    // The threads end on their own after stopSoon has returned, so their number is waited for and
    // not checked at once.
    EXPECT_TRUE(waitForThreads(before))
        << threadsOfThisProcess() << " threads, " << before << " before";

    server->start(served.string());
    EXPECT_TRUE(server->isStarted());
    EXPECT_EQ(server->getPort(), port) << "the page keeps its address";
    EXPECT_EQ(statusOf(clientFor(port).Get("/index.html")), 200);

    // Stopped before its accept loop has begun, which the library alone would ignore.
    for (int i = 0; i < 20; ++i)
    {
        // Each round stops a server that was started just before, so the stop may come ahead of
        // the accept loop. A thread left behind in any round would keep the final count above the
        // baseline.
        server->stopSoon();
        server->start(served.string());
    }
    server->stopSoon();
    EXPECT_TRUE(waitForThreads(before))
        << threadsOfThisProcess() << " threads, " << before << " before";
}

TEST_F(ServerTest, APortTakenWhileStoppedIsNeverSharedAnotherIsTaken)
{
    auto server = startServer(served);
    const int port = server->getPort();
    ASSERT_EQ(statusOf(clientFor(port).Get("/index.html")), 200);
    server->stopSoon();
    // A socket that offers to share its port, as the HTTP library's own do: another
    // instance's page would be answered by it.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // SO_REUSEADDR lets this bind succeed even if connections of the stopped server still linger
    // on the port. A failure here means that the port was not released, and the rest of the test
    // would prove nothing.
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ASSERT_EQ(::listen(other, 4), 0);

    server->start(served.string());
    EXPECT_GT(server->getPort(), 0);
    // The old port is in use by another listener, so the server has to move to a new one instead
    // of binding beside it.
    EXPECT_NE(server->getPort(), port);
    EXPECT_EQ(statusOf(clientFor(server->getPort()).Get("/index.html")), 200);
    ::close(other);
}

struct RequestCase
{
    const char* text; // a path or a Host header
    int status;
};

TEST_F(ServerTest, PathsOutsideTheDirectoryAreNotFound)
{
    auto server = startServer(served);
    auto client = clientFor(server->getPort());
    // The first five climb out with dots, plain or escaped (%2e is a dot, %2F a slash); each would
    // reach the private file beside the served directory. "//etc/hostname" leaves an absolute path
    // once one slash is removed, and joining that to a directory would replace the directory.
    // "%00" would cut the name to "/index.html" in code that reads it as a C string.
    const RequestCase cases[] = {
        {"/../secret.txt", 404},
        {"/widgets/../../secret.txt", 404},
        {"/%2e%2e/secret.txt", 404},
        {"/%2E%2E%2Fsecret.txt", 404},
        {"/widgets/%2e%2e/%2e%2e/secret.txt", 404},
        {"//etc/hostname", 404},
        {"/leak.txt", 404},
        {"/outlink/secret.txt", 404},
        {"/outlink/", 404},
        {"/index.html%00.js", 404},
        // Links and dot segments that stay inside are served.
        {"/alias.html", 200},
        {"/widgetlink/slider.js", 200},
        {"/widgets/../index.html", 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusOf(client.Get(c.text)), c.status) << c.text;
}

TEST_F(ServerTest, RequestsNamingAnotherHostAreRefused)
{
    auto server = startServer(served);
    const int port = server->getPort();
    const std::string portText = std::to_string(port);
    const RequestCase cases[] = {
        {"127.0.0.1:", 200},
        {"localhost:", 200},
        {"LocalHost:", 200},
        {"attacker.example:", 403},
        {"127.0.0.1.attacker.example:", 403},
        {"127.0.0.2:", 403},
        {"127.0.0.1", 403}, // no port: compared as given, so the bound port is missing
        {"localhost", 403},
    };
    auto client = clientFor(port);
    for (const auto& c : cases)
    {
        std::string host = c.text;
        if (host.back() == ':')
            host += portText;
        EXPECT_EQ(statusOf(client.Get("/index.html", {{"Host", host}})), c.status) << host;
    }
    // Requests that another site's page makes are refused; the web view's own are not.
    const std::pair<const char*, int> fetchSites[] = {
        {"none", 200}, {"same-origin", 200}, {"same-site", 403}, {"cross-site", 403}};
    for (const auto& [site, status] : fetchSites)
        EXPECT_EQ(statusOf(client.Get("/index.html", {{"Sec-Fetch-Site", site}})), status) << site;
    EXPECT_EQ(statusOf(client.Get("/stop", {{"Sec-Fetch-Site", "cross-site"}})), 403);

    // A foreign host cannot stop the server either.
    EXPECT_EQ(statusOf(client.Get("/stop", {{"Host", "attacker.example:" + portText}})), 403);
    // A 200 here shows that neither refused /stop request ended the accept loop.
    EXPECT_EQ(statusOf(client.Get("/index.html")), 200);

    // This request has no Host header at all, which the client library would add by itself. The
    // next one differs only in having the header, so the 403 comes from its absence and not from
    // HTTP/1.0.
    EXPECT_EQ(rawRequestStatus(port, "GET /index.html HTTP/1.0\r\n\r\n"), 403);
    EXPECT_EQ(rawRequestStatus(port, "GET /index.html HTTP/1.0\r\nHost: 127.0.0.1:" + portText +
                                         "\r\n\r\n"),
              200);
}

} // namespace
