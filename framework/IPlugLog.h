#pragma once
// The framework's log records. The plug-in installs a sink (its own logger); without one,
// records go to standard error.
#include <functional>
#include <sstream>
#include <string>

namespace iplug
{

using LogSink = std::function<void(const std::string& message)>;

// Process-wide; safe to call from any thread.
void SetLogSink(LogSink sink);
void LogMessage(const std::string& message);

// One record, written when it goes out of scope: iplug::Log() << "text " << value;
class Log
{
public:
    Log() = default;
    ~Log() { LogMessage(mText.str()); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    template <class T> Log& operator<<(const T& value)
    {
        mText << value;
        return *this;
    }

private:
    std::ostringstream mText;
};

} // namespace iplug
