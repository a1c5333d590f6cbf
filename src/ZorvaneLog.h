#pragma once
// The process-wide logger: every record goes to the log file once one is set, each line
// after its time stamp (UTC, to the millisecond); until then to standard output.
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace zorvane
{

class Logger
{
public:
    static Logger& getInstance();
    // Closes the current file and opens path for appending; throws std::runtime_error
    // "Failed to open log file: <path>" when it cannot be opened.
    void setLogFile(const std::string& path);
    // origin, when given, marks the line in the file (a plug-in instance's "#3").
    void logMessage(const std::string& text, const std::string& origin = {});
    // "2026-01-31T12:34:56.789Z"
    static std::string timeStamp(std::chrono::system_clock::time_point when);

private:
    Logger() = default;
    std::ofstream logFile;
    std::mutex mutex;
};

// One record; written when it goes out of scope.
class LogStream
{
public:
    LogStream(const char* level, bool hasLocation, const char* file, int line,
              const char* function);
    ~LogStream();
    LogStream(LogStream&& other) noexcept;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    template <class T> LogStream& operator<<(const T& value)
    {
        message << value;
        return *this;
    }
    // The composed record text (without the line end).
    std::string compose() const;
    // Who the record is from, for the log file's line; not part of the record's text.
    void setOrigin(std::string from) { origin = std::move(from); }

private:
    const char* level;
    bool hasLocation;
    std::ostringstream message;
    const char* file;
    int line;
    const char* function;
    std::string origin;
    bool active = true;
};

LogStream LogInfo();
// An INFO record whose line in the log file carries origin after its time stamp.
LogStream LogInfoFrom(std::string origin);
LogStream LogVerbose(const char* file, int line, const char* function);

} // namespace zorvane

#define ZORVANE_LOG_VERBOSE() ::zorvane::LogVerbose(__FILE__, __LINE__, __func__)
