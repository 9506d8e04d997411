// Record 35 piece assembly and dispatch: the sequence of pieces against the
// open sub-record, records of other types between pieces, schema records,
// subtypes without decoder and the raw copies.
#include <gtest/gtest.h>

#include "tests/rec35_test_util.h"

using namespace rec35test;
using rec35gen::piece;

namespace {

const Bytes kPayload = {1, 2, 3, 4, 5, 6, 7, 8, 9};
// The lengths 2, 3 and 1 let the delivered length show what was joined: 6 is the three together, 3
// is kB alone and 1 is kC alone.
const Bytes kA = {10, 11}, kB = {12, 13, 14}, kC = {15};

k0xgen::Record other() { return k0xgen::record_of_length(21, 190); }

// The reads in want are length, type and status. The list must match the whole run, so a piece
// that merely opens or extends a sub-record contributes no entry.
struct PieceCase {
    const char *name;
    Records records;
    std::vector<Read> want;
    std::vector<std::string> lines; // on standard error, in order
};

} // namespace

TEST(Rec35Pieces, SequencesOfPieces)
{
    // The arguments of piece are the subtype, the sub-subtype, the place (0 whole, 1 first, 2
    // middle, 3 last) and the bytes. A piece that does not fit the open sub-record gives status
    // 18. Once a record of another type has dropped the open sub-record, the last piece finds
    // nothing open, which is why that case expects 18 twice.
    const std::vector<PieceCase> cases = {
        // A subtype without decoder: the whole piece is delivered as it came.
        {"whole piece, subtype 17 key record", {piece(17, 1, 0, kPayload)}, {{9, 35, 0}}, {}},
        {"first, middle, last",
         {piece(1, 1, 1, kA), piece(1, 1, 2, kB), piece(1, 1, 3, kC)},
         {{6, 35, 0}},
         {}},
        {"middle piece with nothing open, then a whole piece",
         {piece(1, 1, 2, kA), piece(1, 1, 0, kB)},
         {{0, 0, 18}, {3, 35, 0}},
         {}},
        {"last piece of another subtype drops the sub-record",
         {piece(1, 1, 1, kA), piece(17, 1, 3, kB), piece(1, 1, 0, kC)},
         {{0, 0, 18}, {1, 35, 0}},
         {}},
        {"last piece of another sub-subtype",
         {piece(1, 1, 1, kA), piece(1, 2, 3, kB)},
         {{0, 0, 18}},
         {}},
        {"whole piece while one is open: the new one is kept, status 18",
         {piece(1, 1, 1, kA), piece(1, 1, 0, kB)},
         {{0, 0, 18}},
         {}},
        {"another record type between pieces",
         {piece(1, 1, 1, kA), other(), piece(1, 1, 3, kB)},
         {{0, 0, 18}, {0, 0, 18}},
         {"Incomplete record 35. Dump partial record.\n"}},
        {"empty whole piece", {piece(1, 1, 0, {})}, {{0, 0, 7}}, {}},
        {"schema sub-record of a decoded subtype is hidden",
         {piece(306, 0, 0, rec35gen::schema_bytes(306))},
         {{0, 0, 0}},
         {}},
        {"subtype without decoder is delivered undecoded", {piece(17, 2, 0, kPayload)}, {{9, 35, 0}}, {}},
        {"a large subtype number has no decoder", {piece(std::uint64_t(1) << 40, 1, 0, kA)}, {{2, 35, 0}}, {}},
    };
    for (const PieceCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The assembly must not depend on how the surrounding block is stored, so one expected
        // list serves both block kinds.
        for (unsigned kind : {unsigned(k0xgen::ZLIB), unsigned(k0xgen::STORED)}) {
            Rec35File f(c.records, kind);
            testing::internal::CaptureStderr();
            const std::vector<Read> got = f.all();
            const std::string out = testing::internal::GetCapturedStderr();
            EXPECT_EQ(got, c.want) << "block kind " << kind;
            // Each search starts where the previous line was found, which makes the order count. A
            // case with no lines leaves the captured text unchecked.
            std::size_t at = 0;
            for (const std::string &line : c.lines) {
                at = out.find(line, at);
                EXPECT_NE(at, std::string::npos) << line;
            }
        }
    }
}

TEST(Rec35Pieces, AssemblyJoinsPiecesInOrder)
{
    Rec35File f({piece(1, 1, 1, kA), piece(1, 1, 2, kB), piece(1, 1, 3, kC)});
    ASSERT_EQ(f.next(), (Read{6, 35, 0}));
    const rec35_buffer_t &a = f.r->rec35.assembly;
    EXPECT_EQ(Bytes(a.bytes, a.bytes + a.length), (Bytes{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(f.content()->subtype, 1);
    EXPECT_EQ(f.content()->subsubtype, 1);
    const std::uint8_t *h = k01_reader_header(f.r);
    // 0x23 is 35, the record type. The two bytes before it are zero although six bytes were
    // assembled; for types 27 and 29 those bytes hold the length.
    EXPECT_EQ(Bytes(h, h + 4), (Bytes{0x74, 0, 0, 0x23}));
    for (void *s : f.content()->sub)
        EXPECT_EQ(s, nullptr);
}

TEST(Rec35Pieces, RawCopiesOfSubtypes0And12345678AreCutToTheirBuffers)
{
    Bytes big(100000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 7);
    Records rs;
    add(rs, rec35gen::pieces(0, 1, big));
    add(rs, rec35gen::pieces(12345678, 1, Bytes(big.begin(), big.begin() + 900)));
    Rec35File f(rs);
    ASSERT_EQ(f.next(), (Read{65535, 35, 0})); // the length is held at the top of its 16 bits
    ASSERT_EQ(f.next(), (Read{900, 35, 0}));
    // Fetched after both reads: the raw copy of subtype 0 has to survive the arrival of the
    // subtype 12345678 sub-record.
    const rec35_content_t *c = f.content();
    ASSERT_NE(c->raw_subtype0, nullptr);
    ASSERT_NE(c->raw_subtype12345678, nullptr);
    // The copy holds the first 80000 of the 100000 bytes, more than the reported length of 65535
    // can express.
    EXPECT_EQ(Bytes(c->raw_subtype0, c->raw_subtype0 + REC35_RAW0_SIZE), Bytes(big.begin(), big.begin() + 80000));
    EXPECT_EQ(Bytes(c->raw_subtype12345678, c->raw_subtype12345678 + 800), Bytes(big.begin(), big.begin() + 800));
}

TEST(Rec35Pieces, AssemblyFailureRequiresAKeyRecordOfEveryDecoder)
{
    Records rs;
    add_schema(rs, 306);
    add_data(rs, 306, 1, rec35gen::sub306({1000}));
    rs.push_back(piece(1, 1, 2, kA)); // middle piece with nothing open: status 18
    // This delta record follows the failed piece. The key value 1000 no longer counts as its base,
    // so status 23 is expected until the next key record arrives.
    add_data(rs, 306, 2, rec35gen::sub306({10}));
    add_data(rs, 306, 1, rec35gen::sub306({2000}));
    add_data(rs, 306, 2, rec35gen::sub306({10}));
    Rec35File f(rs);
    testing::internal::CaptureStderr();
    const std::vector<Read> got = f.all();
    const std::string out = testing::internal::GetCapturedStderr();
    const std::uint16_t n = std::uint16_t(rec35gen::sub306({10}).size());
    const std::uint16_t k = std::uint16_t(rec35gen::sub306({2000}).size());
    EXPECT_EQ(got, (std::vector<Read>{{0, 0, 0}, {std::uint16_t(rec35gen::sub306({1000}).size()), 35, 0},
                                      {0, 0, 18}, {0, 65535, 23}, {k, 35, 0}, {n, 35, 0}}));
    EXPECT_NE(out.find("readRec35BufferContent error: 23 subtype=306 subsubtype=2\n"), std::string::npos);
    // The second key record is the base, 2000 + 10 = 2010; a result of 1010 would mean that the
    // first one was still in use.
    EXPECT_EQ(elems<std::int32_t>(f.sub<rec35_sub306_t>(306)->msecs), std::vector<std::int32_t>{2010});
}
