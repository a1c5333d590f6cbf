// Audio files for function tables: decoded with libsndfile (WAV, FLAC, Ogg Vorbis, MP3 and
// the rest of its formats) and resampled with libsoxr at high quality.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include <sndfile.h>
#include <soxr.h>

#include "ZorvaneUtils.h"

namespace zorvane::File
{

namespace
{

// Lets a unique_ptr own the handle, so every return from readAudioFile closes the file. unique_ptr
// skips its deleter for null, so sf_close is never called for a file that failed to open.
struct SndfileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Every interleaved value of the file; the frame count libsndfile reports is only a hint
// for some formats, so reading goes on until the file ends.
std::vector<double> readAll(SNDFILE* file, int channels, sf_count_t framesHint)
{
    std::vector<double> values;
    // Dividing the limit by channels, which the caller has checked to be positive, keeps
    // framesHint * channels from overflowing. A missing or huge hint only costs the reservation,
    // not the read.
    if (framesHint > 0 && framesHint < std::numeric_limits<int32_t>::max() / channels)
        values.reserve(static_cast<size_t>(framesHint * channels));
    constexpr sf_count_t chunkFrames = 65536;
    std::vector<double> chunk(static_cast<size_t>(chunkFrames * channels));
    for (;;)
    {
        const sf_count_t frames = sf_readf_double(file, chunk.data(), chunkFrames);
        if (frames <= 0)
            break;
        values.insert(values.end(), chunk.begin(), chunk.begin() + frames * channels);
        // An oversized file yields an empty vector, which the caller handles like an unreadable
        // one. The test runs after each chunk, so growth past the limit is at most one chunk.
        if (values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return {};
    }
    return values;
}

// Converts the whole buffer in one call and keeps the channels interleaved. The result is empty if
// soxr reports an error.
std::vector<double> resample(const std::vector<double>& values, int channels, double fromRate,
                             double toRate)
{
    const size_t inFrames = values.size() / static_cast<size_t>(channels);
    // The added 1.0 leaves room for a fractional last frame: 44100 frames going from 44100 to
    // 48000 Hz get space for 48001.
    const auto outFrames =
        static_cast<size_t>(static_cast<double>(inFrames) * toRate / fromRate + 1.0);
    std::vector<double> out(outFrames * static_cast<size_t>(channels));
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    const soxr_error_t error =
        soxr_oneshot(fromRate, toRate, static_cast<unsigned>(channels), values.data(), inFrames,
                     nullptr, out.data(), outFrames, &done, &io, &quality, nullptr);
    if (error != nullptr)
        return {};
    // soxr reports in done how many frames it really wrote; cutting to that drops the unused zero
    // frames at the end.
    out.resize(done * static_cast<size_t>(channels));
    return out;
}

// One record a file, naming it: the author sees which file of the product did not load.
void logNotRead(const std::string& path, const std::string& why)
{
    LogInfo() << "Audio file " << path << " not read: " << why;
}

// The file, opened for reading when it is a regular file within the limit; -1 with a record
// otherwise. Opening without blocking and checking the open descriptor: a FIFO would make
// the opener wait for a writer, and a check of the path before opening it could be raced.
int openAudioFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        logNotRead(path, std::strerror(errno)); // missing or unreadable
        return -1;
    }
    struct stat info
    {
    };
    std::string why;
    if (::fstat(fd, &info) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        why = S_ISDIR(info.st_mode) ? "a directory" : "not a regular file";
    else if (info.st_size > kMaxAudioFileSize)
        why = "larger than " + std::to_string(kMaxAudioFileSize) + " bytes";
    // A regular file never blocks; libsndfile expects blocking reads.
    else if (const int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        why = std::strerror(errno);
    if (why.empty())
        return fd;
    ::close(fd);
    logNotRead(path, why);
    return -1;
}

} // namespace

template <class T> Soundfile<T> readAudioFile(const std::string& path, int32_t rate)
{
    const int fd = openAudioFile(path);
    if (fd < 0)
        return {};
    SF_INFO info{};
    // libsndfile closes the descriptor with the file, or at once when it cannot open it.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (file == nullptr || info.channels <= 0 || info.samplerate <= 0)
    {
        logNotRead(path, "not audio that libsndfile reads");
        return {};
    }

    auto values = readAll(file.get(), info.channels, info.frames);
    if (values.empty())
    {
        logNotRead(path, "it holds no samples");
        return {};
    }
    if (rate > 0 && rate != info.samplerate)
        values = resample(values, info.channels, info.samplerate, rate);
    if (values.empty() || values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    {
        logNotRead(path, "it could not be brought to the rate of " + std::to_string(rate) + " Hz");
        return {};
    }

    const auto count = static_cast<int32_t>(values.size());
    if constexpr (std::is_same_v<T, double>)
        return Soundfile<T>(std::move(values), info.channels, count);
    else
        return Soundfile<T>(std::vector<T>(values.begin(), values.end()), info.channels, count);
}

// The template's body is in this source file, so another element type needs its own instantiation
// line here before other sources can link to it.
template Soundfile<double> readAudioFile<double>(const std::string& path, int32_t rate);

} // namespace zorvane::File
