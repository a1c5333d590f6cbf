// The byte chunk that saved state travels in.
#include <gtest/gtest.h>

#include "IPlugStructs.h"

namespace
{

TEST(ByteChunk, ValuesComeBackInOrder)
{
    iplug::IByteChunk chunk;
    const double a = 0.25, b = -1e300;
    const int c = 42;
    // Put returns the size of the chunk after appending: two 8-byte doubles and a 4-byte int give
    // 8, 16 and 20.
    EXPECT_EQ(chunk.Put(&a), 8);
    EXPECT_EQ(chunk.Put(&b), 16);
    EXPECT_EQ(chunk.Put(&c), 20);

    double ra = 0, rb = 0;
    int rc = 0;
    // Get returns the position behind the value it read, which is where the next read has to
    // start.
    int pos = chunk.Get(&ra, 0);
    pos = chunk.Get(&rb, pos);
    pos = chunk.Get(&rc, pos);
    EXPECT_EQ(pos, 20);
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(rc, c);
}

TEST(ByteChunk, ReadPastTheEndFailsAndCopiesNothing)
{
    iplug::IByteChunk chunk;
    const double a = 1.5;
    chunk.Put(&a);
    double out = 7.0;
    // Eight bytes from position 1 would end at 9 in a chunk of 8, so the read fails as a whole.
    EXPECT_EQ(chunk.Get(&out, 1), -1);
    EXPECT_EQ(out, 7.0);
    EXPECT_EQ(chunk.Get(&out, -1), -1);
    EXPECT_EQ(chunk.Get(&out, 8), -1);
    EXPECT_EQ(chunk.GetBytes(&out, 0, 8), 8); // an empty read at the end is fine
    // Position plus size exceeds a 32-bit int here, so the bounds check must not depend on that
    // sum.
    EXPECT_EQ(chunk.GetBytes(&out, 8, 0x7fffffff), -1);
}

TEST(ByteChunk, EmptyOrNullPutsAddNothing)
{
    iplug::IByteChunk chunk;
    EXPECT_EQ(chunk.PutBytes(nullptr, 8), 0);
    const char byte = 'x';
    EXPECT_EQ(chunk.PutBytes(&byte, 0), 0);
    EXPECT_EQ(chunk.PutBytes(&byte, -3), 0);
    EXPECT_EQ(chunk.PutBytes(&byte, 1), 1);
}

} // namespace
