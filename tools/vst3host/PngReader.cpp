/*
 * Turns a PNG file into an RgbImage in one pass over its chunks. IHDR gives the size, the IDAT
 * pieces are joined into one zlib stream, and that stream is inflated into filtered rows, which
 * are then unfiltered from top to bottom. Each row needs the finished row above it, so the order
 * of rows matters. A problem in the file ends the read with a failed Outcome naming the path.
 */
#include "PngReader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vst3host
{

namespace
{
uint32_t bigEndian(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

// Picks the neighbour closest to left + up - upLeft; ties go to left, then up, the order PNG
// prescribes. With left 10, up 20 and upLeft 12 the estimate is 18, the distances are 8, 2 and 6,
// and up wins.
uint8_t paeth(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toUp <= toUpLeft ? up : upLeft);
}
} // namespace

Outcome readPng(const std::string& path, RgbImage& image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Outcome::failure("cannot read " + path);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return Outcome::failure(path + " is not a PNG file");
    int width = 0;
    int height = 0;
    std::vector<uint8_t> deflated;
    for (size_t at = 8; at + 12 <= file.size();)
    {
        const uint32_t length = bigEndian(&file[at]);
        // The 12 bytes are the length, type and CRC fields around the data; checking them here
        // keeps every read of data inside the file.
        if (at + 12 + length > file.size())
            return Outcome::failure(path + " is cut short");
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        if (type == "IHDR")
        {
            if (length < 13 || data[8] != 8 || data[9] != 2 || data[12] != 0)
                return Outcome::failure(path + " is not an 8-bit RGB PNG without interlacing");
            width = static_cast<int>(bigEndian(data));
            height = static_cast<int>(bigEndian(data + 4));
        }
        else if (type == "IDAT")
            deflated.insert(deflated.end(), data, data + length);
        else if (type == "IEND")
            break;
        at += 12 + length;
    }
    // Also catches a missing IHDR, which leaves both at 0, and sizes too large for int, which turn
    // negative.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Outcome::failure(path + " has no usable size");
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rows((rowBytes + 1) * static_cast<size_t>(height));
    uLongf size = static_cast<uLongf>(rows.size());
    // The size must match exactly, as a shorter stream would leave rows without data.
    if (uncompress(rows.data(), &size, deflated.data(), static_cast<uLong>(deflated.size())) !=
            Z_OK ||
        size != rows.size())
        return Outcome::failure(path + "'s pixels cannot be inflated");

    image = RgbImage(width, height);
    std::vector<uint8_t> previous(rowBytes, 0);
    for (int y = 0; y < height; ++y)
    {
        const uint8_t filter = rows[static_cast<size_t>(y) * (rowBytes + 1)];
        uint8_t* row = &rows[static_cast<size_t>(y) * (rowBytes + 1) + 1];
        for (size_t i = 0; i < rowBytes; ++i)
        {
            // Three bytes back is the same channel of the pixel to the left, already unfiltered
            // because the row is decoded in place.
            const int left = i >= 3 ? row[i - 3] : 0;
            const int up = previous[i];
            const int upLeft = i >= 3 ? previous[i - 3] : 0;
            switch (filter)
            {
            case 0:
                break;
            case 1:
                row[i] = static_cast<uint8_t>(row[i] + left);
                break;
            case 2:
                row[i] = static_cast<uint8_t>(row[i] + up);
                break;
            case 3:
                // The sum is an int, so it cannot wrap before halving; only the result wraps: 110
                // with left 200 and up 101 gives 260, stored as 4.
                row[i] = static_cast<uint8_t>(row[i] + (left + up) / 2);
                break;
            case 4:
                row[i] = static_cast<uint8_t>(row[i] + paeth(left, up, upLeft));
                break;
            default:
                return Outcome::failure(path + " has a row filter PNG does not know");
            }
        }
        std::memcpy(image.pixels.data() + static_cast<size_t>(y) * rowBytes, row, rowBytes);
        std::memcpy(previous.data(), row, rowBytes);
    }
    return {};
}

} // namespace vst3host
