// Read-ahead of K0x block files: with it on, every call delivers the same
// record, status and decoded structure as without, whatever the blocks
// around a zlib block are (failures, refusals, other kinds, a search, a file
// cut short); and it can be switched off, and the reader reset, while a
// block is held.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/gen/k0x_meas_records.h"
#include "tests/k0x_fixture.h"

namespace {

using k0xgen::Bytes;
using k0xgen::Record;
using namespace k0xgen;

// What one call gave: length, type, status, header and the decoded structure.
struct Call {
    std::uint16_t length;
    std::uint16_t type;
    k01_status status;
    Bytes header;
    Bytes structure;
    bool operator==(const Call &) const = default;
};

Call read_one(K0xFile &f)
{
    Call c{};
    c.length = f.read(c.status, c.type);
    const std::uint8_t *h = k01_reader_header(f.r);
    c.header.assign(h, h + 4);
    std::size_t capacity = 0;
    if (c.length > 0 && c.status == K01_OK)
        if (const void *rec = k01_reader_record(f.r, c.type, &capacity))
            c.structure.assign(static_cast<const std::uint8_t *>(rec), static_cast<const std::uint8_t *>(rec) + capacity);
    return c;
}

// Every call up to the end of the input (bounded, so that a reader that stops
// advancing fails instead of hanging).
std::vector<Call> read_all(K0xFile &f, int limit = 20000)
{
    std::vector<Call> calls;
    for (int i = 0; i < limit; ++i) {
        calls.push_back(read_one(f));
        if (calls.back().status == K01_END_OF_INPUT)
            return calls;
    }
    ADD_FAILURE() << "the reader did not reach the end of the input";
    return calls;
}

std::vector<Record> records(std::uint32_t seed, unsigned count)
{
    std::vector<Record> rs;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned vary = (seed * 37 + k * 101) % 200;
        rs.push_back(k % 3 == 0 ? record_of_length(29, 100 + 3 * vary, seed + k)
                                : record_of_length(k % 3 == 1 ? 21 : 13, k % 3 == 1 ? 20 + vary : 9, seed + k));
    }
    return rs;
}

std::vector<Record> epochs(std::uint32_t first_ms, unsigned count)
{
    std::vector<Record> rs;
    for (unsigned k = 0; k < count; ++k) {
        rs.push_back(record27(realistic_epoch(12 + k % 5, 3, first_ms + 1000 * k)));
    }
    return rs;
}

TEST(BlockReadAhead, DeliversWhatTheDefaultReadDelivers)
{
    Bytes zlib_corrupt = records_block(ZLIB, records(2, 4));
    zlib_corrupt[zlib_corrupt.size() / 2] ^= 0x55;
    const Bytes many = records_block(ZLIB, records(3, 40));
    const Bytes meas = records_block(ZLIB, epochs(1000, 30));
    const Bytes meas2 = records_block(ZLIB, epochs(31000, 30));
    const Bytes one = records_block(ZLIB, records(4, 1));
    Bytes big(K01_BLOCK_CAPACITY + 1, 7);
    const struct {
        const char *name;
        Bytes file;
        bool descramble;
    } cases[] = {
        {"zlib blocks of epochs", block_file({meas, meas2, meas, meas2}), false},
        {"zlib blocks of one record and of many", block_file({one, many, one, one, many}), false},
        {"other kinds between", block_file({many, records_block(STORED, records(5, 9)), many,
                                            records_block(BZIP2_COMPACT, records(6, 7)), many,
                                            records_block(HUFFMAN, records(7, 5)), many,
                                            records_block(BROTLI, records(8, 5)), meas}),
         false},
        {"corrupt zlib and the search", block_file({many, zlib_corrupt, Bytes(3000, 0x55), meas, zlib_corrupt, many}),
         false},
        {"zlib above capacity", block_file({many, block(ZLIB, big), many}), false},
        {"block longer than the buffer",
         block_file({many, Bytes{2, 0x08, 0x17, 0xD3, 0xC2, 0xEA, 0xB4, 0xD8, 0xBE, 0xF1}, many}), false},
        {"zlib block shorter than its head", block_file({many, Bytes{2, 0, 0, 3, 0xC2, 0xEA, 0xB4}, many}), false},
        {"header blocks between, one refused",
         block_file({many, header_block(8, 77), many, header_block(9, 0), many, header_block(8, 77), meas}), false},
        {"refused for good", block_file({many, raw_block(REFUSED, Bytes(20)), many}), false},
        {"cut inside a zlib block", block_file({many, meas, Bytes(meas.begin(), meas.end() - 40)}), false},
        {"cut inside a block head", block_file({many, meas, Bytes(meas.begin(), meas.begin() + 3)}), false},
        {"descrambled blocks", block_file({records_block(SCRAMBLED, records(9, 20)), many, records_block(SCRAMBLED, records(10, 20))}),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        K0xFile plain(c.file);
        K0xFile ahead(c.file);
        plain.r->blocks.block_options = c.descramble ? 1 : 0;
        ahead.r->blocks.block_options = c.descramble ? 1 : 0;
        ASSERT_EQ(k01_reader_set_read_ahead(ahead.r, 1), 1);
        const std::vector<Call> want = read_all(plain);
        const std::vector<Call> got = read_all(ahead);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            ASSERT_TRUE(got[k] == want[k]) << "call " << k << ": type " << got[k].type << " status "
                                           << int(got[k].status) << ", wanted type " << want[k].type << " status "
                                           << int(want[k].status);
    }
}

TEST(BlockReadAhead, SwitchedOffOrResetWhileABlockIsHeld)
{
    const Bytes a = records_block(ZLIB, records(11, 6));
    const Bytes b = records_block(ZLIB, records(12, 6));
    const Bytes file = block_file({a, b, a});
    K0xFile plain(file);
    const std::vector<Call> want = read_all(plain);

    // Switched off after the first record: the block read ahead is lost with
    // the read-ahead state, so the rest of the file reads as from the
    // position the stream has reached.
    K0xFile off(file);
    ASSERT_EQ(k01_reader_set_read_ahead(off.r, 1), 1);
    EXPECT_TRUE(read_one(off) == want[0]);
    EXPECT_EQ(off.position(), long(file.size() - a.size())); // the second block was read ahead
    EXPECT_EQ(k01_reader_set_read_ahead(off.r, 0), 1);
    for (std::size_t k = 1; k < 6; ++k)
        EXPECT_TRUE(read_one(off) == want[k]) << "call " << k;
    EXPECT_TRUE(read_one(off) == want[12]) << "the third block follows";

    // A reset switches it off; the reader reads a new file as a fresh one.
    K0xFile reset(file);
    ASSERT_EQ(k01_reader_set_read_ahead(reset.r, 1), 1);
    read_one(reset);
    k01_reader_reset(reset.r);
    EXPECT_EQ(reset.r->blocks.ahead, nullptr);
    std::rewind(reset.f);
    EXPECT_EQ(read_all(reset), want);
}

// A block the second thread decompressed is taken in the buffer it was
// decompressed into, and the next is decompressed into the buffer the reader
// drained: switched off or reset at a record of either buffer, the reader
// keeps the records still pending and a reset leaves it as a fresh reader.
TEST(BlockReadAhead, SwitchedOffOrResetInEitherBuffer)
{
    const Bytes a = records_block(ZLIB, records(13, 6));
    const Bytes b = records_block(ZLIB, records(14, 6));
    const Bytes file = block_file({a, b, a, b});
    K0xFile plain(file);
    const std::vector<Call> want = read_all(plain);
    ASSERT_EQ(want.size(), 25u);
    // After 1 call the first block (read as by default) is current; after 8
    // the second, taken from the second thread while the third is
    // decompressed into the first one's buffer; after 14 the third.
    for (std::size_t stop : {std::size_t(1), std::size_t(8), std::size_t(14)}) {
        SCOPED_TRACE(stop);
        K0xFile off(file);
        ASSERT_EQ(k01_reader_set_read_ahead(off.r, 1), 1);
        for (std::size_t k = 0; k < stop; ++k)
            ASSERT_TRUE(read_one(off) == want[k]) << "call " << k;
        EXPECT_EQ(k01_reader_set_read_ahead(off.r, 0), 1);
        // The rest of the current block, then the blocks after the one that
        // was read ahead and lost.
        const std::size_t block_end = (stop / 6 + 1) * 6;
        for (std::size_t k = stop; k < block_end; ++k)
            EXPECT_TRUE(read_one(off) == want[k]) << "call " << k;
        for (std::size_t k = block_end + 6; k < want.size(); ++k)
            EXPECT_TRUE(read_one(off) == want[k]) << "call " << k;

        K0xFile reset(file);
        ASSERT_EQ(k01_reader_set_read_ahead(reset.r, 1), 1);
        for (std::size_t k = 0; k < stop; ++k)
            read_one(reset);
        k01_reader_reset(reset.r);
        k01_reader_t *fresh = k01_reader_create();
        EXPECT_EQ(std::memcmp(reset.r, fresh, sizeof(k01_reader)), 0);
        k01_reader_destroy(fresh);
        std::rewind(reset.f);
        EXPECT_EQ(read_all(reset), want);
    }
}

// The position a program asks of the reader after each call
// (k01_reader_position) is the same with read-ahead on as without, where the
// stream itself runs a block ahead: the end of the block holding the record
// just delivered, also when the input is cut inside the block after it or
// inside its head, and across blocks of other kinds, failures and a search.
TEST(BlockReadAhead, PositionOfTheRecordsDeliveredIsAsWithout)
{
    const Bytes many = records_block(ZLIB, records(21, 40));
    const Bytes meas = records_block(ZLIB, epochs(1000, 30));
    Bytes corrupt = records_block(ZLIB, records(22, 4));
    corrupt[corrupt.size() / 2] ^= 0x55;
    const struct {
        const char *name;
        Bytes file;
    } cases[] = {
        {"zlib blocks", block_file({many, meas, many, meas})},
        {"cut inside a zlib block", block_file({many, meas, Bytes(meas.begin(), meas.end() - 40)})},
        {"cut inside a block head", block_file({many, meas, Bytes(meas.begin(), meas.begin() + 3)})},
        {"other kinds between", block_file({many, records_block(STORED, records(23, 9)), meas,
                                            records_block(BZIP2_COMPACT, records(24, 7)), many})},
        {"corrupt zlib and the search", block_file({many, corrupt, Bytes(3000, 0x55), meas, many})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        K0xFile plain(c.file);
        K0xFile ahead(c.file);
        ASSERT_EQ(k01_reader_set_read_ahead(ahead.r, 1), 1);
        bool ranAhead = false;
        for (int k = 0; k < 20000; ++k) {
            const Call want = read_one(plain);
            const Call got = read_one(ahead);
            ASSERT_TRUE(got == want) << "call " << k;
            EXPECT_EQ(k01_reader_position(plain.r, plain.f), plain.position()) << "call " << k;
            EXPECT_EQ(k01_reader_position(ahead.r, ahead.f), plain.position()) << "call " << k;
            ranAhead = ranAhead || ahead.position() > plain.position();
            if (want.status == K01_END_OF_INPUT)
                break;
        }
        EXPECT_TRUE(ranAhead) << "the stream never ran ahead: the case tests nothing";
    }
}

} // namespace
