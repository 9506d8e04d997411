// Big-endian field readers of K0x records.
#include <gtest/gtest.h>

#include <vector>

#include "expand/field_readers.h"

namespace {

// Raw bytes are read as one big-endian integer of the given width and multiplied by 2^exp. FF FE
// is -2 signed, so exp -2 gives -0.5; unsigned it is 65534, giving 16383.5.
TEST(FieldReaders, ScaledIntegers)
{
    struct Case { std::vector<std::uint8_t> bytes; unsigned width; int exp; bool sign; double want; };
    // The six-byte cases show that nothing is cut to 32 bits here, and the last case that a width
    // of 0 yields 0 whatever the byte holds.
    const Case cases[] = {
        {{0xFF, 0xFE}, 2, -2, true, -0.5},
        {{0xFF, 0xFE}, 2, -2, false, 16383.5},
        {{0x00, 0x00, 0x00, 0x01, 0x00, 0x02}, 6, 0, false, 65538.0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, 6, 0, true, -65536.0 + 1.0},
        {{0x80}, 1, 0, true, -128.0},
        {{0x80}, 1, 0, false, 128.0},
        {{0x12}, 0, 0, true, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(k01_get_scaled(k01_bytes(c.bytes), 0, c.width, c.exp, c.sign), c.want);
}

// A six-byte read keeps 03 04 05 06, unlike the scaled reader above. At position 4 two bytes are
// left and zeros fill the low half.
TEST(FieldReaders, UintKeepsLastFourBytesAndReadsZeroPastTheEnd)
{
    std::vector<std::uint8_t> b{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(k01_get_uint(b, 0, 0), 0u);
    EXPECT_EQ(k01_get_uint(b, 0, 2), 0x0102u);
    EXPECT_EQ(k01_get_uint(b, 0, 6), 0x03040506u);
    EXPECT_EQ(k01_get_uint(b, 4, 4), 0x05060000u);
    EXPECT_EQ(k01_get_u8(b, 60000), 0);
}

TEST(FieldReaders, Floats)
{
    // The same leading bytes serve both widths: as a float, 3F F8 00 00 has exponent 0 and
    // fraction 0.9375.
    std::vector<std::uint8_t> b{0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(k01_get_f64(b, 0), 1.5);
    EXPECT_FLOAT_EQ(k01_get_f32(b, 0), 1.9375f);
}

} // namespace

namespace {

// The one byte-order primitive under every field read: both orders, every
// width, inside the view and straddling its end (missing bytes are zero).
TEST(ByteOrder, LoadUintBothOrdersAndTruncatedTails)
{
    const std::vector<std::uint8_t> b{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    struct Case { std::size_t pos; unsigned width; k01_order order; std::uint64_t want; };
    // In a cut-off read the missing bytes are the low ones in big-endian order (07 08 becomes
    // 0x07080000) and the high ones in little-endian order (0x0807).
    const Case cases[] = {
        {0, 1, k01_order::big, 0x01},
        {0, 2, k01_order::big, 0x0102},
        {0, 2, k01_order::little, 0x0201},
        {1, 3, k01_order::big, 0x020304},
        {1, 3, k01_order::little, 0x040302},
        {4, 4, k01_order::big, 0x05060708},
        {4, 4, k01_order::little, 0x08070605},
        {0, 8, k01_order::big, 0x0102030405060708ull},
        {0, 8, k01_order::little, 0x0807060504030201ull},
        {6, 4, k01_order::big, 0x07080000},       // two bytes past the end
        {6, 4, k01_order::little, 0x00000807},
        {7, 8, k01_order::big, 0x0800000000000000ull},
        {8, 2, k01_order::big, 0},                // wholly past the end
        {100, 8, k01_order::little, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(k01_load_uint(b, c.pos, c.width, c.order), c.want) << c.pos << "/" << c.width;
}

} // namespace
