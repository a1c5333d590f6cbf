/*
 * Generates a predictable test signal and writes it to sound files through libsndfile.
 * writeSoundFile takes its data from expectedValues, so a reader's result can be compared with the
 * same function's output.
 */
#include "SoundFileFixtures.h"

#include <cmath>

#include <sndfile.h>

namespace soundfixtures
{

double sampleAt(int frame, int channel, int rate)
{
    // Channel 0 carries 220 Hz and channel 1 carries 440 Hz with its sign flipped, so swapped
    // channels show up.
    const double frequency = 220.0 * (channel + 1);
    return 0.5 * std::sin(2.0 * M_PI * frequency * frame / rate) * (channel % 2 == 0 ? 1.0 : -1.0);
}

std::vector<double> expectedValues(int channels, int rate, int frames)
{
    std::vector<double> values;
    values.reserve(static_cast<size_t>(channels) * static_cast<size_t>(frames));
    // Frames form the outer loop, giving the interleaved order that sf_writef_double expects.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values.push_back(sampleAt(f, c, rate));
    return values;
}

bool writeSoundFile(const std::string& path, int format, int channels, int rate, int frames)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    if (!sf_format_check(&info))
        return false;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto values = expectedValues(channels, rate, frames);
    const bool written = sf_writef_double(file, values.data(), frames) == frames;
    // Closing comes first in the condition so that it also happens after a short write.
    return sf_close(file) == 0 && written;
}

} // namespace soundfixtures
