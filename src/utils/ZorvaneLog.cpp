// The process-wide logger and its records.
#include "ZorvaneLog.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "IPlugLog.h"

namespace zorvane
{

Logger& Logger::getInstance()
{
    static Logger instance;
    return instance;
}

namespace
{
// The framework's records join ours, as INFO records.
[[maybe_unused]] const bool frameworkLogJoined = []
{
    iplug::SetLogSink([](const std::string& message) { LogInfo() << message; });
    return true;
}();
} // namespace

void Logger::setLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (logFile.is_open())
        logFile.close();
    logFile.clear();
    logFile.open(path, std::ios::out | std::ios::app);
    if (!logFile.is_open())
        throw std::runtime_error("Failed to open log file: " + path);
}

std::string Logger::timeStamp(std::chrono::system_clock::time_point when)
{
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[96]; // room for any int the fields could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

void Logger::logMessage(const std::string& text, const std::string& origin)
{
    std::string stamp = timeStamp(std::chrono::system_clock::now());
    if (!origin.empty())
        stamp += " " + origin;
    std::lock_guard<std::mutex> lock(mutex);
    // A host's standard output is not the plug-in's: once an instance has named its log
    // file, records go there only.
    if (logFile.is_open())
    {
        // Every line of the file starts with a time stamp, those of a record of several lines
        // too, so that the file can be read (and filtered) line by line.
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start))
            logFile << stamp << ' ' << std::string_view(text).substr(start, end - start) << '\n';
        logFile << stamp << ' ' << std::string_view(text).substr(start) << '\n' << std::flush;
        // A failed write is dropped, but must not silence every later record.
        logFile.clear();
        return;
    }
    std::cout << text << '\n' << std::flush;
    std::cout.clear();
}

LogStream::LogStream(const char* levelText, bool withLocation, const char* sourceFile,
                     int sourceLine, const char* sourceFunction)
    : level(levelText), hasLocation(withLocation), file(sourceFile), line(sourceLine),
      function(sourceFunction)
{
}

LogStream::LogStream(LogStream&& other) noexcept
    : level(other.level), hasLocation(other.hasLocation), message(std::move(other.message)),
      file(other.file), line(other.line), function(other.function), origin(std::move(other.origin)),
      active(other.active)
{
    other.active = false;
}

LogStream::~LogStream()
{
    if (!active)
        return;
    // Nothing may leave a destructor; a record that cannot be written is lost.
    try
    {
        Logger::getInstance().logMessage(compose(), origin);
    }
    catch (...)
    {
    }
}

static const char* lastPathComponent(const char* path)
{
    if (path == nullptr)
        return "";
    const char* result = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            result = p + 1;
    return result;
}

std::string LogStream::compose() const
{
    std::ostringstream record;
    const std::string text = message.str();
    record << "Zorvane " << level << ": " << text;
    // A blank keeps the location apart from the message; an empty message needs none.
    if (hasLocation)
        record << (text.empty() || std::isspace(static_cast<unsigned char>(text.back())) ? "" : " ")
               << lastPathComponent(file) << " (" << line << ") "
               << (function != nullptr ? function : "")
               << " [Thread ID: " << std::this_thread::get_id() << "]";
    return record.str();
}

LogStream LogInfo()
{
    return LogStream("INFO", false, "", 0, "");
}

LogStream LogInfoFrom(std::string origin)
{
    LogStream record = LogInfo();
    record.setOrigin(std::move(origin));
    return record;
}

LogStream LogVerbose(const char* file, int line, const char* function)
{
    return LogStream("VERBOSE", true, file, line, function);
}

} // namespace zorvane
