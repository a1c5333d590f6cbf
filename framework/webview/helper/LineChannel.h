#pragma once
// One line of text per message over the helper's socket, served by the GLib main loop. The
// socket is non-blocking: reads take what is there (a line may arrive in pieces, or several at
// once) and writes wait in a buffer until the socket takes them, so the view never stalls on a
// plug-in that is slow to read.
#include <glib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace iplug::webview_helper
{

class LineChannel
{
public:
    using LineHandler = std::function<void(std::string_view line)>;
    // Called once, when the peer has gone (problem empty) or the connection broke; nothing is
    // read or written after it.
    using CloseHandler = std::function<void(const std::string& problem)>;

    // Owns fd from here on and closes it when destroyed.
    LineChannel(int fd, LineHandler onLine, CloseHandler onClose);
    ~LineChannel();
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;

    // Starts reading; false (with errno's text in error) when the descriptor is unusable.
    bool Start(std::string& error);

    enum class SendResult
    {
        Queued,
        TooLong,    // the peer would take the line for a broken connection
        Backlogged, // the peer has not read what it was sent; the line is dropped
        Closed,
    };
    // Sends line (without its line break).
    SendResult Send(std::string_view line);
    // One last non-blocking attempt to hand over what is buffered, before the process ends.
    void FlushNow();
    bool IsOpen() const { return mFd >= 0 && !mClosed; }

    // Bytes of unread output beyond which lines are dropped.
    static constexpr size_t kMaxBacklogBytes = 256 * 1024 * 1024;

private:
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
    bool ReadAvailable(); // false once closed
    void DeliverLines();
    bool Flush(); // false once closed
    void Close(const std::string& problem);

    int mFd;
    LineHandler mOnLine;
    CloseHandler mOnClose;
    bool mClosed = false;
    guint mReadSource = 0;
    guint mWriteSource = 0;
    std::string mInput;
    size_t mScanned = 0; // bytes of mInput known to hold no line break
    std::string mOutput;
    size_t mWritten = 0; // bytes at the front of mOutput already sent
};

} // namespace iplug::webview_helper
