// Packed record forms: every form rebuilt and decoded like its plain twin,
// the edge cases of each pre-decoder, and hostile records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "blocks/record_form.h"
#include "expand/delta_codes.h"
#include "expand/expand_record.h"
#include "expand/packed_records.h"
#include "k01/rec_types.h"
#include "k01/rec_week_types.h"
#include "tests/gen/packed_writer.h"
#include "tests/k0x_fixture.h"

namespace {

using packgen::Bytes;

// What one read call delivered.
struct Delivered {
    std::uint16_t length = 0, type = 0;
    k01_status status = 0;
    std::uint8_t header[4] = {};
    Bytes structure;
};

std::vector<Delivered> read_all(const Bytes &file, int kind, std::size_t calls)
{
    K0xFile f(file);
    std::vector<Delivered> out;
    for (std::size_t i = 0; i < calls; ++i) {
        Delivered d;
        d.length = f.read(d.status, d.type, kind);
        std::memcpy(d.header, k01_reader_header(f.r), 4);
        std::size_t cap = 0;
        if (const void *p = d.length ? k01_reader_record(f.r, d.type, &cap) : nullptr)
            d.structure.assign(static_cast<const std::uint8_t *>(p), static_cast<const std::uint8_t *>(p) + cap);
        out.push_back(d);
    }
    return out;
}

// Each packed form: a sequence written packed and the same records written
// plain deliver identical records, from a K00 stream file (where the carried
// checksums are verified on the rebuilt records) and from a K04 file of one
// zlib block (compact records, no checksums).
TEST(PackedRecords, DecodeLikeTheirPlainTwins)
{
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        for (const packgen::Twins &t : packgen::twin_sequences(seed)) {
            SCOPED_TRACE(t.name);
            SCOPED_TRACE(seed);
            const struct {
                const char *name;
                int code;
                Bytes plain, packed;
            } files[] = {
                {"K00 stream", K01_FILE_K00, packgen::k00_file(t.plain), packgen::k00_file(t.packed)},
                {"K04 zlib block", K01_FILE_K04, packgen::k04_file(t.plain), packgen::k04_file(t.packed)},
            };
            for (const auto &file : files) {
                SCOPED_TRACE(file.name);
                const auto plain = read_all(file.plain, file.code, t.plain.size());
                const auto packed = read_all(file.packed, file.code, t.packed.size());
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    SCOPED_TRACE(i);
                    ASSERT_EQ(plain[i].status, K01_OK);
                    ASSERT_NE(plain[i].length, 0);
                    ASSERT_EQ(packed[i].status, K01_OK);
                    EXPECT_EQ(packed[i].length, plain[i].length);
                    EXPECT_EQ(packed[i].type, plain[i].type);
                    EXPECT_EQ(std::memcmp(packed[i].header, plain[i].header, 4), 0);
                    EXPECT_EQ(packed[i].structure, plain[i].structure);
                }
            }
        }
    }
}

// The forms are really used: every sequence holds key and difference forms.
TEST(PackedRecords, SequencesHoldEveryForm)
{
    std::set<unsigned> types;
    for (const packgen::Twins &t : packgen::twin_sequences(1))
        for (const Bytes &r : t.packed)
            types.insert(r[2]);
    for (unsigned type : {41u, 54u, 55u, 56u, 57u, 84u, 85u, 86u, 66u, 67u, 68u, 69u})
        EXPECT_TRUE(types.count(type)) << type;
}

// A fixture reading single records through the dispatcher.
struct Packed : ::testing::Test {
    K0xFile f{Bytes{}};
    // Expands `full` (a record in full form) as the framing would deliver it
    // from a stream file (checksum flag 1) or a compact block (flag 0).
    std::uint16_t expand(const Bytes &full, k01_status &st, bool checksum = true)
    {
        k01_record_image &im = f.r->blocks.record_image;
        k01_record_image_resize(&im, std::uint16_t(full.size()));
        std::memcpy(im.bytes, full.data(), full.size());
        f.r->blocks.last_record_type = full[2];
        f.r->blocks.block_mode = checksum ? 1 : 3;
        std::uint16_t type = 0;
        st = 0;
        return k01_expand_record(f.r, full[2], &type, &st);
    }
    Bytes rebuilt() const
    {
        const k01_record_image &im = f.r->expand.expanded_record;
        return Bytes(im.bytes, im.bytes + im.length);
    }
    template <class T>
    T &rec(unsigned type)
    {
        return *static_cast<T *>(k01_reader_record(f.r, type, nullptr));
    }
};

// A packed record from its type and payload, with the two trailing bytes.
Bytes packed(std::uint8_t type, Bytes payload, std::uint16_t trailing = 0)
{
    Bytes out{0x02, 0, type};
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(std::uint8_t(trailing >> 8));
    out.push_back(std::uint8_t(trailing));
    out[1] = std::uint8_t(out.size());
    return out;
}

TEST_F(Packed, Type41WeekTimeAndEntries)
{
    k01_status st;
    // Week 2000 at time 100, then 130 (both given), then F = 0x45: week + 1,
    // time 2 x 130 - 100 + 5.
    ASSERT_NE(expand(packed(41, {0, 0xA0, 0x07, 0xD0, 0, 0, 0, 100, 0x83, 0x01, 0x2C}), st, false), 0);
    ASSERT_NE(expand(packed(41, {0, 0x20, 0, 0, 0, 130}), st, false), 0);
    ASSERT_NE(expand(packed(41, {0, 0x45, 0x03, 0xFF}), st, false), 0);
    const rec40_t &r = rec<rec40_t>(40);
    EXPECT_EQ(std::uint16_t(r.week), 2001);
    EXPECT_EQ(std::uint32_t(r.u2), 165u);
    // Kind 3 was set to 300 and moved by -1; no other kind was ever given.
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.entries[0].first, 3);
    EXPECT_EQ(double(r.entries[0].second), 2.99);
}

TEST_F(Packed, Type41WithMoreKindsThanALengthByteHoldsIsRefused)
{
    k01_status st;
    Bytes p{0, 0xA0, 0x07, 0xD0, 0, 0, 0, 1};
    for (unsigned k = 1; k <= 81; ++k)
        p.insert(p.end(), {std::uint8_t(k), std::uint8_t(k)});
    ASSERT_LT(p.size(), 250u);
    EXPECT_EQ(expand(packed(41, p), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

// applyNibbleCode: 0 keeps the reference, 8 (any code with bit 3) takes the
// field raw and leaves the reference, 1 to 3 add and 5 to 7 subtract that
// many magnitude bytes, modulo the field.
TEST(NibbleCode, CodesTable)
{
    const struct {
        unsigned k;
        Bytes stream;
        std::uint32_t field, ref;
        std::size_t used;
    } cases[] = {
        {0, {}, 1000, 1000, 0},
        {8, {0, 0, 0x12, 0x34}, 0x1234, 1000, 4},
        {15, {0, 0, 0, 9}, 9, 1000, 4},
        {1, {5}, 1005, 1005, 1},
        {2, {1, 0}, 1256, 1256, 2},
        {3, {1, 0, 0}, 1000 + 65536, 1000 + 65536, 3},
        {5, {5}, 995, 995, 1},
        {7, {0, 0x03, 0xE9}, 0xFFFFFFFF, 0xFFFFFFFF, 3},
        {4, {}, 1000, 1000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.k);
        std::uint8_t ref[4] = {0, 0, 0x03, 0xE8}, field[4] = {};
        k01_byte_reader r{c.stream.data(), c.stream.size(), 0};
        applyNibbleCode(field, ref, 4, c.k, &r);
        EXPECT_EQ(std::uint32_t(field[0] << 24 | field[1] << 16 | field[2] << 8 | field[3]), c.field);
        EXPECT_EQ(std::uint32_t(ref[0] << 24 | ref[1] << 16 | ref[2] << 8 | ref[3]), c.ref);
        EXPECT_EQ(r.pos, c.used);
    }
}

// The record checksum adds eight bytes at a time in 16-bit lanes, 128 words
// to a run: lengths around a word and a run, with every byte at its largest
// (the lanes at their fullest) or varied, give the plain sum modulo 65536.
TEST(RecordChecksum, SumOfTheBytesModulo65536)
{
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 255u, 1023u, 1024u, 1025u, 1031u, 2048u, 2050u, 4093u}) {
        for (int fill : {0, 1}) {
            SCOPED_TRACE(std::to_string(length) + (fill ? " varied" : " all 0xFF"));
            Bytes b(length);
            for (std::size_t i = 0; i < length; ++i)
                b[i] = fill ? std::uint8_t(i * 131 + 7) : 0xFF;
            std::uint32_t sum = 0;
            for (std::uint8_t x : b)
                sum += x;
            EXPECT_EQ(byteSumChecksum(b.data(), b.size()), std::uint16_t(sum));
        }
    }
}

// Type 11 records for the key and difference tests: n = 4.
Bytes rec11(std::uint8_t seed)
{
    Bytes c;
    for (unsigned i = 0; i < 38; ++i)
        c.push_back(std::uint8_t(seed + i));
    c.insert(c.end(), {9, 4, 0, 1, 2, 3, 40, 41, 42, 43});
    return packgen::plain(11, c);
}

TEST_F(Packed, Type54WithAllCodesZeroRebuildsThePrediction)
{
    k01_status st;
    packgen::Rec11Encoder enc;
    ASSERT_NE(expand(enc.key(rec11(10)), st), 0);
    // Codes and header byte all 0: the prediction (the key itself) with the
    // last record's lists; the trailing bytes are its checksum.
    const Bytes key = rec11(10);
    Bytes p{0, 0, 0, 0, 0, 0};
    EXPECT_NE(expand(packed(54, p, std::uint16_t(key[key.size() - 3] << 8 | key[key.size() - 2])), st), 0);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(rebuilt(), key);
}

TEST_F(Packed, Type54CodeAboveEightIsRefused)
{
    k01_status st;
    EXPECT_EQ(expand(packed(54, {0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

TEST_F(Packed, Type54CountsAndIndexesOutOfRangeAreRefused)
{
    k01_status st;
    // n = 117.
    EXPECT_EQ(expand(packed(54, {0, 0, 0, 0, 0, 0x40, 117}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
    // One change at index 116.
    EXPECT_EQ(expand(packed(54, {0, 0, 0, 0, 0, 0x02, 116, 1}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

// A difference record before any key record is decoded against zeros: the
// encoder, starting from zeros too, makes one the reader rebuilds exactly
// (its checksum is verified).
TEST_F(Packed, Type56BeforeAnyKeyDecodesAgainstZeros)
{
    const packgen::Twins t = packgen::twin_sequences(5)[2];
    packgen::Rec29Encoder enc;
    Bytes p;
    ASSERT_TRUE(enc.delta(t.plain[0], p));
    k01_status st;
    EXPECT_NE(expand(p, st), 0);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(rebuilt(), t.plain[0]);
}

// A type-56 record against the key `key` that changes nothing but what its
// block-0 header `h` says, with the list block `list` (no clock block).
Bytes diff29(const Bytes &key, std::uint8_t h, const Bytes &list)
{
    Bytes p{0x02, 0, 56, 0, 2, h, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    if (key[17] >= 3 && key[17] <= 6)
        p.insert(p.end(), {2, 0});
    if (key[15] & 2)
        p.insert(p.end(), {2, 0});
    p.insert(p.end(), list.begin(), list.end());
    p.insert(p.end(), {0, 0});
    p[1] = std::uint8_t(p.size());
    return p;
}

// Block 0 header 0x70: the satellite count is the prediction's less one, the
// next count and week and time the prediction's.
TEST_F(Packed, Type56SignedCountDifference)
{
    const packgen::Twins t = packgen::twin_sequences(5)[2];
    packgen::Rec29Encoder enc;
    k01_status st;
    ASSERT_NE(expand(enc.key(t.plain[0]), st), 0);
    const Bytes key = rebuilt();
    ASSERT_FALSE(key[15] & 0x10); // the first record of the sequence has no clock block
    EXPECT_NE(expand(diff29(key, 0x70, {1}), st, false), 0);
    ASSERT_EQ(st, K01_OK);
    const Bytes r = rebuilt();
    EXPECT_EQ(r[12], key[12] - 1);
    EXPECT_EQ(r[13], key[13]);
    EXPECT_TRUE(std::equal(r.begin() + 5, r.begin() + 11, key.begin() + 5));
    EXPECT_EQ(rec<rec29_t>(29).numSvEntries, key[12] - 1);
}

TEST_F(Packed, Type56ListChangesOutsideTheListAreRefused)
{
    const packgen::Twins t = packgen::twin_sequences(5)[2];
    packgen::Rec29Encoder enc;
    k01_status st;
    ASSERT_NE(expand(enc.key(t.plain[0]), st), 0);
    const Bytes key = rebuilt();
    const unsigned n = key[12];
    auto with_list = [&](const Bytes &list) { return diff29(key, 0, list); };
    EXPECT_NE(expand(with_list({5, std::uint8_t(n - 1), 1, 2, 3}), st, false), 0);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(expand(with_list({5, std::uint8_t(n), 1, 2, 3}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
    EXPECT_EQ(expand(with_list({5, 200, 1, 2, 3}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
    // A list block longer than 4n + 1.
    Bytes big{std::uint8_t(4 * n + 5)};
    for (unsigned i = 0; i < n + 1; ++i)
        big.insert(big.end(), {0, 1, 2, 3});
    EXPECT_EQ(expand(with_list(big), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

// SBAS messages: a store, a reference that hits, a reference to a cell never
// stored after a reset (copied as it stands: its checksum tells), slots
// beyond 63, and a time difference that carries past 2^32.
TEST_F(Packed, SbasCacheHitsAndMisses)
{
    Bytes msg(28);
    for (unsigned i = 0; i < 28; ++i)
        msg[i] = std::uint8_t(i * 7 + 8); // message type 2
    Bytes c{0, 0xFF, 0xFF, 0xFC, 0x18, 0x08, 0x34, 121};
    c.insert(c.end(), msg.begin(), msg.end());
    const Bytes first = packgen::plain(25, c);
    packgen::SbasEncoder enc;
    k01_status st;
    ASSERT_NE(expand(enc.encode(first, true), st), 0);
    EXPECT_EQ(rebuilt(), first);

    // The same message 1000 ms later: the time passes 2^32, the week grows.
    Bytes c2 = c;
    const std::uint32_t t2 = 0xFFFFFC18u + 1000u;
    c2[1] = std::uint8_t(t2 >> 24), c2[2] = std::uint8_t(t2 >> 16), c2[3] = std::uint8_t(t2 >> 8), c2[4] = std::uint8_t(t2);
    c2[5] = 0x08, c2[6] = 0x35;
    const Bytes second = packgen::plain(25, c2);
    const Bytes ref = enc.encode(second, false);
    ASSERT_EQ(ref[2], 84);
    ASSERT_EQ(ref.size(), 11u);
    ASSERT_NE(expand(ref, st), 0);
    EXPECT_EQ(rebuilt(), second);
    EXPECT_EQ(std::uint16_t(rec<rec25_t>(25).week), 0x0835);

    // After a reset (type 86 subtype 0 of another message type) a reference
    // to message type 2, cell 1, copies the cell as it stands: zeros here,
    // so the carried checksum of the true message fails.
    Bytes other(28, 0x44);
    Bytes c3{2, 0, 0, 0, 1, 0x08, 0x35, 122, 0};
    c3.insert(c3.end(), other.begin(), other.end());
    ASSERT_NE(expand(enc.encode(packgen::plain(25, c3), true), st), 0);
    EXPECT_EQ(expand(packed(84, {0, 2, 1, 0, 10, 121}, 0x1234), st), 0);
    EXPECT_EQ(st, K01_BAD_CHECKSUM);
    // Without checksums it is delivered with the cell's content.
    EXPECT_NE(expand(packed(84, {0, 2, 1, 0, 10, 121}), st, false), 0);
    EXPECT_EQ(rebuilt()[11], 0);
    // Slot 64 and cell 20 do not exist.
    EXPECT_EQ(expand(packed(84, {0, 64, 0, 0, 10, 121}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
    EXPECT_EQ(expand(packed(86, {2, 2, 20, 0, 10, 121, 0}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
    // Forms that do not exist.
    EXPECT_EQ(expand(packed(86, {3, 2, 0, 0, 10, 121, 0}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

TEST_F(Packed, SbasStoreShorterThanItsMessageIsRefused)
{
    k01_status st;
    EXPECT_EQ(expand(packed(84, {0, 0, 0, 0, 1, 0, 1, 5, 8, 8, 8}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

// Type-17 families: a key then differences with and without Doppler.
TEST_F(Packed, Type17KeyThenDifferences)
{
    for (bool f68 : {false, true}) {
        SCOPED_TRACE(f68);
        packgen::Rec17Encoder enc(f68);
        std::vector<Bytes> entries = {packgen::entry17(5, 0x10, 0, 20000000, 1000000, f68 ? 0 : -300),
                                      packgen::entry17(9, 0x11, 1, 21000000, -50000, f68 ? 0 : 1200)};
        const Bytes key = packgen::plain17(1000, 5, entries);
        k01_status st;
        ASSERT_NE(expand(enc.key(key), st), 0);
        ASSERT_EQ(rebuilt(), key);
        entries = {packgen::entry17(5, 0x10, 0, 20000100, 1001000, f68 ? 0 : -301),
                   packgen::entry17(9, 0x11, 1, 21000100, -49000, f68 ? 0 : 1201)};
        const Bytes next = packgen::plain17(2000, 5, entries);
        const Bytes delta = enc.delta(next);
        EXPECT_EQ(delta[2], f68 ? 68 : 66);
        EXPECT_NE(expand(delta, st), 0);
        ASSERT_EQ(st, K01_OK);
        EXPECT_EQ(rebuilt(), next);
        const rec17_t &r = rec<rec17_t>(17);
        EXPECT_EQ(r.n, 2);
        EXPECT_EQ(double(r.timeMs), 2000.0);
        EXPECT_EQ(double(r.entry[0].value[2]), 1001000.0 / 32768.0);
        // Phase valid in both epochs: Doppler from the phase change.
        EXPECT_EQ(double(r.entry[0].value[3]), 1000.0 / 32768.0);
    }
}

// A type-66 difference record with no list, mode 1 and all codes 0 gives the
// previous satellites with their flags, the 4-byte values raw from the stream
// (full code 0), and time, phase and Doppler as predicted.
TEST_F(Packed, Type66ModeOneAllCodesZero)
{
    packgen::Rec17Encoder enc(false);
    const Bytes key = packgen::plain17(1000, 5, {packgen::entry17(5, 0x12, 3, 777, 1000, 40)});
    k01_status st;
    ASSERT_NE(expand(enc.key(key), st), 0);
    const Bytes p = packed(66, {0x01, 0x00, 0x00, 0, 0, 0x12, 0x34, 0x03});
    ASSERT_NE(expand(p, st, false), 0);
    ASSERT_EQ(st, K01_OK);
    const Bytes r = rebuilt();
    ASSERT_EQ(r.size(), 33u);
    EXPECT_EQ(r[10], 5);
    EXPECT_EQ(r[11], 0x12);
    EXPECT_EQ(r[12], 3);
    EXPECT_TRUE(std::equal(r.begin() + 16, r.begin() + 20, Bytes{0, 0, 0x12, 0x34}.begin()));
    EXPECT_TRUE(std::equal(r.begin() + 3, r.begin() + 10, key.begin() + 3));
    EXPECT_TRUE(std::equal(r.begin() + 20, r.begin() + 29, key.begin() + 20));
}

TEST_F(Packed, Type68CodeThatDoesNotFitIsRefused)
{
    packgen::Rec17Encoder enc(true);
    const Bytes key = packgen::plain17(1000, 5, {packgen::entry17(5, 0x10, 0, 777, 1000, 0)});
    k01_status st;
    ASSERT_NE(expand(enc.key(key), st), 0);
    // Range code 5 in E's bits 6 to 4.
    EXPECT_EQ(expand(packed(68, {0x01, 0x00, 0x50}), st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
    // What the refused record began to rebuild lies within the expanded
    // record's length: beyond it the image stays clear.
    const k01_record_image &im = f.r->expand.expanded_record;
    for (std::size_t i = im.length; i < sizeof im.bytes; ++i)
        ASSERT_EQ(im.bytes[i], 0) << i;
}

TEST_F(Packed, Type69GetsItsEndByte)
{
    const Bytes plain = packgen::plain17(1000, 5, {packgen::entry17(5, 0x10, 0, 777, 1000, 0)});
    packgen::Rec17Encoder enc(true);
    const Bytes key = enc.key(plain);
    EXPECT_EQ(key.size(), plain.size() - 1);
    k01_status st;
    ASSERT_NE(expand(key, st), 0);
    EXPECT_EQ(rebuilt(), plain);
}

// Records longer than 255 bytes: 74 to 77 in, type 117 out (length byte +
// 256), decoded like the rebuilt plain record.
TEST_F(Packed, LongType17RecordsCarryType117)
{
    auto epoch = [](std::uint32_t time, std::int64_t step, unsigned sats) {
        std::vector<Bytes> entries;
        for (std::uint8_t s = 1; s <= sats; ++s)
            entries.push_back(packgen::entry17(s, std::uint8_t(0x10 | (s <= 2 ? 1 : 0)), 0, std::uint32_t(1000 * s + step),
                                               100 * s + step * step * s, 0));
        return packgen::plain17(time, 5, entries);
    };
    const Bytes twelve = epoch(1000, 0, 12);
    ASSERT_EQ(twelve.size(), 271u);
    EXPECT_EQ(twelve[1], 15);
    EXPECT_EQ(twelve[2], 117);
    for (bool f68 : {false, true}) {
        SCOPED_TRACE(f68);
        packgen::Rec17Encoder enc(f68);
        const Bytes key = enc.key(epoch(1000, 0, 20));
        EXPECT_EQ(key[2], f68 ? 77 : 75);
        k01_status st;
        ASSERT_NE(expand(key, st), 0);
        EXPECT_EQ(rebuilt(), epoch(1000, 0, 20));
        // Large steps: every value raw, a difference record above 255 bytes.
        for (std::int64_t step : {70000, 3000000}) {
            const Bytes next = epoch(std::uint32_t(1000 + step), step, 20);
            const Bytes delta = enc.delta(next);
            EXPECT_EQ(delta[2], f68 ? 76 : 74);
            ASSERT_NE(expand(delta, st), 0);
            EXPECT_EQ(rebuilt(), next);
            EXPECT_EQ(rec<rec17_t>(17).n, 20);
        }
    }
}

// After a delivered type-30 record of subtype 0 (not the first one) the
// type-66 family starts over; a type-30 record that delivers nothing does
// not count, whatever header byte an earlier record left.
TEST_F(Packed, Type30SubtypeZeroResetsTheType66Family)
{
    k01_status st;
    const Bytes key = packgen::plain17(1000, 5, {packgen::entry17(5, 0x10, 0, 777, 1000, 0, 1, 2, 3)});
    const Bytes rec30 = packgen::plain(30, {0, 1, 2});
    const Bytes unknown30 = packgen::plain(30, {99, 1, 2});
    // A difference record that repeats the previous satellites: only
    // rebuilt while the family still knows them.
    const Bytes same = packed(66, {0x01, 0x00, 0x20, 0x00, 0x00}, 0);
    packgen::Rec17Encoder enc(false);
    ASSERT_NE(expand(enc.key(key), st), 0);
    ASSERT_NE(expand(rec30, st), 0); // the first: no reset
    ASSERT_NE(expand(same, st, false), 0);
    EXPECT_EQ(rec<rec17_t>(17).n, 1);
    ASSERT_NE(expand(enc.key(key), st), 0);
    EXPECT_EQ(expand(unknown30, st), 0);
    EXPECT_EQ(f.r->header[2], 0); // left by the type-30 record before
    ASSERT_NE(expand(same, st, false), 0);
    EXPECT_EQ(rec<rec17_t>(17).n, 1);
    ASSERT_NE(expand(rec30, st), 0); // the second: reset
    // No satellites known: the record's satellite data do not end where its
    // checksum starts.
    EXPECT_EQ(expand(same, st, false), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

// A difference record of a type-17 family is rebuilt beside the family's
// last record and takes its place only once it is whole and verified. A
// record refused part-way (cut short, so its last satellite runs past it) or
// after the rebuild (a wrong checksum) leaves the family as it was (the
// refused records here keep the satellites of the record before, as an
// explicit list would realign the family all the same); a list
// that shrinks leaves no satellite behind for one that grows again, even in
// the image that held them two records before; a reset of the type-66 family
// forgets them too. Every record that follows still gives its plain twin.
TEST_F(Packed, Type17FamiliesRecoverFromRefusedRecordsAndChangingLists)
{
    enum Break { kNone, kCut, kChecksum };
    struct Step {
        std::vector<std::uint8_t> sats;
        Break broken;
        bool reset_before; // a type-30 record of subtype 0 first (type-66 family)
    };
    const std::vector<std::uint8_t> four = {3, 6, 7, 10}, two = {3, 6};
    const Step steps[] = {
        {four, kNone, false}, {four, kNone, false},     {four, kCut, false}, {four, kNone, false},
        {four, kChecksum, false}, {four, kNone, false}, {two, kNone, false}, {two, kNone, false},
        {four, kNone, false}, {four, kCut, false},      {four, kNone, false}, {four, kNone, true},
        {two, kNone, false},  {two, kNone, false},      {four, kNone, false}, {two, kNone, true},
        {two, kChecksum, false}, {four, kNone, false},
    };
    for (bool f68 : {false, true}) {
        SCOPED_TRACE(f68);
        k01_status st;
        ASSERT_NE(expand(packgen::plain(30, {0, 1, 2}), st), 0); // the first type-30 record resets nothing
        packgen::Rec17Encoder enc(f68);
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(i);
            const Step &step = steps[i];
            if (step.reset_before && !f68) {
                ASSERT_NE(expand(packgen::plain(30, {0, 1, 2}), st), 0);
                enc.reset();
            }
            std::vector<Bytes> entries;
            for (std::uint8_t s : step.sats)
                entries.push_back(packgen::entry17(s, std::uint8_t(0x10 | (s & 1)), std::uint8_t(i & 3),
                                                   20000000u + 1000u * s + 37u * std::uint32_t(i),
                                                   100000 * s + 1013 * std::int64_t(i * i), f68 ? 0 : 40 * s - int(i)));
            const Bytes plain = packgen::plain17(1000 + 1000 * std::uint32_t(i), 5, entries);
            if (step.broken == kNone) {
                const Bytes p = i == 0 ? enc.key(plain) : enc.delta(plain);
                ASSERT_NE(expand(p, st), 0);
                ASSERT_EQ(st, K01_OK);
                ASSERT_EQ(rebuilt(), plain);
                continue;
            }
            // Encoded against a copy: the family must not move on.
            packgen::Rec17Encoder scratch = enc;
            Bytes p = scratch.delta(plain);
            const std::size_t trailer = f68 ? 2 : 3;
            if (step.broken == kCut) {
                p.erase(p.end() - std::ptrdiff_t(trailer) - 4, p.end() - std::ptrdiff_t(trailer));
                p[1] = std::uint8_t(p.size());
            } else {
                p[p.size() - trailer] ^= 0x55;
            }
            EXPECT_EQ(expand(p, st), 0);
            EXPECT_EQ(st, K01_NO_RECORD);
        }
    }
}

// The rebuilds write the expanded record in place and clear only what the
// record before left beyond their own length: with the forms taking turns,
// each record follows one of another type and length, and every rebuild must
// still be its plain twin with the image clear beyond it.
TEST_F(Packed, InterleavedRebuildsLeaveNothingOfTheRecordBefore)
{
    const auto sequences = packgen::twin_sequences(11, 14);
    for (std::size_t i = 0; i < 14; ++i) {
        for (const packgen::Twins &t : sequences) {
            SCOPED_TRACE(t.name);
            SCOPED_TRACE(i);
            k01_status st;
            ASSERT_NE(expand(t.packed[i], st), 0);
            ASSERT_EQ(rebuilt(), t.plain[i]);
            const k01_record_image &im = f.r->expand.expanded_record;
            for (std::size_t j = im.length; j < sizeof im.bytes; ++j)
                ASSERT_EQ(im.bytes[j], 0) << j;
        }
    }
}

// Hostile packed records of every type and many lengths never read or write
// outside their buffers (the sanitizers watch), whatever state earlier ones
// left.
TEST_F(Packed, HostileRecordsStayInsideTheirBuffers)
{
    datgen::Rng rng(99);
    const unsigned types[] = {41, 54, 55, 56, 57, 66, 67, 68, 69, 74, 75, 76, 77, 84, 85, 86};
    for (unsigned round = 0; round < 3000; ++round) {
        const unsigned type = types[rng.below(16)];
        const bool long_type = type >= 74 && type <= 77;
        std::size_t length = long_type ? 256 + rng.below(256) : 4 + rng.below(252);
        if (type == 56 || type == 57)
            length = 4 + rng.below(2000);
        Bytes r(length);
        for (auto &b : r)
            b = rng.below(4) ? std::uint8_t(rng.below(8)) : rng.byte();
        r[0] = 0x02;
        r[1] = std::uint8_t(length & 0xFF);
        r[2] = std::uint8_t(type);
        if (type == 56 || type == 57)
            r[3] = std::uint8_t(length >> 8);
        k01_status st;
        expand(r, st, rng.below(2));
    }
}

} // namespace
