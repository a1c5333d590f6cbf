// Audio files for function tables: decoded with libsndfile (WAV, FLAC, Ogg Vorbis, MP3 and
// the rest of its formats) and resampled with libsoxr at high quality.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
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

void logInvalidReader()
{
    ZORVANE_LOG_VERBOSE() << "reader is not valid";
}

} // namespace

// Every failure is logged and gives a default-constructed Soundfile. A rate of zero or less keeps
// the file's own sample rate.
template <class T> Soundfile<T> readAudioFile(const std::string& path, int32_t rate)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (file == nullptr || info.channels <= 0 || info.samplerate <= 0)
    {
        logInvalidReader();
        return {};
    }

    auto values = readAll(file.get(), info.channels, info.frames);
    if (values.empty())
    {
        logInvalidReader();
        return {};
    }
    if (rate > 0 && rate != info.samplerate)
        values = resample(values, info.channels, info.samplerate, rate);
    // Checked again because resampling can fail, or can push the value count beyond what the
    // int32_t count below can hold.
    if (values.empty() || values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    {
        logInvalidReader();
        return {};
    }

    // Counts single values over all channels, not frames: 100 stereo frames give 200.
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
