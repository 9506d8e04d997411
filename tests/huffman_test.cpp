// The static Huffman code: the code its tree procedure defines, and the
// table-driven decoder against a bit-by-bit reading of that code.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "blocks/huffman.h"
#include "k01/k01.h"
#include "tests/gen/dat_gen.h"

namespace {

struct Code {
    std::string bits; // as read from the root
};

Code code_of(unsigned symbol)
{
    std::uint32_t b = 0;
    unsigned n = 0;
    EXPECT_TRUE(k01_huffman_code(symbol, &b, &n));
    Code c;
    for (unsigned i = n; i-- > 0;)
        c.bits += (b >> i) & 1 ? '1' : '0';
    return c;
}

class Huffman : public ::testing::Test {
protected:
    void SetUp() override
    {
        k01_library_init();
        k01_huffman_prepare(); // the block and stream framing do this before they decode
    }
};

TEST_F(Huffman, CodeLengthsFollowFromTheWeights)
{
    std::map<unsigned, unsigned> histogram;
    for (unsigned s = 0; s < K01_HUFFMAN_SYMBOLS; ++s)
        ++histogram[unsigned(code_of(s).bits.size())];
    const std::map<unsigned, unsigned> want{{3, 1}, {4, 1}, {5, 4}, {6, 7}, {7, 19}, {8, 47}, {9, 75}, {10, 101}, {11, 2}};
    EXPECT_EQ(histogram, want);
}

TEST_F(Huffman, ReferenceCodes)
{
    const struct { unsigned symbol; const char *bits; } cases[] = {
        {0, "100"}, {34, "0100"}, {32, "00010"}, {2, "01011"}, {255, "00111"},
        {1, "000110"}, {48, "110110"}, {256, "10111001111"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(code_of(c.symbol).bits, c.bits) << "symbol " << c.symbol;
}

// Decodes `bytes` bit by bit with the codes the tree defines: the reading the
// table must reproduce. Returns the yielded bytes per input byte, -1 for the
// end symbol.
std::vector<std::vector<int>> reference_decode(const std::vector<std::uint8_t> &bytes)
{
    std::map<std::string, unsigned> by_code;
    for (unsigned s = 0; s < K01_HUFFMAN_SYMBOLS; ++s)
        by_code[code_of(s).bits] = s;
    std::vector<std::vector<int>> out;
    std::string open;
    for (std::uint8_t byte : bytes) {
        std::vector<int> got;
        for (int bit = 7; bit >= 0; --bit) {
            open += (byte >> bit) & 1 ? '1' : '0';
            auto it = by_code.find(open);
            if (it == by_code.end())
                continue;
            open.clear();
            if (it->second == K01_HUFFMAN_END_SYMBOL) {
                got = {-1}; // the rest of the byte, and what it yielded, is dropped
                break;
            }
            got.push_back(int(it->second));
        }
        out.push_back(got);
    }
    return out;
}

TEST_F(Huffman, TableDecodesLikeTheTree)
{
    datgen::Rng rng(7);
    std::vector<std::uint8_t> bytes(20000);
    for (std::uint8_t &b : bytes)
        b = rng.byte();
    // Sprinkle end symbols (10111001111) at every bit offset.
    for (unsigned shift = 0; shift < 8; ++shift) {
        const std::uint32_t end = 0x5CFu << (13 - shift); // 11 bits placed in 24
        const std::size_t at = 1000 * (shift + 1);
        bytes[at] = std::uint8_t(end >> 16);
        bytes[at + 1] = std::uint8_t(end >> 8);
        bytes[at + 2] = std::uint8_t(end);
    }
    const auto want = reference_decode(bytes);
    k01_huffman_cursor cursor;
    std::uint8_t out[4];
    k01_huffman_decode_byte(&cursor, 0, out, 1);
    unsigned ends = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t n = k01_huffman_decode_byte(&cursor, bytes[i], out, 0);
        std::vector<int> got;
        if (n == K01_HUFFMAN_END_REACHED) {
            got = {-1};
            ++ends;
        } else {
            got.assign(out, out + n);
        }
        ASSERT_EQ(got, want[i]) << "input byte " << i;
    }
    EXPECT_GE(ends, 1u);
}

TEST_F(Huffman, CodesSpanBytes)
{
    k01_huffman_cursor cursor;
    std::uint8_t out[4] = {};
    k01_huffman_decode_byte(&cursor, 0, out, 1);
    // 0x92 = 100 100 10: two zero bytes, then "10" stays open...
    ASSERT_EQ(k01_huffman_decode_byte(&cursor, 0x92, out, 0), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    // ...so a following 0 bit completes a third 0 (100), and 0x40's
    // remaining 1000000 is 100 (0) plus an open 0000.
    ASSERT_EQ(k01_huffman_decode_byte(&cursor, 0x40, out, 0), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST_F(Huffman, EndSymbolAcrossBytesResetsToTheRoot)
{
    k01_huffman_cursor cursor;
    std::uint8_t out[4] = {};
    k01_huffman_decode_byte(&cursor, 0, out, 1);
    // 100 | 10111 001111 | 11: a zero byte, then the end symbol over the byte
    // boundary; its last byte's two trailing bits are ignored.
    ASSERT_EQ(k01_huffman_decode_byte(&cursor, 0x97, out, 0), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(k01_huffman_decode_byte(&cursor, 0x3F, out, 0), K01_HUFFMAN_END_REACHED);
    // The next byte starts at the root.
    ASSERT_EQ(k01_huffman_decode_byte(&cursor, 0x92, out, 0), 2);
}

TEST_F(Huffman, BuildAndFreeReportTheTreeState)
{
    EXPECT_FALSE(k01_huffman_build()); // built by the library start-up
    EXPECT_TRUE(k01_huffman_free());
    EXPECT_FALSE(k01_huffman_free());
    k01_huffman_cursor cursor;
    std::uint8_t out[4];
    k01_huffman_decode_byte(&cursor, 0, out, 1);
    EXPECT_EQ(k01_huffman_decode_byte(&cursor, 0x92, out, 0), 0); // no code: nothing decodes
    std::uint32_t bits;
    unsigned n;
    EXPECT_FALSE(k01_huffman_code(0, &bits, &n));
    EXPECT_TRUE(k01_huffman_build());
    k01_huffman_decode_byte(&cursor, 0, out, 1);
    EXPECT_EQ(k01_huffman_decode_byte(&cursor, 0x92, out, 0), 0); // no table derived yet
    k01_huffman_prepare();
    k01_huffman_decode_byte(&cursor, 0, out, 1);
    EXPECT_EQ(k01_huffman_decode_byte(&cursor, 0x92, out, 0), 2);
}

} // namespace
