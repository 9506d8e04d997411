// Decoders of the week-carrying DAT record types 5, 26, 12, 19, 21, 25 and
// 40, the CRC-24Q of SBAS messages, and the persistence of the decoded
// structures between records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "reader/crc24q.h"
#include "k01/k01.h"
#include "k01/k01_records.h"
#include "reader/rec_layouts.h"
#include "tests/gen/dat_gen.h"

namespace {

using datgen::Bytes;

// A reader fed from an in-memory DAT stream.
struct Feed {
    k01_reader_t *reader = k01_reader_create();
    std::FILE *f = std::tmpfile();
    explicit Feed(const Bytes &b)
    {
        // C requires a reposition between writing and reading the same stream, so without the
        // rewind next() would not start at the first record.
        std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
    }
    ~Feed()
    {
        std::fclose(f);
        k01_reader_destroy(reader);
    }
    // Reads one record and returns what k01_read_record returns, which the tests compare with the
    // record length; the status is dropped. Calls must follow the order in which the test appended
    // its records.
    std::uint16_t next()
    {
        k01_status st = 0;
        return k01_read_record(reader, K01_FILE_DAT, f, nullptr, &st);
    }
    // The capacity check catches a T whose size does not match the record type. The reference
    // points into the reader, so its values change when a later record of that type is decoded.
    template <class T> const T &rec(unsigned type)
    {
        std::size_t cap = 0;
        void *p = k01_reader_record(reader, type, &cap);
        EXPECT_EQ(cap, sizeof(T));
        return *static_cast<const T *>(p);
    }
    const std::uint8_t *bytes(unsigned type) { return static_cast<const std::uint8_t *>(k01_reader_record(reader, type, nullptr)); }
};

// A record with `body` bytes 4 onward; `patch` sets record bytes by offset.
Bytes record(std::uint8_t type, std::uint8_t sub, std::size_t length,
             std::initializer_list<std::pair<std::size_t, std::uint8_t>> patch = {})
{
    // The 4 header bytes are not part of the body, so length must be at least 4. A patch offset
    // below 4 or past the end makes at() throw.
    Bytes body(length - 4);
    // Record offset n holds 0xA0 + n - 4 modulo 256, so a decoded value shows which offset it came
    // from: offset 12 gives 0xA8.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = std::uint8_t(0xA0 + i);
    for (auto [at, v] : patch)
        body.at(at - 4) = v;
    Bytes out;
    datgen::append_record(out, type, sub, body);
    return out;
}

std::uint16_t u16(const std::uint8_t *p, std::size_t at)
{
    return k01_fetch<std::uint16_t>(p, at);
}

// CRC-24Q bit by bit over a polynomial long division, written independently
// of the library's table-driven routine.
std::uint32_t reference_crc24q(const std::vector<int> &bits)
{
    std::vector<int> reg(bits);
    reg.resize(bits.size() + 24, 0);
    const std::uint32_t poly = 0x1864CFB; // x^24 + ... + 1
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (!reg[i])
            continue;
        // The leading term clears reg[i] and the others alter the 24 bits after it. After the last
        // step the message part is zero and the 24 appended bits hold the remainder.
        for (int k = 0; k <= 24; ++k)
            reg[i + k] ^= (poly >> (24 - k)) & 1;
    }
    std::uint32_t crc = 0;
    for (int k = 0; k < 24; ++k)
        crc = (crc << 1) | std::uint32_t(reg[bits.size() + k]);
    return crc;
}

// Most significant bit first: 0x53 gives 0 1 0 1 0 0 1 1. A length that is not a multiple of 8
// takes the high bits of the last byte.
std::vector<int> bits_of(const std::uint8_t *p, std::size_t nbits)
{
    std::vector<int> v;
    for (std::size_t i = 0; i < nbits; ++i)
        v.push_back((p[i / 8] >> (7 - i % 8)) & 1);
    return v;
}

TEST(Crc24q, MatchesBitwiseReference)
{
    datgen::Rng rng(5);
    // 226 is the 8 + 218 bits checked for type 25. The 32 data bytes hold 256 bits, enough for the
    // longest case.
    for (std::size_t nbits : {0u, 1u, 7u, 8u, 24u, 226u, 250u}) {
        std::uint8_t data[32];
        for (auto &b : data)
            b = rng.byte();
        EXPECT_EQ(k01_crc24q(data, nbits), reference_crc24q(bits_of(data, nbits))) << nbits << " bits";
    }
    // The check value of the ASCII digits "123456789" for this CRC.
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(k01_crc24q(digits, 72), 0xCDE703u);
}

TEST(Rec5, LayoutsBySubtype)
{
    // The patched bytes are little-endian 0x03E8, or 1000. Unary plus in the checks passes a
    // promoted copy, so an 8-bit value prints as a number rather than a character.
    Feed f(record(5, 1, 65, {{20, 0xE8}, {21, 0x03}}));
    ASSERT_EQ(f.next(), 65);
    EXPECT_EQ(+f.rec<rec5_t>(5).sub1.week, 1000);
    EXPECT_EQ(+f.rec<rec5_t>(5).sub1.tail[36], 0xA0 + 60); // the u8 at record offset 64
}

TEST(Rec5, Subtype7CountsAreLimited)
{
    struct Case { std::int16_t count; std::size_t length; std::size_t pairs; };
    // Pairs start at record offset 10, so 47 of them end at 10 + 94 = 104. A count of -2 copies
    // none and 120 is cut to 47, while the stored count keeps the received value.
    const Case cases[] = {{0, 10, 0}, {3, 16, 3}, {-2, 40, 0}, {47, 104, 47}, {120, 250, 47}};
    for (const Case &c : cases) {
        Bytes in = record(5, 3, 110); // fills the whole structure first
        Bytes r = record(5, 7, c.length, {{8, std::uint8_t(c.count)}, {9, std::uint8_t(std::uint16_t(c.count) >> 8)}});
        in.insert(in.end(), r.begin(), r.end());
        Feed f(in);
        f.next();
        // Copied because f.bytes(5) points at the structure that the next record modifies.
        std::vector<std::uint8_t> before(f.bytes(5), f.bytes(5) + 106);
        ASSERT_EQ(f.next(), c.length);
        const std::uint8_t *s = f.bytes(5);
        EXPECT_EQ(u16(s, 0), 0xA1A0);
        EXPECT_EQ(u16(s, 2), 0xA3A2);
        EXPECT_EQ(std::int16_t(u16(s, 10)), c.count);
        for (std::size_t i = 4; i < 10; ++i)
            EXPECT_EQ(s[i], before[i]) << "structure bytes 4 to 9 are not written";
        for (std::size_t i = 12; i < 106; ++i) {
            // Record offset 10 lands at structure offset 12, hence i - 2 for the record offset and
            // 0xA0 + (i - 2) - 4 for its value. With a count of 3, bytes 12 to 17 are new and
            // later ones keep the first record's content.
            const bool pair = i < 12 + 2 * c.pairs;
            const std::uint8_t want = pair ? (i - 2 < c.length ? std::uint8_t(0xA0 + i - 6) : 0) : before[i];
            EXPECT_EQ(s[i], want) << "count " << c.count << " byte " << i;
        }
    }
}

TEST(Rec26, MessageBlockFollowsTheTag)
{
    struct Case { std::uint8_t tag; std::size_t block_at; };
    // Bit 7 of the tag puts one extra byte at offset 13 and moves the 30-byte block to 14. The
    // record length follows through c.tag >> 7: 44 bytes for 0x85, 43 for 0x05.
    for (Case c : {Case{0x85, 14}, Case{0x05, 13}}) {
        Bytes in = record(26, 3, 13 + 30 + (c.tag >> 7), {{8, 0xE8}, {9, 0x03}, {12, c.tag}});
        Feed f(in);
        ASSERT_EQ(f.next(), in.size());
        const rec26_t &r = f.rec<rec26_t>(26);
        EXPECT_EQ(+r.week, 1000);
        EXPECT_EQ(+r.tag, c.tag);
        EXPECT_EQ(+r.tag_low, 5);
        EXPECT_EQ(+r.code, 1);
        EXPECT_EQ(+r.size, 30);
        if (c.tag & 0x80) {
            EXPECT_EQ(+r.extra, 0xA0 + 9);
        }
        EXPECT_EQ(+r.data[0], in[c.block_at]);
        EXPECT_EQ(+r.data[29], in[c.block_at + 29]);
    }
}

TEST(Rec26, FixedSubtypesAndUnknownSubtype)
{
    Bytes in = record(26, 12, 139, {{8, 7}, {9, 0}});
    Bytes unknown = record(26, 20, 30, {{8, 1}, {9, 1}});
    in.insert(in.end(), unknown.begin(), unknown.end());
    Feed f(in);
    ASSERT_EQ(f.next(), 139);
    const rec26_t &r = f.rec<rec26_t>(26);
    EXPECT_EQ(+r.week, 7);
    EXPECT_EQ(k01_fetch<std::uint32_t>(&r, 8), 0xA0u + 8); // u8 at 12 stored as u32
    EXPECT_EQ(+r.size, 0xA0 + 9);                          // u8 at 13 into structure 12
    EXPECT_EQ(+r.data[0], K01_REC26_SUB12_RUN);
    EXPECT_EQ(+r.data[125], in[138]);
    const std::vector<std::uint8_t> before(f.bytes(26), f.bytes(26) + 139);
    EXPECT_EQ(f.next(), 30); // subtype 20 is delivered, the structure stays
    EXPECT_EQ(std::memcmp(before.data(), f.bytes(26), 139), 0);
}

TEST(Rec12, ElementsAndField44)
{
    struct Case { std::uint8_t count; std::size_t length; std::size_t elements; };
    // A count of n stands for n - 1 elements of 16 bytes from offset 68, so 3 gives 100 bytes. A
    // count of 60 makes 1012 bytes, more than one length byte can express, and 48 elements are
    // kept.
    for (Case c : {Case{0, 68, 0}, Case{1, 68, 0}, Case{3, 100, 2}, Case{60, 68 + 16 * 59, 48}}) {
        Bytes in = record(12, 0, c.length, {{4, c.count}, {10, 7}, {18, 0x10}, {19, 0x02}, {44, 0}, {45, 0}});
        for (std::size_t i = 68; i < in.size(); ++i)
            in[i] = std::uint8_t(i);
        Feed f(in);
        ASSERT_EQ(f.next(), c.length);
        const rec12_t &r = f.rec<rec12_t>(12);
        EXPECT_EQ(+r.count, c.count);
        EXPECT_EQ(+r.week, 0x0210);
        // Bytes 44 and 45 are zero in the record, and the field then takes the 7 from offset 10.
        EXPECT_EQ(+r.field44, 7);
        for (std::size_t e = 0; e < 48; ++e) {
            double want = 0;
            if (e < c.elements)
                std::memcpy(&want, &in[68 + 16 * e], 8);
            // Compared bit for bit, so an element beyond the count must be all-zero bytes; ==
            // would also accept -0.0.
            EXPECT_EQ(std::memcmp(&r.elements[e].first, &want, 8), 0) << "element " << e;
        }
    }
}

TEST(Rec19, LayoutsBySubtype)
{
    // The first field is nonzero in the record, so the 0 expected below must come from the
    // decoder.
    Bytes in = record(19, 6, 14, {{4, 9}, {5, 9}});
    for (const Bytes &r : {record(19, 3, 20), record(19, 3, 5), record(19, 8, 12), record(19, 5, 14, {{4, 0xE8}, {5, 3}})})
        in.insert(in.end(), r.begin(), r.end());
    Feed f(in);
    f.next();
    EXPECT_EQ(u16(f.bytes(19), 0), 0) << "subtype 6 decodes its first field as 0";
    EXPECT_EQ(f.bytes(19)[2], 0xA2);
    f.next();
    EXPECT_EQ(std::memcmp(f.bytes(19), &in[14 + 4], 16), 0); // subtype 3 copies the rest of the record
    f.next();
    EXPECT_EQ(u16(f.bytes(19), 0), 0x00A0) << "a subtype-3 record shorter than 6 bytes copies no run";
    f.next();
    // The first three records take 14 + 20 + 5 bytes and this header 4 more, so the 8 body bytes
    // start at 43.
    EXPECT_EQ(std::memcmp(f.bytes(19), &in[14 + 20 + 5 + 4], 8), 0);
    f.next();
    EXPECT_EQ(+f.rec<rec19_t>(19).week, 1000);
}

TEST(Rec25, PreambleAndCheckValue)
{
    struct Case { std::uint32_t time; std::uint8_t preamble; };
    for (Case c : {Case{3, 0x53}, Case{4, 0x9A}, Case{5, 0xC6}}) {
        // With the flag byte at offset 11 zero, the decoder supplies preamble and check value
        // itself. Times 3, 4 and 5 leave remainders 0, 1 and 2 modulo 3 and give three different
        // preambles.
        Bytes in = record(25, 2, 40, {{4, std::uint8_t(c.time)}, {5, 0}, {6, 0}, {7, 0}, {11, 0x00}});
        Feed f(in);
        ASSERT_EQ(f.next(), 40);
        const rec25_t &r = f.rec<rec25_t>(25);
        EXPECT_EQ(+r.sub2.preamble, c.preamble);
        std::vector<int> bits = bits_of(&c.preamble, 8);
        // The 218 message bits end two bits into byte 39, so the low 6 bits of that byte do not
        // enter the check value.
        std::vector<int> msg = bits_of(&in[12], 218);
        bits.insert(bits.end(), msg.begin(), msg.end());
        EXPECT_EQ(+r.sub2.crc, reference_crc24q(bits));
    }
    // Flag 0x40 marks a record that carries its own preamble at offset 40 and a little-endian
    // check value at 41 to 43.
    Bytes own = record(25, 2, 44, {{11, 0x40}, {40, 0x9A}, {41, 1}, {42, 2}, {43, 3}});
    Feed f(own);
    ASSERT_EQ(f.next(), 44);
    EXPECT_EQ(+f.rec<rec25_t>(25).sub2.preamble, 0x9A);
    EXPECT_EQ(+f.rec<rec25_t>(25).sub2.crc, 0x030201u);
}

TEST(Rec40, EntriesAreLimited)
{
    for (std::uint8_t count : {0, 2, 20, 25}) {
        // Entries take 9 bytes from offset 11, so 25 of them fill 236 bytes. The structure holds
        // 20; the last five are dropped while count still reports 25.
        Bytes in = record(40, 0, std::min<std::size_t>(255, 11 + 9 * count), {{10, count}});
        Feed f(in);
        f.next();
        const rec40_t &r = f.rec<rec40_t>(40);
        EXPECT_EQ(+r.week, 0xA1A0);
        EXPECT_EQ(+r.count, count);
        for (std::size_t e = 0; e < 20; ++e) {
            const std::size_t at = 11 + 9 * e;
            const std::uint8_t want = e < count && at < in.size() ? in[at] : 0;
            EXPECT_EQ(+r.entries[e].first, want) << "entry " << e;
        }
    }
}

TEST(DecodedStructures, KeepTheirContentUntilTheNextRecordOfTheirType)
{
    Bytes in = record(21, 0, 190, {{6, 0xE8}, {7, 3}});
    for (const Bytes &r : {record(5, 1, 65), record(50, 0, 9), record(21, 0, 190, {{6, 1}, {7, 0}})})
        in.insert(in.end(), r.begin(), r.end());
    Feed f(in);
    f.next();
    f.next();
    f.next();
    EXPECT_EQ(+f.rec<rec21_t>(21).week, 1000);
    // The week at offsets 20 and 21 is unpatched, so it holds the fill values 0xA0 + 16 and 0xA0 +
    // 17.
    EXPECT_EQ(+f.rec<rec5_t>(5).sub1.week, 0xB1B0);
    f.next();
    EXPECT_EQ(+f.rec<rec21_t>(21).week, 1);
}

TEST(DecodedStructures, DecodingCanBeLimitedToSomeTypes)
{
    Bytes in = record(21, 0, 190, {{6, 0xE8}, {7, 3}});
    for (const Bytes &r : {record(21, 0, 190, {{6, 1}, {7, 0}}), record(21, 0, 190, {{6, 2}, {7, 0}})})
        in.insert(in.end(), r.begin(), r.end());
    Feed f(in);
    f.next();
    const std::uint8_t only5[] = {5};
    k01_reader_decode_only(f.reader, only5, 1);
    EXPECT_EQ(f.next(), 190) << "still delivered";
    EXPECT_EQ(k01_reader_header(f.reader)[3], 21);
    EXPECT_EQ(+f.rec<rec21_t>(21).week, 1000) << "not decoded";
    // A null list of length 0 lifts the restriction, so the third record's week 2 replaces 1000.
    k01_reader_decode_only(f.reader, nullptr, 0);
    f.next();
    EXPECT_EQ(+f.rec<rec21_t>(21).week, 2);
}

} // namespace
