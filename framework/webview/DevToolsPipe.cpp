/*
 * Frames messages with a trailing NUL over two non-blocking descriptors, one per direction. Send
 * loops over partial writes under a mutex until the deadline, while Read collects bytes in a
 * buffer that only the single reader touches and cuts one message off it per call. A self-pipe
 * joins the two sides: Interrupt writes to it so that a Read blocked in poll returns at once.
 */
#include "DevToolsPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace iplug
{

namespace
{
void setNonBlocking(int fd)
{
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Writes to a socket without raising SIGPIPE when the peer is gone, to a pipe otherwise.
ssize_t writeSome(int fd, const char* data, size_t size)
{
    ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK)
        written = ::write(fd, data, size);
    return written;
}
} // namespace

DevToolsPipe::DevToolsPipe(int toBrowser, int fromBrowser)
    : mToBrowser(toBrowser), mFromBrowser(fromBrowser)
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        mWakeRead = wake[0];
        mWakeWrite = wake[1];
    }
    // Without O_NONBLOCK a full pipe would hold Send inside the write itself, where its deadline
    // is not looked at.
    setNonBlocking(mToBrowser);
    setNonBlocking(mFromBrowser);
}

DevToolsPipe::~DevToolsPipe()
{
    closeFd(mToBrowser);
    closeFd(mFromBrowser);
    closeFd(mWakeRead);
    closeFd(mWakeWrite);
}

bool DevToolsPipe::Send(const std::string& message, std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (mBroken || mToBrowser < 0)
        return false;
    const std::string framed = message + '\0';
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t offset = 0;
    while (offset < framed.size())
    {
        const ssize_t written =
            writeSome(mToBrowser, framed.data() + offset, framed.size() - offset);
        if (written > 0)
        {
            offset += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            mBroken = true;
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd out{mToBrowser, POLLOUT, 0};
        // A time-out before the first byte leaves mBroken false, so a later Send may still
        // succeed; at offset 10 of 50 it would turn true. A poll cut short by a signal returns -1
        // with revents 0 and just goes round again.
        if (left.count() <= 0 || ::poll(&out, 1, static_cast<int>(left.count())) == 0 ||
            (out.revents & (POLLERR | POLLHUP)))
        {
            // Part of the message may be written: the stream cannot be resynchronised.
            mBroken = offset > 0 || (out.revents & (POLLERR | POLLHUP));
            return false;
        }
    }
    return true;
}

DevToolsPipe::ReadStatus DevToolsPipe::Read(std::string& message)
{
    char buffer[65536];
    for (;;)
    {
        // Buffered data comes before any waiting: with "A\0B\0" pending, this call returns "A" and
        // the next returns "B" without a poll. Whole messages are therefore still handed out after
        // Interrupt.
        const auto end = mPending.find('\0');
        if (end != std::string::npos)
        {
            message.assign(mPending, 0, end);
            mPending.erase(0, end + 1);
            return ReadStatus::Message;
        }
        if (mInterrupted)
            return ReadStatus::Interrupted;
        if (mPending.size() > kMaxMessageBytes || mFromBrowser < 0)
            return ReadStatus::Closed;

        pollfd fds[2] = {{mFromBrowser, POLLIN, 0}, {mWakeRead, POLLIN, 0}};
        // The time-out only matters when the wake pipe could not be made.
        const int ready = ::poll(fds, mWakeRead >= 0 ? 2 : 1, 200);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return ReadStatus::Closed;
        }
        // When only one entry was polled, this revents keeps its initial 0.
        if (fds[1].revents & POLLIN)
            return ReadStatus::Interrupted;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        {
            const ssize_t received = ::read(mFromBrowser, buffer, sizeof(buffer));
            if (received > 0)
                mPending.append(buffer, static_cast<size_t>(received));
            else if (received == 0 || (errno != EAGAIN && errno != EINTR))
                return ReadStatus::Closed;
        }
    }
}

void DevToolsPipe::Interrupt()
{
    mInterrupted = true;
    if (mWakeWrite >= 0)
    {
        // The byte is never read back, so the wake end stays readable for later polls too.
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(mWakeWrite, &byte, 1);
    }
}

} // namespace iplug
