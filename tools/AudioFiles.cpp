/*
 * Wraps libsndfile handles so that audio moves as interleaved doubles counted in frames and
 * failures surface as std::runtime_error. An output is opened, written in blocks and then
 * finished; its destructor deletes whatever was not finished successfully. The format for an
 * output comes from the family table, matched by extension or else by the input's major format,
 * and libsndfile is asked whether the input's encoding fits there.
 */
#include "AudioFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace zorvane_tool
{

namespace
{
struct Family
{
    const char* extension;
    int major;
    int usualSubtype;
    const char* name;
};

const Family kFamilies[] = {
    {".wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, "WAV"},
    {".flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, "FLAC"},
    {".aif", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, "AIFF"},
    {".aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, "AIFF"},
    {".ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, "Ogg"},
    {".caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT, "CAF"},
    {".w64", SF_FORMAT_W64, SF_FORMAT_FLOAT, "W64"},
    {".au", SF_FORMAT_AU, SF_FORMAT_FLOAT, "AU"},
};

const Family* familyOfMajor(int major)
{
    // Both AIFF rows share a major format; the first match is enough because their name and usual
    // subtype agree.
    for (const auto& family : kFamilies)
        if (family.major == major)
            return &family;
    return nullptr;
}

bool valid(int format, int channels)
{
    // The rate is fixed, so the answer speaks only for the format and the channel count.
    SF_INFO probe{};
    probe.format = format;
    probe.channels = channels;
    probe.samplerate = 48000;
    return sf_format_check(&probe) != 0;
}
} // namespace

AudioInput::AudioInput(const std::string& path)
{
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read the input " + path + ": " + sf_strerror(nullptr));
}

AudioInput::~AudioInput()
{
    if (file)
        sf_close(file);
}

sf_count_t AudioInput::read(double* interleaved, sf_count_t count)
{
    return sf_readf_double(file, interleaved, count);
}

AudioOutput::AudioOutput(const std::string& outputPath, int format, int channels, int sampleRate)
    : path(outputPath)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A throw here skips the destructor, so a failed open does not delete a file already at that
    // path.
    if (file == nullptr)
        throw std::runtime_error("cannot write the output " + path + ": " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioOutput::~AudioOutput()
{
    if (file)
        sf_close(file);
    if (!finished)
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

void AudioOutput::write(const double* interleaved, sf_count_t count)
{
    // A short write counts as a failure. The count is in frames: 512 stereo frames need 1024
    // doubles.
    if (sf_writef_double(file, interleaved, count) != count)
        throw std::runtime_error("cannot write the output " + path + ": " + sf_strerror(file));
}

void AudioOutput::finish()
{
    const int result = sf_close(file);
    // Cleared before the result is checked: if closing failed, the destructor must not close the
    // handle again, but it still removes the file because finished is false.
    file = nullptr;
    if (result != 0)
        throw std::runtime_error("cannot finish the output " + path + ": " +
                                 sf_error_number(result));
    finished = true;
}

int chooseOutputFormat(const std::string& outPath, std::optional<int> inputFormat, int channels)
{
    std::string extension = std::filesystem::path(outPath).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const Family* family = nullptr;
    for (const auto& candidate : kFamilies)
        if (extension == candidate.extension)
            family = &candidate;
    // An unlisted extension such as .v2, or none at all, falls back to the input's container.
    if (!family && inputFormat)
        family = familyOfMajor(*inputFormat & SF_FORMAT_TYPEMASK);
    if (!family)
        throw std::runtime_error("cannot tell the output format from " + outPath +
                                 " (name it .wav, .flac, .aiff, .ogg, .caf, .w64 or .au)");
    if (inputFormat)
    {
        // Only the subtype carries over; the input's endianness bits are dropped. A PCM_24 WAV
        // written to .flac stays PCM_24, while a float WAV fails valid() for FLAC and gets the
        // family's usual PCM_24 below.
        const int format = family->major | (*inputFormat & SF_FORMAT_SUBMASK);
        if (valid(format, channels))
            return format;
    }
    return family->major | family->usualSubtype;
}

std::string formatFamilyName(int format)
{
    const Family* family = familyOfMajor(format & SF_FORMAT_TYPEMASK);
    return family ? family->name : "audio";
}

} // namespace zorvane_tool
