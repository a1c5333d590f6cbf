/*
 * Carries newline-ended lines both ways over one non-blocking descriptor, driven by the GLib main
 * loop. After Start, ReadAvailable gathers input and DeliverLines hands each complete line to the
 * handler. Send writes at once if it can, and what the socket will not take waits in mOutput for
 * OnWritable. Close only marks the channel and tells the owner; the descriptor stays open until
 * the destructor.
 */
#include "LineChannel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "webview/WebViewHelperProtocol.h"

namespace iplug::webview_helper
{

namespace
{
// Read at most this much per turn of the main loop, so a flood of input cannot starve the
// view's own events.
constexpr size_t kReadBudget = 4 * 1024 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
// Sent output is cut from the buffer once this much has piled up at its front.
constexpr size_t kCompactBytes = 1024 * 1024;
} // namespace

LineChannel::LineChannel(int fd, LineHandler onLine, CloseHandler onClose)
    : mFd(fd), mOnLine(std::move(onLine)), mOnClose(std::move(onClose))
{
}

LineChannel::~LineChannel()
{
    // Both sources hold a raw pointer to this object and watch the descriptor, so they go before
    // it is closed.
    if (mReadSource)
        g_source_remove(mReadSource);
    if (mWriteSource)
        g_source_remove(mWriteSource);
    if (mFd >= 0)
        close(mFd);
}

bool LineChannel::Start(std::string& error)
{
    // The web engine's own processes must not inherit the socket: they would keep it open
    // after this process is gone.
    const int flags = fcntl(mFd, F_GETFL);
    if (flags == -1 || fcntl(mFd, F_SETFL, flags | O_NONBLOCK) == -1 ||
        fcntl(mFd, F_SETFD, FD_CLOEXEC) == -1)
    {
        error = std::strerror(errno);
        return false;
    }
    mReadSource = g_unix_fd_add(mFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                &LineChannel::OnReadable, this);
    return true;
}

gboolean LineChannel::OnReadable(gint, GIOCondition, gpointer self)
{
    auto* channel = static_cast<LineChannel*>(self);
    if (channel->ReadAvailable())
        return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten to keep the destructor
    // from removing it again.
    channel->mReadSource = 0;
    return G_SOURCE_REMOVE;
}

bool LineChannel::ReadAvailable()
{
    char buffer[kReadChunk];
    size_t taken = 0;
    // Leaving because the budget is spent loses nothing: unread input makes the source fire again
    // on the next turn.
    while (!mClosed && taken < kReadBudget)
    {
        const ssize_t got = read(mFd, buffer, sizeof buffer);
        if (got > 0)
        {
            taken += static_cast<size_t>(got);
            mInput.append(buffer, static_cast<size_t>(got));
            DeliverLines();
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A plug-in that closes its end with our answers unread resets the connection: that
        // is an ordinary end too.
        const bool ended = got == 0 || errno == ECONNRESET;
        Close(ended ? std::string() : std::string("reading failed: ") + std::strerror(errno));
    }
    return !mClosed;
}

void LineChannel::DeliverLines()
{
    size_t start = 0;
    while (!mClosed)
    {
        // mScanned counts the bytes of the unfinished line already searched. If 65536 bytes came
        // without a newline, the next search begins at 65536 instead of rescanning them.
        const size_t end = mInput.find('\n', start + mScanned);
        const size_t length = (end == std::string::npos ? mInput.size() : end) - start;
        // Applies to an unfinished line too, so input without a newline cannot grow mInput without
        // limit.
        if (length > kMaxLineBytes)
        {
            Close("the plug-in sent a line longer than " + std::to_string(kMaxLineBytes) +
                  " bytes");
            return;
        }
        if (end == std::string::npos)
            break;
        mScanned = 0;
        // The line points into mInput and holds only for this call, which is why consumed lines
        // are erased after the loop. The handler may close the channel, so the loop tests mClosed
        // each time round.
        mOnLine(std::string_view(mInput).substr(start, length));
        start = end + 1;
    }
    if (mClosed)
        return;
    mInput.erase(0, start);
    mScanned = mInput.size();
}

LineChannel::SendResult LineChannel::Send(std::string_view line)
{
    if (!IsOpen())
        return SendResult::Closed;
    if (line.size() > kMaxLineBytes)
        return SendResult::TooLong;
    // Counts only what is still unsent; bytes before mWritten have gone out and merely await
    // removal.
    if (mOutput.size() - mWritten + line.size() > kMaxBacklogBytes)
        return SendResult::Backlogged;
    mOutput.append(line);
    mOutput.push_back('\n');
    // A waiting write source means the socket was full. The line then just queues behind the
    // earlier output, and OnWritable sends it in order.
    if (!mWriteSource)
        Flush();
    return SendResult::Queued;
}

// Tries even while a write source waits, but does not block: what the socket refuses stays in
// mOutput.
void LineChannel::FlushNow()
{
    if (IsOpen())
        Flush();
}

gboolean LineChannel::OnWritable(gint, GIOCondition, gpointer self)
{
    auto* channel = static_cast<LineChannel*>(self);
    // Flush returns true both when all is sent and when the socket is full again, so the
    // comparison tells them apart. mWriteSource stays set meanwhile, which keeps Flush from adding
    // a second source.
    if (channel->Flush() && channel->mWritten < channel->mOutput.size())
        return G_SOURCE_CONTINUE;
    channel->mWriteSource = 0;
    return G_SOURCE_REMOVE;
}

bool LineChannel::Flush()
{
    while (mWritten < mOutput.size())
    {
        const ssize_t put = write(mFd, mOutput.data() + mWritten, mOutput.size() - mWritten);
        if (put > 0)
        {
            mWritten += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // Erasing moves all the unsent bytes to the front, so it waits for a large sent part
            // instead of following every partial write.
            if (mWritten >= kCompactBytes)
            {
                mOutput.erase(0, mWritten);
                mWritten = 0;
            }
            if (!mWriteSource)
                mWriteSource = g_unix_fd_add(mFd, G_IO_OUT, &LineChannel::OnWritable, this);
            return true;
        }
        Close(std::string("writing failed: ") + std::strerror(errno));
        return false;
    }
    mOutput.clear();
    mWritten = 0;
    return true;
}

void LineChannel::Close(const std::string& problem)
{
    if (mClosed)
        return;
    // Set before the handler runs, so calls it makes back into the channel find it closed and the
    // owner is told once. An empty problem means an ordinary end.
    mClosed = true;
    mOnClose(problem);
}

} // namespace iplug::webview_helper
