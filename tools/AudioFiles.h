#pragma once
// Audio files through libsndfile, frame-interleaved doubles in and out.
#include <optional>
#include <string>

#include <sndfile.h>

namespace zorvane_tool
{

class AudioInput
{
public:
    // Throws std::runtime_error with libsndfile's reason.
    explicit AudioInput(const std::string& path);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    int channels() const { return info.channels; }
    int sampleRate() const { return info.samplerate; }
    sf_count_t frames() const { return info.frames; }
    int format() const { return info.format; }
    // Reads up to count frames; returns how many it read (0 at the end).
    sf_count_t read(double* interleaved, sf_count_t count);

private:
    SF_INFO info{};
    SNDFILE* file = nullptr;
};

class AudioOutput
{
public:
    // Throws std::runtime_error with libsndfile's reason. Samples beyond full scale are
    // clipped in integer formats rather than wrapped.
    AudioOutput(const std::string& path, int format, int channels, int sampleRate);
    // Removes the file unless finish() was called: a failed render leaves no partial output.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void write(const double* interleaved, sf_count_t count);
    void finish();

private:
    std::string path;
    SNDFILE* file = nullptr;
    bool finished = false;
};

// The output's libsndfile format: the family its extension names (.wav, .flac, .aif/.aiff,
// .ogg, .caf, .w64, .au), else the input's; the input's sample encoding where that family
// takes it, else the family's usual one. Throws when neither names a family.
int chooseOutputFormat(const std::string& outPath, std::optional<int> inputFormat, int channels);

// A short name of a format family for messages ("WAV", "FLAC", ...).
std::string formatFamilyName(int format);

} // namespace zorvane_tool
