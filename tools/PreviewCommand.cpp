/*
 * Runs a product live for its author: one thread feeds audio blocks to a hosted instance in real
 * time, while the calling thread loops over idle work, log output and file checks. A file change
 * saves the instance's state, ends the instance and its audio thread and starts a new pair from
 * that state; the bridge, and so the address, stays the same. HOME, the log path, the console
 * watcher and the web view factory are settings of the whole process that a run takes over, so two
 * runs must not overlap.
 */
#include "PreviewCommand.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AudioFiles.h"
#include "PreviewBridge.h"
#include "ProductFileWatch.h"
#include "ProductLocation.h"
#include "ZorvaneConsoleLog.h"
#include "ZorvaneInstall.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"
#include "host/HostDriver.h"

namespace zorvane_tool
{

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kDefaultRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr auto kWatchInterval = std::chrono::milliseconds(200);
constexpr auto kIdleInterval = std::chrono::milliseconds(10);

// A name that is no file or folder here is an installed product's.
std::string productFolderOf(const std::string& argument)
{
    std::error_code error;
    // What exists relative to the working directory wins over an installed product of the same
    // name. An argument that is not a plain file name goes back unchanged, for ProductLocation to
    // accept or refuse.
    if (fs::exists(argument, error) || !zorvane::Install::isPlainFileName(argument))
        return argument;
    const fs::path installed =
        fs::path(zorvane::Install::homeDirectory()) / "Library" / "ZorvaneAudio" / argument;
    if (!fs::is_directory(installed, error))
        throw std::runtime_error("no product folder " + argument + " and no installed product " +
                                 argument + " (no " + installed.string() + ")");
    return installed.string();
}

// The audio side: blocks at the pace of the sample rate, the input file in a loop or silence.
class AudioRun
{
public:
    // Keeps references to the driver and the input, so both must outlive this object. The thread
    // starts in the body, once the members that run() reads are set.
    AudioRun(iplug::HostDriver& driver, const std::vector<std::vector<double>>& source,
             double sampleRate)
        : host(driver), input(source), rate(sampleRate)
    {
        thread = std::thread([this] { run(); });
    }
    // Joining waits for the block in progress and its sleep, at most about one period after that
    // block; the driver may be destroyed only afterwards.
    ~AudioRun()
    {
        running = false;
        thread.join();
    }
    AudioRun(const AudioRun&) = delete;
    AudioRun& operator=(const AudioRun&) = delete;

private:
    void run()
    {
        const int channels = host.plugin().MaxNChannels(iplug::kInput);
        std::vector<std::vector<double>> block(
            static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(kBlockSize)));
        // The time one block lasts: 256 frames at 48000 Hz are about 5.33 ms.
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(kBlockSize / rate));
        size_t position = 0;
        auto next = Clock::now();
        while (running)
        {
            const size_t length = input.empty() ? 0 : input[0].size();
            // Both indexes wrap. A mono file feeds every input channel, and with 1000 frames the
            // block starting at 768 takes frames 768 to 999, then 0 to 23; the next starts at 1024
            // % 1000 = 24.
            for (size_t channel = 0; channel < block.size(); ++channel)
                for (size_t frame = 0; frame < static_cast<size_t>(kBlockSize); ++frame)
                    block[channel][frame] =
                        length == 0 ? 0.0
                                    : input[channel % input.size()][(position + frame) % length];
            if (length > 0)
                position = (position + kBlockSize) % length;
            host.process(block, kBlockSize);
            next += period;
            const auto now = Clock::now();
            // After a stall, keep time from now rather than rushing to catch up.
            if (now - next > std::chrono::milliseconds(100))
                next = now;
            // Sleeping until a deadline that advances by whole periods, rather than for a fixed
            // time, keeps the time spent in process() from adding up as drift.
            std::this_thread::sleep_until(next);
        }
    }

    iplug::HostDriver& host;
    const std::vector<std::vector<double>>& input;
    double rate;
    std::atomic<bool> running{true};
    std::thread thread;
};

// Sets rate only when there is a file, so the caller's default stands for silence. The result
// holds one vector per channel, or none for an empty path.
std::vector<std::vector<double>> readInput(const std::string& path, double& rate)
{
    if (path.empty())
        return {};
    AudioInput file(path);
    rate = file.sampleRate();
    const auto channels = static_cast<size_t>(file.channels());
    std::vector<double> interleaved(static_cast<size_t>(file.frames()) * channels);
    // The planar buffers are sized by what read() returned, not by what the file announced, so a
    // short read leaves no silent tail in the loop. In a stereo file, frame 3 of channel 1 is
    // sample 3 * 2 + 1 = 7.
    const auto frames = static_cast<size_t>(file.read(interleaved.data(), file.frames()));
    std::vector<std::vector<double>> planar(channels, std::vector<double>(frames));
    for (size_t frame = 0; frame < frames; ++frame)
        for (size_t channel = 0; channel < channels; ++channel)
            planar[channel][frame] = interleaved[frame * channels + channel];
    if (frames == 0)
        throw std::runtime_error(path + " holds no audio");
    return planar;
}

// The plug-in's own new records in the instance's log, for the author's terminal, without
// their time stamps. The instance's console (the records marked "#N") reaches the terminal
// through the console's watcher instead, which knows who printed a line.
class LogFollow
{
public:
    // Starts at the present end of the log, so records of earlier runs are not shown; a log that
    // does not exist yet is read from its beginning.
    explicit LogFollow(std::string logPath) : path(std::move(logPath))
    {
        std::error_code error;
        offset = fs::file_size(path, error);
        if (error)
            offset = 0;
    }
    void copyNew(std::ostream& out)
    {
        // Opened afresh at each call, so a log created later is picked up. Binary mode keeps
        // offset a true byte count.
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return;
        in.seekg(static_cast<std::streamoff>(offset));
        static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
        static const std::regex console(R"(^#\d+ )");
        std::string line;
        while (std::getline(in, line))
        {
            if (in.eof()) // not a whole line yet
                break;
            // The added 1 is the newline that getline removed. An unfinished last line never gets
            // here, so the next call reads it again from its start.
            offset += line.size() + 1;
            // The stamp has to go first, because the console pattern is anchored to the start of
            // the record: only then does a stamped "#3 hello" match and stay out.
            const std::string record = std::regex_replace(line, stamp, "");
            if (!std::regex_search(record, console))
                out << record << "\n";
        }
        out.flush();
    }

private:
    std::string path;
    std::uintmax_t offset = 0;
};

// Of Csound's own console, what an author must see: its errors and warnings. Its banners and
// bookkeeping (versions, "new alloc for instr 1:", section and score times) are left to the
// log.
bool isCsoundProblem(const std::string& line)
{
    // Whole words in either case: "WARNING: x" matches, "0 errors" does not.
    static const std::regex problem(R"(\b(error|warning)\b)", std::regex::icase);
    return std::regex_search(line, problem);
}

// For the length of the preview: the log goes where the plug-in's own goes, and the
// instance's console reaches the terminal.
class PreviewLog
{
public:
    // The watcher holds out by reference, so the stream must outlive this object. Lines of a kind
    // other than csound pass unfiltered.
    PreviewLog(const std::string& logPath, std::ostream& out)
    {
        zorvane::File::setLogFileOverride(logPath);
        zorvane::ConsoleLog::setWatcher(
            [&out](const std::string& text, zorvane::ConsoleLog::Line kind)
            {
                if (kind != zorvane::ConsoleLog::Line::csound || isCsoundProblem(text))
                    out << text << "\n";
            });
    }
    ~PreviewLog()
    {
        zorvane::ConsoleLog::setWatcher(nullptr);
        zorvane::File::setLogFileOverride("");
    }
    PreviewLog(const PreviewLog&) = delete;
    PreviewLog& operator=(const PreviewLog&) = delete;
};
} // namespace

// Returns 0 when the time is up or stop is set, and 1 after writing one line to errors when a
// std::exception ends the run, for instance because the port cannot be bound.
int preview(const PreviewOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        // The author's own resource directory, before the product is presented through
        // another home.
        const std::string resources = zorvane::File::getMacZorvaneResourceDir();
        // Changes HOME until it is destroyed. Declared before the log, the bridge and the
        // instance, it outlives them all.
        ProductLocation location(productFolderOf(options.product));
        PreviewLog previewLog(
            (fs::path(resources) / location.name() / (location.name() + ".log")).string(), out);
        // The author's own folder, not the link the instance finds it through.
        const fs::path folder = fs::canonical(fs::path(location.csdFile()).parent_path());
        // An input file's own rate replaces this default and drives both the instance and the
        // block timing, so the file is not resampled here.
        double rate = kDefaultRate;
        const auto input = readInput(options.input, rate);

        PreviewBridge bridge(folder, options.port);
        iplug::IWebView::SetBackendFactory(bridge.backendFactory());
        // The order matters when an exception unwinds: audio, declared later, goes first and joins
        // its thread while the host still exists, and both go before the bridge.
        std::unique_ptr<iplug::HostDriver> host;
        std::unique_ptr<AudioRun> audio;
        // The saved state is restored before the window opens, and the audio thread starts last,
        // so no block is processed during the setup.
        const auto start = [&](const iplug::IByteChunk* state)
        {
            host = std::make_unique<iplug::HostDriver>(
                std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{}));
            host->setProcessing(rate, kBlockSize);
            if (state != nullptr)
                host->restoreState(*state);
            host->plugin().OpenWindow(nullptr);
            audio = std::make_unique<AudioRun>(*host, input, rate);
        };
        // The reverse of start: the audio thread must have stopped before the window closes and
        // the host goes.
        const auto end = [&]
        {
            audio.reset();
            if (host)
                host->plugin().CloseWindow();
            host.reset();
        };
        // Made before the first start, so that what the instance logs while it is being built
        // counts as new.
        LogFollow log(zorvane::File::getLogFileAndPath());
        start(nullptr);

        const std::string url = "http://127.0.0.1:" + std::to_string(bridge.getPort()) + "/";
        out << location.name() << ": open " << url
            << " in a browser; the page and the instance reload when a file of " << folder.string()
            << " changes" << (options.seconds < 0 ? " (Ctrl-C ends the preview)" : "") << "\n";
        out.flush();
        // Called on this thread, so the loop below begins only when it returns.
        if (options.serving)
            options.serving(url);

        zorvane::ProductFileWatch watch(folder);
        const auto began = Clock::now();
        auto lastWatch = began;
        while (!(options.stop && *options.stop))
        {
            const auto now = Clock::now();
            // With seconds at 0 the first pass already ends the loop, before any idle call.
            if (options.seconds >= 0 &&
                now - began >= std::chrono::duration<double>(options.seconds))
                break;
            host->idle();
            log.copyNew(out);
            if (now - lastWatch >= kWatchInterval)
            {
                lastWatch = now;
                if (const std::string file = watch.changed(); !file.empty())
                {
                    // An editor may write a file in steps: let it finish.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    // The answer is dropped: writes during the pause belong to this reload and
                    // should not cause a second one.
                    watch.changed();
                    // Taken while the old host still exists, and kept in a local that outlives
                    // start().
                    const iplug::IByteChunk state = host->saveState();
                    end();
                    start(&state);
                    out << location.name() << ": " << file
                        << " changed; reloaded the instance and the page, values kept\n";
                    out.flush();
                }
            }
            std::this_thread::sleep_for(kIdleInterval);
        }
        // Ended before the last copy, so records written during the shutdown still reach the
        // terminal.
        end();
        log.copyNew(out);
        // The factory hands out the bridge, which is destroyed on return.
        iplug::IWebView::SetBackendFactory(nullptr);
        return 0;
    }
    catch (const std::exception& error)
    {
        iplug::IWebView::SetBackendFactory(nullptr);
        errors << "zorvane: preview: " << error.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
