// The process-wide logger and its records.
#include "ZorvaneLog.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>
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

bool Logger::setLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (logFile.is_open())
        logFile.close();
    logPath = path;
    if (openFile())
    {
        toStandardError = false;
        return true;
    }
    toStandardError = true;
    // Said once for each path: every instance of a product tries its log again.
    static std::set<std::string> reported;
    if (reported.insert(path).second)
        std::cerr << "Zorvane: the log " << path
                  << " cannot be written; records go to standard error" << std::endl;
    return false;
}

bool Logger::openFile()
{
    logFile.clear();
    logFile.open(logPath, std::ios::out | std::ios::app);
    if (!logFile.is_open())
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(logPath, error);
    fileBytes = error ? 0 : size;
    return true;
}

std::string Logger::rotatedPath(const std::string& path)
{
    const std::filesystem::path file(path);
    return (file.parent_path() / (file.stem().string() + ".old" + file.extension().string()))
        .string();
}

void Logger::rotate()
{
    logFile.close();
    std::error_code error;
    std::filesystem::rename(logPath, rotatedPath(logPath), error);
    // Without the rename the file is started afresh, which still bounds it.
    if (!openFile() || (error && fileBytes > 0))
    {
        logFile.close();
        logFile.clear();
        logFile.open(logPath, std::ios::out | std::ios::trunc);
        fileBytes = 0;
    }
    if (!logFile.is_open())
        toStandardError = true;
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
        std::string lines;
        lines.reserve(text.size() + stamp.size() + 2);
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start))
            lines.append(stamp).append(" ").append(text, start, end - start).append("\n");
        lines.append(stamp).append(" ").append(text, start).append("\n");
        logFile << lines << std::flush;
        // A failed write is dropped, but must not silence every later record.
        logFile.clear();
        fileBytes += lines.size();
        if (fileBytes > kMaxFileBytes)
            rotate();
        return;
    }
    auto& stream = toStandardError ? std::cerr : std::cout;
    stream << text << '\n' << std::flush;
    stream.clear();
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

namespace
{
thread_local uint64_t recordsWritten = 0;
} // namespace

uint64_t recordsWrittenOnThisThread()
{
    return recordsWritten;
}

LogStream::~LogStream()
{
    if (!active)
        return;
    ++recordsWritten;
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

namespace
{
std::atomic<bool>& debugWanted()
{
    static std::atomic<bool> wanted = []
    {
        const char* level = std::getenv("ZORVANE_LOG");
        return level != nullptr && std::string_view(level) == "debug";
    }();
    return wanted;
}
} // namespace

bool debugRecordsWanted()
{
    return debugWanted().load(std::memory_order_relaxed);
}

void setDebugRecordsWanted(bool wanted)
{
    debugWanted().store(wanted, std::memory_order_relaxed);
}

LogStream LogDebug(const char* file, int line, const char* function)
{
    return LogStream("DEBUG", true, file, line, function);
}

} // namespace zorvane
