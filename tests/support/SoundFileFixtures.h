#pragma once
// Audio files written with libsndfile for the tests that read them back.
#include <string>
#include <vector>

namespace soundfixtures
{

// The value of channel c at frame f in every fixture file: distinct per channel, inside
// [-1, 1] and smooth enough to survive lossy coding.
double sampleAt(int frame, int channel, int rate);

// Writes frames of sampleAt() in the libsndfile format (SF_FORMAT_* major | subtype); false
// when libsndfile cannot write that format.
bool writeSoundFile(const std::string& path, int format, int channels, int rate, int frames);

// The interleaved values writeSoundFile() wrote (before any coding loss).
std::vector<double> expectedValues(int channels, int rate, int frames);

} // namespace soundfixtures
