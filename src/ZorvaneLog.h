#pragma once
// The process-wide logger: every record goes to the log file once one is set, each line
// after its time stamp (UTC, to the millisecond); until then to standard output. A log that
// cannot be written never stops the caller: its records go to standard error instead.
#include <chrono>
#include <cstdint>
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
    // Closes the current file and opens path for appending. False when it cannot be opened
    // (a read-only home, a folder in its place): records then go to standard error, which
    // says so once for each such path.
    bool setLogFile(const std::string& path);
    // A file that grows past this is renamed to rotatedPath(path), replacing the one there,
    // and a new file is started: a product's logs take at most twice this much.
    static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{8} << 20;
    // "Name.log" -> "Name.old.log": the product's file watch passes over both.
    static std::string rotatedPath(const std::string& path);
    // origin, when given, marks the line in the file (a plug-in instance's "#3").
    void logMessage(const std::string& text, const std::string& origin = {});
    // "2026-01-31T12:34:56.789Z"
    static std::string timeStamp(std::chrono::system_clock::time_point when);

private:
    Logger() = default;
    bool openFile();
    void rotate();
    std::ofstream logFile;
    std::string logPath;
    std::uintmax_t fileBytes = 0;
    // Records go to standard error: the named file could not be written.
    bool toStandardError = false;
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

// The records this thread has written since it started. A product's parse that wrote none
// is handed to later instances in place of parsing again (ParsedProduct).
uint64_t recordsWrittenOnThisThread();

LogStream LogInfo();
// An INFO record whose line in the log file carries origin after its time stamp.
LogStream LogInfoFrom(std::string origin);
LogStream LogVerbose(const char* file, int line, const char* function);

// Routine records (every table redraw, every start of Csound) say nothing a product's author
// needs and would bury what does: they are written only when the environment's ZORVANE_LOG is
// "debug" (read once), or after setDebugRecordsWanted(true).
bool debugRecordsWanted();
void setDebugRecordsWanted(bool wanted);
LogStream LogDebug(const char* file, int line, const char* function);

} // namespace zorvane

#define ZORVANE_LOG_VERBOSE() ::zorvane::LogVerbose(__FILE__, __LINE__, __func__)
// The record's text is not even composed when debug records are not wanted.
#define ZORVANE_LOG_DEBUG()                                                                        \
    if (!::zorvane::debugRecordsWanted())                                                          \
    {                                                                                              \
    }                                                                                              \
    else                                                                                           \
        ::zorvane::LogDebug(__FILE__, __LINE__, __func__)
