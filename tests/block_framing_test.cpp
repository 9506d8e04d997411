// K0x framing: the layout decision, blocks of every kind, the codecs' failure
// paths, the resynchronisation search, records from decoded blocks and the
// stream framer.
#include <cstring>

#include <gtest/gtest.h>

#include "blocks/record_form.h"
#include "tests/k0x_fixture.h"

namespace {

using k0xgen::Bytes;
using k0xgen::Record;
using namespace k0xgen;

// Frames every record of the file; the types delivered and, per failure, the
// status in the order met, until the end of the input. A bounded number of
// steps: a framing that stops advancing fails the test instead of hanging.
struct Outcome {
    std::vector<int> events; // record type, or -status
};

Outcome frame_all(K0xFile &file, int huffman = 1, int limit = 100000)
{
    Outcome o;
    for (int i = 0; i < limit; ++i) {
        k01_status st = 0;
        const std::int16_t t = file.frame(st, huffman);
        if (st == K01_END_OF_INPUT)
            return o;
        o.events.push_back(st != K01_OK ? -int(st) : t);
    }
    ADD_FAILURE() << "framing did not reach the end of the input";
    return o;
}

std::vector<Record> sample_records()
{
    return {record_of_length(21, 190, 1), record_of_length(29, 600, 2), record_of_length(13, 9, 3)};
}

TEST(BlockFraming, EveryKindDeliversItsRecordsInFullForm)
{
    const auto recs = sample_records();
    for (unsigned kind : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        for (bool second_form : {false, true}) {
            K0xFile f(block_file({records_block(kind, recs)}, second_form));
            f.r->blocks.block_options = kind == SCRAMBLED ? 1 : 0;
            for (const Record &r : recs) {
                k01_status st = 0;
                ASSERT_EQ(f.frame(st), r.type) << "kind " << kind << " header form " << second_form;
                EXPECT_EQ(st, K01_OK);
                Bytes want = full_record(r);
                if (compact_kind(kind))
                    want[want.size() - 3] = want[want.size() - 2] = 0; // rebuilt without checksum
                EXPECT_EQ(f.image(), want) << "kind " << kind;
            }
            k01_status st = 0;
            EXPECT_EQ(f.frame(st), -1);
            EXPECT_EQ(st, K01_END_OF_INPUT);
        }
    }
}

TEST(BlockFraming, FirstTenBytesDecideTheLayout)
{
    const Bytes header = header_block(8, 77);
    const struct { Bytes start; bool block_file; } cases[] = {
        {header_block(8, 77), true},
        {concat({Bytes{0, 0, 0, 12, 0xD1, 0x60, 0x42, 0x2E, 0xF8, 0xF9}, Bytes(6)}), true}, // kind-8 magic
        {concat({Bytes{0, 0, 1, 12}, Bytes(header.begin() + 4, header.end())}), false},
        {concat({Bytes{0, 0, 0, 12, 0x74, 0xBA, 0x79, 0x4B, 0xCF, 0x6C}, Bytes(6)}), false},
    };
    for (const auto &c : cases) {
        K0xFile f(concat({c.start, records_block(STORED, sample_records())}));
        frame_all(f, 0);
        EXPECT_EQ(f.r->blocks.stream_mode, c.block_file ? 0 : 1);
    }
}

TEST(BlockFraming, TwoRecordsInOneBlockTheSecondWithoutReadingAByte)
{
    const std::vector<Record> recs{record_of_length(21, 40, 1), record_of_length(22, 30, 2)};
    K0xFile f(block_file({records_block(ZLIB, recs)}));
    k01_status st = 0;
    ASSERT_EQ(f.frame(st), 21);
    const long after_block = f.position();
    ASSERT_EQ(f.frame(st), 22);
    EXPECT_EQ(f.position(), after_block);
    EXPECT_EQ(f.frame(st), -1);
    EXPECT_EQ(st, K01_END_OF_INPUT);
}

TEST(BlockFraming, HeaderVersions)
{
    const struct { std::int8_t major, minor; bool accepted; } cases[] = {
        {8, 77, true}, {5, 10, true}, {9, 0, false}, {8, 78, false}, {7, 80, false},
    };
    for (const auto &c : cases) {
        K0xFile f(concat({header_block(c.major, c.minor), records_block(STORED, sample_records()),
                          records_block(ZLIB, sample_records())}));
        const Outcome o = frame_all(f);
        if (c.accepted) {
            EXPECT_EQ(o.events, (std::vector<int>{21, 29, 13, 21, 29, 13}));
        } else {
            // The refused header stays in place: every later call fails again.
            ASSERT_FALSE(o.events.empty());
            for (int e : o.events)
                EXPECT_EQ(e, -K01_HEADER_REFUSED) << int(c.major) << "." << int(c.minor);
        }
    }
}

TEST(BlockFraming, HeaderBlockShorterThanItsVersionIsRefused)
{
    K0xFile f(concat({header_block(8, 77), header_block(8, 77, 12), records_block(STORED, sample_records())}));
    const Outcome o = frame_all(f);
    ASSERT_FALSE(o.events.empty());
    EXPECT_EQ(o.events.front(), -K01_HEADER_REFUSED);
}

TEST(BlockFraming, BlocksRefusedForGoodFailOnEveryLaterCall)
{
    const struct { Bytes block; k01_status status; } cases[] = {
        {raw_block(REFUSED, Bytes(20)), K01_NO_RECORD},
        {concat({Bytes{9, 0, 0, 10}, Bytes(10)}), K01_NO_RECORD},
        {block(SCRAMBLED, block_payload(SCRAMBLED, sample_records())), K01_SCRAMBLED},
    };
    for (const auto &c : cases) {
        K0xFile f(block_file({c.block, records_block(STORED, sample_records())}));
        const Outcome o = frame_all(f);
        ASSERT_FALSE(o.events.empty());
        for (int e : o.events)
            EXPECT_EQ(e, -int(c.status));
    }
}

TEST(BlockFraming, CodecFailures)
{
    Bytes big(K01_BLOCK_CAPACITY + 1, 7); // decodes to one byte more than a block holds
    Bytes zlib_corrupt = records_block(ZLIB, sample_records());
    zlib_corrupt[zlib_corrupt.size() / 2] ^= 0x55;
    Bytes brotli_cut = records_block(BROTLI, sample_records());
    brotli_cut.resize(brotli_cut.size() - 3);
    set_block_length(brotli_cut);
    Bytes bzip2_cut = records_block(BZIP2_COMPACT, sample_records());
    bzip2_cut.resize(bzip2_cut.size() - 5);
    set_block_length(bzip2_cut);
    const struct { const char *name; Bytes block; k01_status status; } cases[] = {
        {"corrupt zlib", zlib_corrupt, K01_ZLIB_FAILED},
        {"zlib above capacity", block(ZLIB, big), K01_ZLIB_FAILED},
        {"bzip2 above capacity", block(BZIP2_COMPACT, big), K01_BLOCK_TOO_LONG},
        {"truncated bzip2", bzip2_cut, K01_BLOCK_TOO_LONG},
        {"truncated brotli", brotli_cut, K01_BROTLI_FAILED},
        {"brotli above capacity", block(BROTLI, big), K01_BROTLI_FAILED},
        {"Huffman above capacity", block(HUFFMAN, big), K01_BLOCK_TOO_LONG},
        {"block longer than the buffer", Bytes{4, 0x08, 0x17, 0xD3, 0xA1, 0x74, 0xF9, 0x60, 0x35, 0x99}, K01_BLOCK_TOO_LONG},
        {"stored block shorter than its head", Bytes{4, 0, 0, 3, 0xA1, 0x74, 0xF9}, K01_NO_RECORD},
        {"brotli block shorter than its magic", Bytes{7, 0, 0, 2, 1, 0}, K01_BROTLI_FAILED},
    };
    for (const auto &c : cases) {
        // The failure is reported once; the search finds the next block.
        K0xFile f(block_file({c.block, records_block(STORED, sample_records())}));
        const Outcome o = frame_all(f);
        ASSERT_FALSE(o.events.empty()) << c.name;
        EXPECT_EQ(o.events.front(), -int(c.status)) << c.name;
        EXPECT_EQ(std::vector<int>(o.events.end() - 3, o.events.end()), (std::vector<int>{21, 29, 13})) << c.name;
    }
}

TEST(BlockFraming, SearchSkipsGarbageAndFindsTheNextBlock)
{
    datgen::Rng rng(3);
    Bytes garbage(9000);
    for (std::uint8_t &b : garbage)
        b = std::uint8_t(rng.below(200) + 20); // no byte that could be a kind
    Bytes zlib_corrupt = records_block(ZLIB, sample_records());
    zlib_corrupt[12] ^= 0xFF;
    K0xFile f(block_file({zlib_corrupt, garbage, records_block(BZIP2_COMPACT, sample_records()),
                      records_block(STORED, sample_records())}));
    const Outcome o = frame_all(f);
    // bzip2 found by the search reports 18 for its first record.
    EXPECT_EQ(o.events, (std::vector<int>{-K01_ZLIB_FAILED, 21, 29, 13, 21, 29, 13}));
}

TEST(BlockFraming, BzipBlockDecodedByTheSearchReportsItself)
{
    // A failed zlib block whose bytes hold a whole bzip2 block: the search
    // decodes it at once and says so on its first record.
    K0xFile f(block_file({raw_block(ZLIB, records_block(BZIP2_COMPACT, sample_records())),
                      records_block(STORED, sample_records())}));
    EXPECT_EQ(frame_all(f).events, (std::vector<int>{-K01_OUT_OF_SEQUENCE, 29, 13, 21, 29, 13}));
}

TEST(BlockFraming, HuffmanBlockOfEndSymbolsOnlyIsConsumedWithoutRecords)
{
    const Bytes ends = huffman_encode({}, true); // one end symbol
    K0xFile f(block_file({raw_block(HUFFMAN, concat({ends, ends})), records_block(HUFFMAN, sample_records())}));
    EXPECT_EQ(frame_all(f).events, (std::vector<int>{21, 29, 13}));
}

TEST(BlockFraming, CompactRecordsAreRebuiltInFullForm)
{
    // Type 20, stored length 10.
    Bytes body20{1, 2, 3, 4, 5, 6, 7, 8};
    // Packed type 54, stored length 10: no end byte.
    // (Type 35, whose upper four bits of the fourth byte are its own, is taken
    // into the Record 35 assembly rather than delivered as an image; its
    // compact and full forms are read in the Record 35 tests.)
    const auto rebuilt = [](const Record &rec, const Bytes &want) {
        K0xFile f(block_file({records_block(ZLIB, std::vector<Record>{rec})}));
        k01_status st = 0;
        ASSERT_EQ(f.frame(st), rec.type);
        EXPECT_EQ(f.image(), want) << "type " << int(rec.type);
    };
    rebuilt({20, body20}, {0x02, 0x0E, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0x03});
    rebuilt({54, body20}, {0x02, 0x0D, 0x36, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0});
    rebuilt({29, Bytes(300, 1)}, concat({Bytes{0x02, 0x33, 0x1D, 0x01}, Bytes(300, 1), Bytes{0, 0, 0x03}}));
}

TEST(BlockFraming, LengthRuleAndItsInverse)
{
    const struct { unsigned type; std::uint8_t lo, hi; std::uint16_t length; } cases[] = {
        {74, 0x10, 0x77, 0x110}, {29, 0x10, 0x02, 0x210}, {35, 0x10, 0xA2, 0x210}, {21, 0x10, 0x02, 0x10},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(k01_record_length(c.type, c.lo, c.hi), c.length) << c.type;
        std::uint8_t lo = 0, hi = 0xF5;
        k01_store_record_length(c.type, c.length, &lo, &hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(k01_record_length(c.type, lo, hi), c.length) << c.type;
    }
}

// Decoded blocks whose records cannot be taken as they stand.
TEST(BlockFraming, MalformedRecordsInDecodedBlocks)
{
    const Bytes good = full_record(record_of_length(21, 20, 1));
    // 4093 compact bytes: 4097 in full form, one more than a record image holds.
    const Bytes too_long = compact_record(record_of_length(29, 4097, 2));
    const struct { const char *name; unsigned kind; Bytes payload; std::vector<int> want; } cases[] = {
        {"length 0", STORED, concat({good, Bytes{0x02, 0x00, 21, 0, 0, 0}, good}), {21, -K01_NO_RECORD}},
        {"past the end", STORED, concat({good, Bytes{0x02, 0x30, 21, 0, 0, 0}}), {21, -K01_NO_RECORD}},
        {"header bytes past the end", STORED, concat({good, Bytes{0x02}}), {21, -K01_NO_RECORD}},
        {"longer than the image", ZLIB, concat({too_long, compact_record(record_of_length(21, 20, 1))}),
         {-K01_NO_RECORD, 21}},
        // Framed as it is; the expansion refuses it (no room for an end byte).
        {"three bytes", STORED, concat({good, Bytes{0x02, 0x03, 21}}), {21, 21}},
    };
    for (const auto &c : cases) {
        K0xFile f(block_file({block(c.kind, c.payload)}));
        EXPECT_EQ(frame_all(f).events, c.want) << c.name;
    }
}

TEST(BlockFraming, RawBufferNeverOverflowsBehindABlockStuckInFront)
{
    Bytes file = block_file({Bytes{9, 0, 0, 6}, Bytes(6), Bytes(K01_BLOCK_CAPACITY + 100, 0x11)});
    K0xFile f(file);
    const Outcome o = frame_all(f, 1, int(file.size()) + 10);
    EXPECT_EQ(f.r->blocks.raw_count, K01_BLOCK_CAPACITY);
    EXPECT_EQ(o.events.back(), -K01_NO_RECORD);
}

TEST(BlockFraming, FilesCutShortDeliverWhatIsCompleteAndEnd)
{
    const auto recs = sample_records();
    const Bytes first = records_block(STORED, recs);
    const Bytes stream = stream_file(recs, true);
    const Bytes one = full_record(recs[0]);
    const struct { const char *name; Bytes file; int huffman; std::vector<int> want; } cases[] = {
        {"block file cut inside its second block", block_file({first, Bytes(first.begin(), first.end() - 40)}), 1,
         {21, 29, 13}},
        {"block file cut inside a block head", block_file({first, Bytes(first.begin(), first.begin() + 3)}), 1,
         {21, 29, 13}},
        {"K01 stream cut inside its second record", Bytes(stream.begin(), stream.begin() + 200), 1, {21}},
        {"K00 stream cut inside its last record", Bytes(one.begin(), one.end() - 1), 0, {}},
    };
    for (const auto &c : cases) {
        K0xFile f(c.file);
        EXPECT_EQ(frame_all(f, c.huffman).events, c.want) << c.name;
    }
}

// Stream files.

TEST(StreamFraming, RecordsOfK00AndK01Streams)
{
    const auto recs = sample_records();
    for (int huffman : {0, 1}) {
        K0xFile f(stream_file(recs, huffman));
        for (const Record &r : recs) {
            k01_status st = 0;
            ASSERT_EQ(f.frame(st, huffman), r.type) << "huffman " << huffman;
            EXPECT_EQ(f.image(), full_record(r));
        }
        k01_status st = 0;
        EXPECT_EQ(f.frame(st, huffman), -1);
        EXPECT_EQ(st, K01_END_OF_INPUT);
        EXPECT_EQ(f.r->blocks.block_mode, 0);
    }
}

TEST(StreamFraming, Refusals)
{
    const Bytes good = full_record(record_of_length(21, 20, 1));
    // A body without 0x02, so that no false record starts inside it once its
    // lead byte is dropped.
    Bytes bad_sum = full_record(Record{22, Bytes(15, 0x11)});
    bad_sum[10] ^= 1;
    // A length of 5000 in a 16-bit-length type: 02 88 1D 13.
    const Bytes too_long{0x02, 0x88, 0x1D, 0x13};
    const Bytes zero_length{0x02, 0x00, 0x15, 0x00};
    Bytes packed = full_record(record_of_length(54, 20, 3));
    packed[packed.size() - 1] ^= 0x40; // its checksum bytes are not looked at
    const struct { const char *name; Bytes bytes; std::vector<int> want; } cases[] = {
        {"garbage before the lead byte", concat({Bytes{1, 5, 0x7F, 3, 0, 9}, good}), {21}},
        {"length 5000", concat({too_long, good}), {-K01_BAD_STREAM_LENGTH, 21}},
        {"length 0", concat({zero_length, good}), {-K01_BAD_STREAM_LENGTH, 21}},
        {"bad checksum", concat({bad_sum, good}), {-K01_BAD_CHECKSUM, 21}},
        {"packed type without checksum", concat({good, packed, good}), {21, 54, 21}},
    };
    for (const auto &c : cases) {
        K0xFile f(concat({good, c.bytes}));
        std::vector<int> want{21};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(frame_all(f, 0).events, want) << c.name;
    }
}

TEST(StreamFraming, RecordsAmongTheFirstTenBytesAreAllDelivered)
{
    // Two 5-byte packed records and one 6-byte plain record within ten and
    // eleven bytes; and files shorter than ten bytes.
    const Bytes a = full_record(Record{84, Bytes{}}); // 02 05 54 00 00
    const Bytes b = full_record(Record{13, Bytes{}}); // 02 06 0D cs cs 03
    const struct { Bytes file; std::vector<int> want; } cases[] = {
        {concat({a, a, b}), {84, 84, 13}},
        {concat({a, b}), {84, 13}},
        {a, {84}},
        {Bytes{0x02}, {}},
    };
    for (const auto &c : cases) {
        for (int huffman : {0, 1}) {
            K0xFile f(huffman ? huffman_encode(c.file, false) : c.file);
            EXPECT_EQ(frame_all(f, huffman).events, c.want) << "huffman " << huffman;
        }
    }
}

TEST(StreamFraming, EndSymbolBetweenRecordsIsReportedAndReadingGoesOn)
{
    const Bytes good = full_record(record_of_length(21, 20, 1));
    const Bytes coded = concat({huffman_encode(good, true), huffman_encode(good, true)});
    K0xFile f(coded);
    EXPECT_EQ(frame_all(f).events, (std::vector<int>{21, -K01_HUFFMAN_END, 21, -K01_HUFFMAN_END}));
}

TEST(StreamFraming, EndSymbolInsideARecordIsIgnored)
{
    const Bytes good = full_record(record_of_length(21, 20, 1));
    const Bytes coded = concat({huffman_encode(Bytes(good.begin(), good.begin() + 8), true),
                                huffman_encode(Bytes(good.begin() + 8, good.end()), false)});
    K0xFile f(coded);
    EXPECT_EQ(frame_all(f).events, (std::vector<int>{21}));
}

// The fast paths of k01_next_framed_record (a block's body in one read, the
// search's and the stream's bytes that cannot complete anything) against the
// same bytes given one step each: every call gives the same result, status
// and record, leaves the stream where the steps leave it, and leaves the
// framing state that later steps read as the steps leave it.
TEST(FramingFastPaths, ReadExactlyAsOneStepPerByte)
{
    datgen::Rng rng(17);
    const auto noise = [&rng](std::size_t n, unsigned below) {
        Bytes b(n);
        for (std::uint8_t &x : b)
            x = std::uint8_t(rng.below(below));
        return b;
    };
    const auto recs = sample_records();
    Bytes zlib_corrupt = records_block(ZLIB, recs);
    zlib_corrupt[12] ^= 0xFF;
    // Noise rich in kind bytes and first magic bytes, so the search stops
    // often at positions that turn out not to begin a block.
    Bytes near_blocks = noise(6000, 12);
    for (std::size_t k = 4; k < near_blocks.size(); k += 37)
        near_blocks[k] = std::uint8_t(k % 2 ? 0xC2 : 0x42);
    const Bytes stream_records = stream_file(recs, false);
    const struct {
        const char *name;
        Bytes file;
        int huffman;
    } cases[] = {
        {"noise as K00", noise(9000, 256), 0},
        {"noise as K01 (end symbols, leads)", noise(9000, 256), 1},
        {"stream records among noise, K00", concat({noise(700, 256), stream_records, noise(300, 256), stream_records}), 0},
        {"stream records among noise, K01",
         concat({huffman_encode(concat({noise(500, 256), stream_records}), true), noise(400, 256),
                 huffman_encode(stream_records, false)}),
         1},
        {"search over noise and near blocks",
         block_file({zlib_corrupt, noise(5000, 256), near_blocks, records_block(BZIP2_COMPACT, recs),
                     records_block(STORED, recs), zlib_corrupt, records_block(HUFFMAN, recs)}),
         1},
        {"noise behind a file header", concat({header_block(8, 77), noise(9000, 256)}), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        K0xFile fast(c.file);
        K0xFile steps(Bytes{});
        std::size_t at = 0; // bytes the steps took
        const k01_block_state &a = fast.r->blocks;
        const k01_block_state &b = steps.r->blocks;
        for (int call = 0; call < 200000; ++call) {
            k01_status fast_status = 0, step_status = 0;
            const std::int16_t got = fast.frame(fast_status, c.huffman);
            // k01_next_framed_record with one step per byte (every file here
            // is longer than the ten bytes that decide its layout).
            std::int16_t want = 0;
            while (want == 0) {
                int have = 0;
                std::uint8_t byte = 0;
                if (!b.records_pending) {
                    if (at == c.file.size()) {
                        step_status = K01_END_OF_INPUT;
                        want = -1;
                        break;
                    }
                    have = 1;
                    byte = c.file[at++];
                }
                want = k01_frame_byte(steps.r, have, byte, c.huffman, &step_status);
            }
            ASSERT_EQ(got, want) << "call " << call;
            ASSERT_EQ(fast_status, step_status) << "call " << call;
            ASSERT_EQ(fast.position(), long(at)) << "call " << call;
            ASSERT_EQ(fast.image(), steps.image()) << "call " << call;
            ASSERT_EQ(a.last_record_type, b.last_record_type);
            ASSERT_EQ(a.resyncing, b.resyncing);
            ASSERT_EQ(a.raw_count, b.raw_count);
            ASSERT_EQ(a.raw_written, b.raw_written);
            ASSERT_EQ(0, std::memcmp(a.raw_block, b.raw_block, a.raw_count));
            ASSERT_EQ(a.stream_framer.count, b.stream_framer.count);
            ASSERT_EQ(0, std::memcmp(a.stream_framer.buffer, b.stream_framer.buffer, a.stream_framer.count));
            ASSERT_EQ(0, std::memcmp(&a.stream_framer.cursor, &b.stream_framer.cursor, sizeof a.stream_framer.cursor));
            if (fast_status == K01_END_OF_INPUT)
                break;
        }
        EXPECT_EQ(at, c.file.size());
    }
}

} // namespace
