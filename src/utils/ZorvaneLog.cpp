// The process-wide logger and its records.
#include "ZorvaneLog.h"

#include <iostream>
#include <stdexcept>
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

void Logger::logMessage(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::cout << text << '\n' << std::flush;
    // A failed write is dropped, but must not silence every later record.
    std::cout.clear();
    if (logFile.is_open())
    {
        logFile << text << '\n' << std::flush;
        logFile.clear();
    }
}

LogStream::LogStream(const char* levelText, bool withLocation, const char* sourceFile,
                     int sourceLine, const char* sourceFunction)
    : level(levelText), hasLocation(withLocation), file(sourceFile), line(sourceLine),
      function(sourceFunction)
{
}

LogStream::LogStream(LogStream&& other) noexcept
    : level(other.level), hasLocation(other.hasLocation), message(std::move(other.message)),
      file(other.file), line(other.line), function(other.function), active(other.active)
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
        Logger::getInstance().logMessage(compose());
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
    record << "Zorvane " << level << ": " << message.str();
    if (hasLocation)
        record << lastPathComponent(file) << " (" << line << ") "
               << (function != nullptr ? function : "")
               << " [Thread ID: " << std::this_thread::get_id() << "]";
    return record.str();
}

LogStream LogInfo()
{
    return LogStream("INFO", false, "", 0, "");
}

LogStream LogVerbose(const char* file, int line, const char* function)
{
    return LogStream("VERBOSE", true, file, line, function);
}

} // namespace zorvane
