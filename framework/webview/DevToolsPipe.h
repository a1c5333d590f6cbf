#pragma once
// The byte stream to and from a browser started with --remote-debugging-pipe: each message is
// one JSON text followed by a NUL byte.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace iplug
{

class DevToolsPipe
{
public:
    // Takes ownership of both descriptors.
    DevToolsPipe(int toBrowser, int fromBrowser);
    ~DevToolsPipe();
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    // Any thread. False when the browser is gone or did not take the message within timeout;
    // after a partial write the stream is unusable and every later send fails.
    bool Send(const std::string& message, std::chrono::milliseconds timeout);

    enum class ReadStatus
    {
        Message,
        Interrupted,
        Closed
    };
    // One reader thread: waits for the next whole message, the end of the stream, or Interrupt.
    ReadStatus Read(std::string& message);
    // Any thread: makes the pending and every later Read return Interrupted.
    void Interrupt();

    // Larger messages end the stream: no page of ours sends anything near this.
    static constexpr size_t kMaxMessageBytes = 64u << 20;

private:
    int mToBrowser;
    int mFromBrowser;
    int mWakeRead = -1;
    int mWakeWrite = -1;
    std::atomic<bool> mInterrupted{false};
    std::mutex mSendMutex;
    bool mBroken = false;
    std::string mPending; // bytes read after the last complete message
};

} // namespace iplug
