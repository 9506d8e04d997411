// The expansion dispatcher: end byte, checksum by block mode, types without
// decoder, packed types, and what k01_read_record makes of them.
#include <gtest/gtest.h>

#include <functional>

#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/k0x_records.h"
#include "tests/k0x_fixture.h"

namespace {

using namespace k0xgen;

enum class Mutation { none, checksum, end_byte };

// A file holding one record of `type`, framed by `kind` (0: a K00 stream
// file), with its full form mutated as asked (compact forms have neither
// checksum nor end byte to mutate).
Bytes file_with(unsigned kind, const Record &r, Mutation m)
{
    Bytes full = full_record(r);
    if (m == Mutation::checksum)
        full[full.size() - 3] ^= 0x10;
    if (m == Mutation::end_byte)
        full.back() = 0x00;
    if (kind == 0)
        return full;
    return block_file({block(kind, compact_kind(kind) ? compact_record(r) : full)});
}

struct Read {
    std::uint16_t length;
    k01_status status;
    std::uint16_t type;
};

Read read_one(const Bytes &file, int file_type, const std::function<void(k01_reader *)> &setup = {})
{
    K0xFile f(file);
    if (setup)
        setup(f.r);
    Read r{0, 0, 0};
    r.length = f.read(r.status, r.type, file_type);
    return r;
}

TEST(ExpandDispatch, ChecksumIsTestedExceptInCompactModes)
{
    const Record rec = record_of_length(13, 12, 4);
    for (unsigned kind : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        for (Mutation m : {Mutation::none, Mutation::checksum}) {
            const Read got = read_one(file_with(kind, rec, m), K01_FILE_K04, [kind](k01_reader *r) {
                r->blocks.block_options = kind == SCRAMBLED ? 1 : 0; // descramble only scrambled blocks
            });
            const bool refused = m == Mutation::checksum && !compact_kind(kind);
            EXPECT_EQ(got.status, refused ? K01_BAD_CHECKSUM : K01_OK) << "kind " << kind;
            EXPECT_EQ(got.length, 0);
            if (!refused) {
                EXPECT_EQ(got.type, 65535) << "kind " << kind;
            }
        }
    }
}

TEST(ExpandDispatch, RecordsOfOneType)
{
    const struct {
        const char *name;
        unsigned kind;
        Record rec;
        Mutation mutation;
        k01_status status;
        std::uint16_t type_out; // 0: not written
    } cases[] = {
        {"type 21 from zlib, zero checksum", ZLIB, record_of_length(21, 190, 1), Mutation::none, K01_OK, 21},
        {"type 21 from stored, wrong checksum", STORED, record_of_length(21, 190, 1), Mutation::checksum,
         K01_BAD_CHECKSUM, 0},
        {"no end byte", STORED, record_of_length(21, 190, 1), Mutation::end_byte, K01_NO_END_BYTE, 0},
        {"no end byte, stream", 0, record_of_length(21, 190, 1), Mutation::end_byte, K01_NO_END_BYTE, 0},
        {"type 13", STORED, record_of_length(13, 30, 2), Mutation::none, K01_OK, 65535},
        {"type 90", STORED, record_of_length(90, 30, 2), Mutation::none, K01_OK, 90},
        {"type 200", HUFFMAN, record_of_length(200, 30, 2), Mutation::none, K01_OK, 65535},
        {"type 90 from a stream", 0, record_of_length(90, 30, 2), Mutation::none, K01_OK, 90},
        // Packed records wait for their pre-decoders: refused as a failed one.
        {"packed type 54", ZLIB, record_of_length(54, 30, 3), Mutation::none, K01_NO_RECORD, 0},
        // Record 35 is decoded from its own assembly: no end byte, no checksum
        // over an expanded record. (A whole sub-record of subtype 17, which has
        // no decoder, is delivered undecoded.)
        {"type 35 without end byte", STORED, Record{35, Bytes(20, 17)}, Mutation::end_byte, K01_OK, 35},
    };
    for (const auto &c : cases) {
        const Read got = read_one(file_with(c.kind, c.rec, c.mutation), c.kind ? K01_FILE_K04 : K01_FILE_K00);
        EXPECT_EQ(got.status, c.status) << c.name;
        EXPECT_EQ(got.type, c.type_out) << c.name;
        if (c.type_out == 65535 || c.type_out == 90 || c.status != K01_OK) {
            EXPECT_EQ(got.length, 0) << c.name;
        }
    }
}

TEST(ExpandDispatch, PlainRecordShorterThanFourBytesIsRefused)
{
    // The shortest record a block can frame with a type (shorter ones have
    // type 0 or length 0 and never reach the expansion).
    const Read got = read_one(block_file({block(STORED, Bytes{0x02, 0x03, 21})}), K01_FILE_K04);
    EXPECT_EQ(got.status, K01_NO_END_BYTE);
}

TEST(ExpandDispatch, FirstType30OfSubtype0OnlyClearsThePendingReset)
{
    Record r30 = record_of_length(30, 40, 1);
    r30.body[0] = 0; // subtype 0, delivered
    K0xFile f(block_file({records_block(STORED, std::vector<Record>{r30})}));
    EXPECT_EQ(f.r->packed.type30_reset_pending, 1);
    k01_status st = 0;
    std::uint16_t type = 0;
    f.read(st, type);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(type, 30);
    EXPECT_EQ(f.r->packed.type30_reset_pending, 0);
}

TEST(ExpandDispatch, StaleBytesOfALongerRecordReadAsZero)
{
    // The expanded record is cleared between records: after a long record a
    // short one shows zeros past its end.
    K0xFile f(block_file({records_block(STORED, std::vector<Record>{record_of_length(29, 400, 1),
                                                                    record_of_length(90, 20, 2)})}));
    k01_status st = 0;
    std::uint16_t type = 0;
    f.read(st, type);
    f.read(st, type);
    ASSERT_EQ(st, K01_OK);
    const k01_record_image &x = f.r->expand.expanded_record;
    ASSERT_EQ(x.length, 20);
    for (std::size_t i = x.length; i < sizeof x.bytes; ++i)
        ASSERT_EQ(x.bytes[i], 0) << i;
}

TEST(ExpandDispatch, CountersCountEveryDeliveredRecordOfTheAlignmentPairs)
{
    // Records of types 11 and 29 (pair A) and 27 and 17 (pair B), with the
    // alignment off (both intervals 0, as a reader starts).
    std::vector<Record> records;
    for (const TwinRecord &t : twin_records(5))
        if (t.k0x.type == 11 || t.k0x.type == 29)
            records.push_back(t.k0x);
    auto from_full = [](const Bytes &full, bool length_byte) {
        return Record{full[2], Bytes(full.begin() + (length_byte ? 4 : 3), full.end() - 3)};
    };
    records.push_back(from_full(rec27(realistic_epoch(8, 2, 1000)), true));
    records.push_back(from_full(rec17(1000, 0.0, {Rec17Entry{.sat = 4}}), false));
    ASSERT_GE(records.size(), 4u);
    K0xFile f(block_file({records_block(STORED, records)}));
    unsigned a = 0, b = 0;
    for (;;) {
        k01_status st = 0;
        std::uint16_t type = 0;
        const std::uint16_t n = f.read(st, type);
        if (st == K01_END_OF_INPUT)
            break;
        ASSERT_EQ(st, K01_OK);
        ASSERT_NE(n, 0) << "type " << type;
        a += type == 11 || type == 29;
        b += type == 17 || type == 27;
    }
    EXPECT_EQ(f.r->expand.delivered_a, a);
    EXPECT_EQ(f.r->expand.delivered_b, b);
    EXPECT_GE(a, 2u);
    EXPECT_EQ(b, 2u);
}

} // namespace
