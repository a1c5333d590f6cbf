// A PNG is a signature and chunks (length, type, data, CRC of type and data): IHDR with the
// size and format, IDAT with the zlib-deflated rows (each led by its filter byte, 0 here), IEND.
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PngWriter.h"

namespace vst3host
{

namespace
{
// Highest byte first whatever the machine's byte order: 640 is 0x280 and becomes 00 00 02 80.
void appendBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    // Kept as an index, since the inserts may reallocate the vector and would leave a pointer
    // dangling.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    appendBigEndian(out, static_cast<uint32_t>(crc));
}
} // namespace

Outcome writePng(const RgbImage& image, const std::string& path)
{
    if (image.width <= 0 || image.height <= 0)
        return Outcome::failure("cannot write an empty image to " + path);
    std::vector<uint8_t> header;
    appendBigEndian(header, static_cast<uint32_t>(image.width));
    appendBigEndian(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace

    // Three bytes a pixel, with one filter byte added per row: a 2 by 2 image gives 2 * (6 + 1) =
    // 14 bytes before compression.
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    std::vector<uint8_t> rows;
    rows.reserve((rowBytes + 1) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
    {
        rows.push_back(0);
        // Rows are packed without padding, so pixels must hold at least width * height * 3 bytes.
        const auto* row = image.pixels.data() + static_cast<size_t>(y) * rowBytes;
        rows.insert(rows.end(), row, row + rowBytes);
    }
    // The worst-case size goes in as the buffer's capacity; compress2 overwrites it with the size
    // actually used, to which the buffer is then cut.
    uLongf deflatedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> deflated(deflatedSize);
    if (compress2(deflated.data(), &deflatedSize, rows.data(), static_cast<uLong>(rows.size()),
                  Z_BEST_SPEED) != Z_OK)
        return Outcome::failure("zlib could not compress the image");
    deflated.resize(deflatedSize);

    // The file is put together in memory first, so a failed compression leaves an existing file
    // untouched.
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", deflated);
    appendChunk(file, "IEND", {});

    // Closes the file on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out)
        return Outcome::failure("cannot write " + path + ": " + std::strerror(errno));
    // The flush pushes out what stdio still buffers, so that a full disk shows up here, while it
    // can still be reported.
    if (std::fwrite(file.data(), 1, file.size(), out.get()) != file.size() ||
        std::fflush(out.get()) != 0)
        return Outcome::failure("cannot write " + path + ": " + std::strerror(errno));
    return {};
}

} // namespace vst3host
