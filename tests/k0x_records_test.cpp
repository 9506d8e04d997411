// K0x records of the fixed-layout types and of types 19, 28, 30 and 33: the
// decoders fill the structures and headers their DAT twins fill, and never
// read or write outside record and structure whatever counts a record holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "expand/k0x_decoders.h"
#include "k01/k01.h"
#include "k01/k01_records.h"
#include "tests/gen/k0x_records.h"
#include "tests/k0x_fixture.h"

namespace {

using datgen::Bytes;
using k0xgen::concat;
// A plain K0x record in full form from its type and what follows the type
// (and the length high byte of the 16-bit-length types).
Bytes k0x_record(std::uint8_t type, Bytes content)
{
    // Framing adds six bytes around the content of an 8-bit-length type: three before it, ending
    // with the type at index 2, and three after it, the checksum and a closing 0x03. The 46
    // content bytes of the first type 11 test thus make a 52-byte record.
    return k0xgen::full_record(k0xgen::Record{type, std::move(content)});
}

using k0xgen::k0x_decoder_for;

struct Stream {
    std::FILE *f;
    explicit Stream(const Bytes &b) : f(std::tmpfile())
    {
        std::fwrite(b.data(), 1, b.size(), f);
        // Going from writing to reading on one stdio stream needs a reposition in between, and the
        // reader has to start at the first byte.
        std::rewind(f);
    }
    ~Stream() { std::fclose(f); }
};

class K0xRecords : public ::testing::Test {
protected:
    // Each test gets its own reader, but all decodes within one test share it. The type 19
    // predictors and the checks for stale structure bytes depend on that carried state.
    k01_reader_t *r = k01_reader_create();
    ~K0xRecords() override { k01_reader_destroy(r); }

    // Decodes a whole K0x record (as the dispatcher hands it over).
    std::uint16_t decode(const Bytes &record)
    {
        // The type sits at index 2 for 8-bit and 16-bit-length types alike, so the record alone
        // picks its decoder. A record of fewer than three bytes makes at() throw.
        k01_k0x_decoder d = k0x_decoder_for(record.at(2));
        EXPECT_NE(d, nullptr);
        return d(r, k01_bytes(record), record.at(2));
    }
    std::uint16_t decode(std::uint8_t type, const Bytes &content) { return decode(k0x_record(type, content)); }

    // The four header bytes are 116, the low length byte, a byte whose meaning depends on the type
    // (subtype, count or high length byte), and the type.
    std::vector<std::uint8_t> header() const { return {r->header, r->header + 4}; }
    template <class T> T at(unsigned type, std::size_t off)
    {
        // Offsets count bytes from the start of the structure and need no alignment; type 40, for
        // example, has a double at offset 17.
        return k01_fetch<T>(k01_reader_record(r, type, nullptr), off);
    }
    const std::uint8_t *bytes(unsigned type) { return static_cast<const std::uint8_t *>(k01_reader_record(r, type, nullptr)); }
};

Bytes repeat(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

Bytes be(std::uint64_t v, unsigned width)
{
    Bytes b(width);
    // Numbers in a K0x record are stored high byte first here, so be(0x0102, 2) yields 01 02. The
    // structures hold native values, which is why the tests read them back with at<T>().
    k01_put_uint(b.data(), v, width, k01_order::big);
    return b;
}

// The bit pattern is sent, not the numeric value: 1.5 becomes 3F F8 followed by six zero bytes,
// where a plain conversion to an integer would send 1.
Bytes be_f64(double v) { return be(std::bit_cast<std::uint64_t>(v), 8); }
Bytes be_f32(float v) { return be(std::bit_cast<std::uint32_t>(v), 4); }

// ---- the same record in DAT and K0x form ----------------------------------

struct Decoded {
    std::uint16_t length = 0;
    std::vector<std::uint8_t> header, structure;
};

Decoded read_dat(const Bytes &record)
{
    Stream s(record);
    k01_reader_t *r = k01_reader_create();
    Decoded d;
    k01_status st = 0;
    d.length = k01_read_record(r, K01_FILE_DAT, s.f, nullptr, &st);
    EXPECT_EQ(st, K01_OK);
    // Header and structure belong to the reader, so both are copied out before it is destroyed.
    // The structure is copied to its full capacity, which lets the caller also compare bytes that
    // the decoder left alone.
    d.header.assign(r->header, r->header + 4);
    std::size_t cap = 0;
    const auto *p = static_cast<const std::uint8_t *>(k01_reader_record(r, r->header[3], &cap));
    d.structure.assign(p, p + cap);
    k01_reader_destroy(r);
    return d;
}

TEST_F(K0xRecords, DecodeLikeTheirDatTwins)
{
    for (const k0xgen::TwinRecord &t : k0xgen::twin_records(20261215)) {
        SCOPED_TRACE(t.name);
        const Decoded dat = read_dat(t.dat);
        k01_reader_t *fresh = k01_reader_create();
        // decode() works on the member r, so a fresh reader is swapped in for this one call and
        // swapped back afterwards. No twin then sees structure bytes left by the one before, and
        // the fixture's destructor still frees its own reader.
        std::swap(fresh, r);
        const std::uint16_t length = decode(k0xgen::full_record(t.k0x));
        std::swap(fresh, r);
        // A nonzero k0x_dat_length marks a twin whose K0x form reports another length than its DAT
        // form. Only the low length byte of the expected header is then replaced; the other three
        // bytes must still match.
        const std::uint16_t want = t.k0x_dat_length ? t.k0x_dat_length : dat.length;
        EXPECT_EQ(length, want);
        std::vector<std::uint8_t> expected_header = dat.header;
        expected_header[1] = std::uint8_t(want);
        EXPECT_EQ(std::vector<std::uint8_t>(fresh->header, fresh->header + 4), expected_header);
        std::size_t cap = 0;
        const auto *p = static_cast<const std::uint8_t *>(k01_reader_record(fresh, dat.header[3], &cap));
        ASSERT_EQ(cap, dat.structure.size());
        for (std::size_t i = 0; i < cap; ++i) {
            bool ignored = false;
            // Each ignored range is half open: lo is skipped, hi is compared again.
            for (auto [lo, hi] : t.ignore)
                ignored |= i >= lo && i < hi;
            if (!ignored && p[i] != dat.structure[i]) {
                ADD_FAILURE() << "structure byte " << i << ": K0x " << int(p[i]) << ", DAT " << int(dat.structure[i]);
                // Stopping at the first difference keeps a shifted field from reporting every byte
                // after it.
                break;
            }
        }
        k01_reader_destroy(fresh);
    }
}

// Through the public interface: a DAT file and K0x files holding one record
// of every type deliver the same records: a K00 stream file (records with
// checksums) and a K04 block file with one zlib block (compact records).
TEST(K0xRecordFiles, K0xFilesDeliverWhatTheDatFileDelivers)
{
    const k0xgen::TwinFiles files = k0xgen::twin_files(7);
    struct Kind {
        const char *name;
        int code;
        Bytes bytes;
    };
    const Kind kinds[] = {
        {"K00 stream", K01_FILE_K00, k0xgen::stream_file(files.records, false)},
        {"K04 zlib blocks", K01_FILE_K04, k0xgen::block_file({k0xgen::records_block(k0xgen::ZLIB, files.records)})},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        Stream fd(files.dat), fk(kind.bytes);
        // One reader per file serves all records, so state left by earlier records builds up on
        // both sides in the same order. The loop must read one record from each file per turn to
        // keep the two in step.
        k01_reader_t *rd = k01_reader_create(), *rk = k01_reader_create();
        for (const k0xgen::TwinRecord &t : files.twins) {
            SCOPED_TRACE(t.name);
            k01_status sd = 0, sk = 0;
            std::uint16_t type = 0;
            const std::uint16_t nd = k01_read_record(rd, K01_FILE_DAT, fd.f, nullptr, &sd);
            const std::uint16_t nk = k01_read_record(rk, kind.code, fk.f, &type, &sk);
            ASSERT_EQ(sk, K01_OK);
            EXPECT_EQ(type, rd->header[3]);
            EXPECT_EQ(nk, t.k0x_dat_length ? t.k0x_dat_length : nd);
            EXPECT_EQ(std::memcmp(rk->header, rd->header, 4), 0);
            // The capacity comes from the DAT side and the whole structure is compared, with no
            // ignored ranges, so bytes that neither decoder writes have to agree too.
            std::size_t cap = 0;
            const void *pd = k01_reader_record(rd, type, &cap);
            EXPECT_EQ(std::memcmp(pd, k01_reader_record(rk, type, nullptr), cap), 0);
        }
        k01_status st = 0;
        // After the last twin one more read must return 0 with the end-of-input status, which
        // shows that the K0x file holds no surplus record.
        EXPECT_EQ(k01_read_record(rk, kind.code, fk.f, nullptr, &st), 0);
        EXPECT_EQ(st, K01_END_OF_INPUT);
        k01_reader_destroy(rd);
        k01_reader_destroy(rk);
    }
}

#ifdef K01DUMP_PATH
// k01dump prints the same records with the same structures for the DAT file
// and the K0x files of the same content (input positions aside).
TEST(K0xRecordFiles, DumpShowsTheSameRecords)
{
    // mkdtemp() replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/k0x-twins-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const k0xgen::TwinFiles files = k0xgen::twin_files(11);
    // The delivered records; a K0x file also reports its end as a read.
    auto dump = [&](const std::string &name, const Bytes &bytes) {
        std::string records;
        for (const std::string &line : k01dump_struct_lines(dir + "/" + name, bytes))
            if (line.find("\"status\": 0") != std::string::npos)
                records += line + "\n";
        return records;
    };
    const std::string dat = dump("twins.dat", files.dat);
    // Counting the lines first guards the two comparisons below: if the dump program printed
    // nothing, three empty strings would compare equal.
    EXPECT_EQ(std::count(dat.begin(), dat.end(), '\n'), std::ptrdiff_t(files.twins.size()));
    EXPECT_EQ(dump("twins.k00", k0xgen::stream_file(files.records, false)), dat);
    EXPECT_EQ(dump("twins.k04", k0xgen::block_file({k0xgen::records_block(k0xgen::ZLIB, files.records)})), dat);
    std::filesystem::remove_all(dir);
}
#endif

TEST(K0xRecordFiles, CorruptType99PayloadIsReportedAsZlibFailure)
{
    // The leading 1 marks the payload as compressed. 78 9C is a valid zlib header, but the next
    // byte, 0xFF, announces the reserved deflate block type, so inflation fails on the data and
    // not on the header.
    const Bytes k00 = k0x_record(99, concat({{1}, be(1, 2), be(2, 4), {0x78, 0x9C, 0xFF, 0xFF}}));
    Stream f(k00);
    k01_reader_t *r = k01_reader_create();
    k01_status st = 0;
    // The record itself is framed correctly; the failure arises in the decoder and must still
    // reach the caller of the public read as length 0 and a status.
    EXPECT_EQ(k01_read_record(r, K01_FILE_K00, f.f, nullptr, &st), 0);
    EXPECT_EQ(st, K01_ZLIB_FAILED);
    k01_reader_destroy(r);
}

// ---- types 11, 14, 16, 22, 24, 29, 40, 98, 99 -----------------------------

TEST_F(K0xRecords, Type11RefinementBytesOnlyWhenTheRecordHoldsThem)
{
    // n = 3: fields to 42, lists 43 to 48; without refinement 52 bytes long.
    const Bytes head = concat({be(0x40000000, 4), be(0x40000000, 4), repeat(26, 0), be(7, 4), {1}, {3},
                            {1, 2, 3, 4, 5, 6}});
    // The delivered length follows from the count as 2 * (n + 41), so n = 3 gives 88, with or
    // without the refinement bytes.
    EXPECT_EQ(decode(11, head), 88);
    // The two words carry different scales: 0x40000000 is 2^30, which times 2^-31 is 0.5 and times
    // 2^-30 is 1.0.
    EXPECT_EQ(at<double>(11, 0), 0.5);
    EXPECT_EQ(at<double>(11, 8), 1.0);
    EXPECT_EQ(at<std::uint8_t>(11, 83), 6);

    EXPECT_EQ(decode(11, concat({head, {0x01, 0xFF}})), 88);
    // The refinement bytes are signed and count in 1/256 of their word's unit. 0x01 adds 2^-31 /
    // 256 = 2^-39, and 0xFF is -1, which takes 2^-30 / 256 = 2^-38 away.
    EXPECT_EQ(at<double>(11, 0), 0.5 + std::ldexp(1.0, -39));
    EXPECT_EQ(at<double>(11, 8), 1.0 - std::ldexp(1.0, -38));
}

TEST_F(K0xRecords, Type11ListsLongerThanTheStructureAreCut)
{
    Bytes content = concat({repeat(39, 0), {60}, repeat(120, 0xAB)});
    // The length still follows the announced count, 2 * (60 + 41) = 202, and the count is stored
    // uncut. Only the list bytes are limited: all 120 of them would run from structure offset 78
    // to 197.
    EXPECT_EQ(decode(11, content), std::uint8_t(2 * (60 + 41)));
    EXPECT_EQ(at<std::uint8_t>(11, 77), 60);
    EXPECT_EQ(at<std::uint8_t>(11, 141), 0xAB);
}

TEST_F(K0xRecords, BodyCopyWithShortLengthByteCopiesNothing)
{
    for (std::uint8_t type : {14, 23}) {
        for (std::uint8_t length : {0, 3, 5}) {
            SCOPED_TRACE(int(length));
            Bytes rec{0x02, length, type, 0x55, 0x66, 0x03};
            // The 0x77 fill makes stale data visible: after a decode that copies nothing, the
            // first structure byte must read zero, neither 0x77 nor the record's 0x55.
            std::memset(r->rec.body, 0x77, sizeof r->rec.body);
            // A delivered length counts the four header bytes, so 4 means a header with an empty
            // body.
            EXPECT_EQ(decode(rec), 4);
            EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 4, 0, type}));
            EXPECT_EQ(bytes(type)[0], 0);
        }
    }
}

TEST_F(K0xRecords, Type16ShorterThanItsFixedPartCopiesNothing)
{
    EXPECT_EQ(decode(16, {9}), 4);
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 4, 9, 16}));
    EXPECT_EQ(decode(Bytes{0x02, 5, 16, 9, 0x03}), 4);
    // The first content byte goes to header byte 2 and only the rest reaches the structure: four
    // content bytes give 4 + 3 = 7, and the value 3 lands at offset 2.
    EXPECT_EQ(decode(16, {9, 1, 2, 3}), 7);
    EXPECT_EQ(bytes(16)[2], 3);
}

TEST_F(K0xRecords, Type22ListsFollowTheCount)
{
    for (unsigned n : {2u, 9u}) {
        SCOPED_TRACE(n);
        // Each list has n + 1 entries, not n. Every value encodes its list and index, so an entry
        // read from the wrong place shows up as a wrong number.
        Bytes c = concat({{std::uint8_t(n)}, be_f64(1.5), be_f64(2.5), be_f64(3.5), be_f64(4.5), repeat(8, 8)});
        for (unsigned i = 0; i <= n; ++i)
            c.push_back(std::uint8_t(10 + i));
        c = concat({c, repeat(6, 6)});
        for (unsigned i = 0; i <= n; ++i)
            c.push_back(std::uint8_t(20 + i));
        c = concat({c, be(0x1111, 2), be(0x2222, 2), be(0x3333, 2), be(0x4444, 2)});
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned i = 0; i <= n; ++i)
                c = concat({c, be(1000 * k + i, 4)});
        c = concat({c, be(0xAAAA, 2), be(0xBBBBBBBB, 4), be(0xCCCCCCCC, 4), be(0xDDDD, 2), be(0xEEEE, 2)});
        EXPECT_EQ(decode(22, c), std::uint8_t(90 + 18 * n));
        const auto *s = static_cast<const rec22_t *>(k01_reader_record(r, 22, nullptr));
        // Unary plus turns the field into a plain value before EXPECT_EQ binds a reference to it,
        // and makes byte fields print as numbers.
        EXPECT_EQ(+s->n, n);
        EXPECT_EQ(+s->values[3], 4.5);
        // Each list has eight slots. With n = 2 all three entries are kept; with n = 9 the record
        // holds ten and the last two are dropped.
        const unsigned kept = std::min(n + 1, 8u);
        EXPECT_EQ(+s->list1[kept - 1], 10 + kept - 1);
        EXPECT_EQ(+s->list2[kept - 1], 20 + kept - 1);
        EXPECT_EQ(+s->bytes2[5], 6);
        EXPECT_EQ(+s->words[3], 0x4444);
        EXPECT_EQ(+s->lists[3][kept - 1], 3000 + kept - 1);
        // The tail follows the full lists in the record, so the decoder must step over dropped
        // entries as well. Advancing by the eight kept ones would read list data here when n is 9.
        EXPECT_EQ(+s->tail16, 0xAAAA);
        EXPECT_EQ(+s->tail32[1], 0xCCCCCCCCu);
        EXPECT_EQ(+s->tail16b[1], 0xEEEE);
    }
}

TEST_F(K0xRecords, Type24FillsItsOwnStructure)
{
    Bytes c;
    for (int k = 0; k < 12; ++k)
        c = concat({c, be_f64(k + 0.25)});
    c = concat({c, be(0x01020304, 4), be(0x0A0B0C0D, 4)});
    // The length is the header plus twelve doubles and two words: 4 + 96 + 8 = 108.
    EXPECT_EQ(decode(24, c), 108);
    std::size_t cap = 0;
    const auto *s = static_cast<const rec24_t *>(k01_reader_record(r, 24, &cap));
    EXPECT_EQ(cap, sizeof(rec24_t));
    EXPECT_EQ(+s->values[11], 11.25);
    EXPECT_EQ(+s->word0, 0x01020304u);
    EXPECT_EQ(+s->word1, 0x0A0B0C0Du);
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 108, 0, 24}));
}

TEST_F(K0xRecords, Type29WithTooManySatellitesKeepsOnlyItsHeaderBlock)
{
    Bytes c = concat({{15}, be(2100, 2), be(5000, 4), {0, 117, 4, 0, 0, 0, 2, 0}, repeat(60, 1)});
    // The fixed part is 1 + 2 + 4 + 8 = 15 bytes, and with the header that makes 19. The 60 bytes
    // of ones after it are dropped, so structure offset 15 stays zero.
    EXPECT_EQ(decode(29, c), 19);
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 19, 0, 29}));
    EXPECT_EQ(at<std::uint8_t>(29, 15), 0);
}

TEST_F(K0xRecords, Type40EntriesRunToTheChecksumAndStopAtTwenty)
{
    // Length 19: entries at 10 and 13; the one at 16 would overlap the checksum.
    Bytes c = concat({{3}, be(2000, 2), be(1, 4), {7, 0xFF, 0xFF}, {1, 0xFF, 0x9C}});
    EXPECT_EQ(decode(40, c), 29);
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 29, 3, 40}));
    // The first byte of an entry decides how its 16 bits are read: 7 takes FFFF as unsigned 65535,
    // 1 takes FF9C as -100 hundredths, and 6 below takes FFFE as -2.
    EXPECT_EQ(at<double>(40, 8), 65535.0);
    EXPECT_EQ(at<double>(40, 17), -1.0);

    Bytes many = concat({{0}, be(2000, 2), be(1, 4)});
    for (int i = 0; i < 30; ++i)
        many = concat({many, {6, 0xFF, 0xFE}});
    // An expanded entry takes nine bytes, one for its kind and eight for its double, after 11
    // bytes of header and fixed fields. Twenty of the thirty entries are kept, and the stored
    // count says 20.
    EXPECT_EQ(decode(40, many), 11 + 9 * 20);
    EXPECT_EQ(at<std::uint8_t>(40, 6), 20);
    EXPECT_EQ(at<double>(40, 8 + 9 * 19), -2.0);
}

TEST_F(K0xRecords, Type98PayloadBeyondTheStructureIsCut)
{
    Bytes c = concat({{0x05}, be(1, 2), be(2, 4), repeat(2000, 0xCD)});
    EXPECT_EQ(decode(98, c), 11 + 2000);
    // The delivered length is not cut with the payload. It needs both length bytes of the header:
    // 2011 = 7 * 256 + 219.
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, std::uint8_t(2011), 2011 >> 8, 98}));
    EXPECT_EQ(at<std::uint8_t>(98, 1031), 0xCD);
}

TEST_F(K0xRecords, Type99PlainPayloadAndCorruptZlibPayload)
{
    EXPECT_EQ(decode(99, concat({{0}, be(1, 2), be(2, 4), repeat(100, 0x42)})), 111);
    EXPECT_EQ(r->expand.decoder_status, K01_OK);
    EXPECT_EQ(at<std::uint8_t>(99, 106), 0x42);

    for (const Bytes &payload : {Bytes{}, Bytes{0x78, 0x9C, 0x01, 0x02, 0x03}}) {
        // The status is reset on each turn so that a failure seen below comes from this decode and
        // not from the previous payload. An empty compressed payload counts as a failure, just
        // like a damaged one.
        r->expand.decoder_status = K01_OK;
        EXPECT_EQ(decode(99, concat({{1}, be(1, 2), be(2, 4), payload})), 0);
        EXPECT_EQ(r->expand.decoder_status, K01_ZLIB_FAILED);
    }
}

// ---- type 19 predictors ----------------------------------------------------

TEST_F(K0xRecords, Type19PredictorsOfBothGroups)
{
    struct Step {
        std::uint8_t subtype;
        Bytes body;
        std::uint8_t kind;
        std::uint16_t counter;
        double value;
    };
    // The order of the steps matters. A full value (9 or 10) sets counter and value; a one-byte
    // step (11 or 12) adds one to the counter and its signed byte to the prediction 2 * last -
    // previous. After 100 and 110 the prediction is 120, so 0xFE (-2) gives 118, even with a group
    // B record in between.
    const Step steps[] = {
        {10, concat({be(40, 2), be_f32(100.0f)}), 1, 40, 100.0}, // group A predicts 200
        {12, {0x05}, 1, 41, 205.0},                           // 2 x 100 + 5
        {10, concat({be(50, 2), be_f32(100.0f)}), 1, 50, 100.0},
        {10, concat({be(51, 2), be_f32(110.0f)}), 1, 51, 110.0}, // predicts 120
        {9, concat({be(7, 2), be_f32(-3.0f)}), 2, 7, -3.0},      // group B is separate
        {12, {0xFE}, 1, 52, 118.0},
        {11, {0x01}, 2, 8, -5.0}, // -3 + (-3 - 0) + 1
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(int(s.subtype));
        EXPECT_EQ(decode(19, concat({{s.subtype}, s.body})), 15);
        // All four subtypes are delivered in one common form, subtype 7, so a caller cannot tell a
        // predicted value from a full one.
        EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 15, 7, 19}));
        EXPECT_EQ(at<std::uint8_t>(19, 0), s.kind);
        EXPECT_EQ(at<std::uint16_t>(19, 1), s.counter);
        EXPECT_EQ(at<double>(19, 3), s.value);
    }
}

TEST_F(K0xRecords, Type19SubtypesWithoutLayoutAreNotDelivered)
{
    for (std::uint8_t s : {0, 13, 200}) {
        // A length of 0 is how a decoder says that there is no record to deliver.
        EXPECT_EQ(decode(19, {s, 1, 2, 3, 4}), 0);
    }
}

// ---- types 28, 30 and 33: K0x-only layouts and bounds ---------------------

TEST_F(K0xRecords, Type28Selector10)
{
    Bytes c = concat({{10, 1, 2, 3, 4, 5}, be(0x0607, 2)});
    for (int k = 0; k < 11; ++k)
        c = concat({c, be_f64(k)});
    EXPECT_EQ(decode(28, c), 100);
    // The record's doubles are not in structure order: order[k] is the structure offset of the
    // k-th one. The table uses each slot from 8 to 88 once, so a swapped pair cannot go unnoticed.
    const unsigned order[11] = {8, 16, 40, 32, 56, 72, 48, 64, 24, 80, 88};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(at<double>(28, order[k]), k);
    EXPECT_EQ(at<std::uint16_t>(28, 6), 0x0607);
    EXPECT_EQ(at<std::uint8_t>(28, 5), 5);
}

TEST_F(K0xRecords, Type30Subtype0AndUnknownSubtypes)
{
    EXPECT_EQ(decode(30, {0, 1, 2, 3, 4, 5, 6, 7, 8}), 12);
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 12, 0, 30}));
    EXPECT_EQ(at<std::uint8_t>(30, 7), 8);
    EXPECT_EQ(decode(30, {4, 1, 2, 3}), 0);
    // The 12 is left over from the subtype 0 record above; a rejected record must not touch the
    // header.
    EXPECT_EQ(header()[1], 12); // nothing written
}

TEST_F(K0xRecords, Type33Selector16)
{
    Bytes c = concat({{16, 1, 5, 2}, be_f64(1.0), be_f64(2.0)});
    EXPECT_EQ(decode(33, c), c.size() + 4);
    EXPECT_EQ(at<double>(33, 12), 2.0);
    // A second byte above 18 leaves no doubles.
    c[2] = 19;
    // The length still follows the record, 20 + 4 = 24, although no double is stored. Offset 4
    // held 1.0 after the first decode, so reading 0.0 also shows that the structure was cleared.
    EXPECT_EQ(decode(33, c), c.size() + 4);
    EXPECT_EQ(at<std::uint8_t>(33, 2), 19);
    EXPECT_EQ(at<std::uint8_t>(33, 3), 2);
    EXPECT_EQ(at<double>(33, 4), 0.0);
}

TEST_F(K0xRecords, Type33UnknownSelectorsKeepTheirBody)
{
    EXPECT_EQ(decode(33, {24, 1, 2, 3, 4, 5}), 10);
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 10, 0, 33}));
    // Structure offset 0, where known layouts keep their selector, is zero for an unknown one. The
    // selector moves to offset 249 and the body stays at offset 1 onwards.
    EXPECT_EQ(at<std::uint8_t>(33, 0), 0);
    EXPECT_EQ(at<std::uint8_t>(33, 249), 24);
    EXPECT_EQ(at<std::uint8_t>(33, 5), 5);
    EXPECT_EQ(at<std::uint8_t>(33, 6), 0);
    // A full-length body reaches structure offset 248; 249 keeps the selector.
    EXPECT_EQ(decode(33, concat({{200}, repeat(248, 0xEE)})), 253);
    EXPECT_EQ(at<std::uint8_t>(33, 249), 200);
    EXPECT_EQ(at<std::uint8_t>(33, 248), 0xEE);
}

TEST_F(K0xRecords, Type33Selector21ByVersionAndFlags)
{
    auto head = [](std::uint32_t v, std::uint8_t flags) {
        // These fields take 47 bytes and keep their offsets in the structure, so the first
        // optional group starts at structure offset 47, right after the flags byte.
        return concat({{21}, be(v, 4), be(2, 2), be(3, 4), be_f64(1), be_f64(2), be_f64(3), be_f32(4), be(5, 2),
                    be(6, 2), be(7, 2), {8}, {flags}});
    };
    auto floats = [](unsigned n, float first) {
        Bytes b;
        for (unsigned i = 0; i < n; ++i)
            b = concat({b, be_f32(first + float(i))});
        return b;
    };
    // Version 2, all three groups.
    const Bytes v2 = concat({head(2, 7), {9, 0}, floats(4, 10), {11, 0}, floats(4, 20), {1, 2, 0}, floats(4, 30)});
    EXPECT_EQ(decode(33, v2), v2.size() + 4);
    EXPECT_EQ(at<std::uint32_t>(33, 1), 2u);
    EXPECT_EQ(at<std::uint8_t>(33, 45), 8);
    EXPECT_EQ(at<float>(33, 61), 13.0f);
    // The second group's floats start at offset 115, but version 2 ends its four at 175, the last
    // of sixteen slots, while the first group's four fill slots 0 to 3 and end at 61.
    EXPECT_EQ(at<float>(33, 175), 23.0f);
    EXPECT_EQ(at<float>(33, 194), 33.0f);
    // Version 1: optional leading floats by flag bit 7, then the long groups.
    const Bytes v1 = concat({head(1, 3), {9, 0x80}, floats(13, 100), {11, 0}, floats(12, 200)});
    EXPECT_EQ(decode(33, v1), v1.size() + 4);
    EXPECT_EQ(at<float>(33, 49), 100.0f);
    // In version 1 the twelve long floats fill slots 4 to 15 of a group. Bit 7 in the first group
    // adds one leading float, so 100 goes to slot 0 at offset 49 and 112 to slot 15 at 49 + 60 =
    // 109. The second group lacks the bit, so offset 115 stays zero and its floats begin at 131.
    EXPECT_EQ(at<float>(33, 109), 112.0f);
    EXPECT_EQ(at<float>(33, 115), 0.0f);
    EXPECT_EQ(at<float>(33, 131), 200.0f);
    EXPECT_EQ(at<float>(33, 175), 211.0f);
}

TEST_F(K0xRecords, Type33Selector28)
{
    Bytes c = concat({{28}, be(1, 2), be(2, 4), {3}, be(4, 2), be_f32(5), be_f32(6), be_f32(7), be_f64(8), be_f64(9),
                   be_f64(10), be_f32(11), be_f32(12), be_f32(13)});
    EXPECT_EQ(decode(33, c), c.size() + 4);
    EXPECT_EQ(at<std::uint16_t>(33, 8), 4);
    EXPECT_EQ(at<double>(33, 38), 10.0);
    EXPECT_EQ(at<float>(33, 54), 13.0f);
}

} // namespace

namespace {

// ---- bounds of the decoders that reuse DAT layouts -------------------------

TEST_F(K0xRecords, CountsBeyondTheStructureAreCutAndLengthsFollowTheRecord)
{
    struct Case {
        const char *name;
        Bytes record;
        std::uint16_t dat_length;
        unsigned type;
        std::size_t count_at; // structure offset of the count as stored
        unsigned count;
    };
    auto long34 = [](std::uint8_t kind, std::uint8_t n, std::size_t body) {
        return k0x_record(34, concat({{kind}, be(1, 2), {n}, repeat(body, 0x11)}));
    };
    // Lengths follow what the record announces or holds, while stored counts may be cut. 34/2
    // announces 60 entries of 25 bytes but holds 250 bytes: the length is 8 + 25 * 60 and the
    // stored count 10. 34/1 is cut to 104 by the structure, whereas type 12 stores its count of
    // 200 unchanged.
    const Case cases[] = {
        {"12 count 200", k0x_record(12, concat({{200}, repeat(100, 1)})), 68 + 16 * 199, 12, 0, 200},
        {"5/7 count 100", k0x_record(5, concat({{7}, be(1, 2), be_f64(2), be(100, 2), repeat(220, 3)})), 10 + 2 * 47,
         5, 10, 100},
        {"34/1 count 200", long34(1, 200, 12 * 200), 8 + 12 * 200, 34, 3, 104},
        {"34/2 count 60 in a short record", long34(2, 60, 25 * 10), 8 + 25 * 60, 34, 3, 10},
        {"34/9 long body", long34(9, 0, 3000), 3000 + 3 + 5, 34, 0, 9},
        {"33/13 count 200", k0x_record(33, concat({{13, 200}, be(1, 2), repeat(240, 2)})), 248, 33, 1, 15},
        {"33/17 count 200", k0x_record(33, concat({{17}, be(1, 2), be(2, 4), {0, 0x80, 200}, repeat(230, 4)})), 244, 33,
         13 - 4, 13},
        {"33/3 full record", k0x_record(33, concat({{3}, repeat(248, 5)})), 253, 33, 1, 82},
        {"31 list beyond the record", k0x_record(31, concat({be(1, 2), {0, 255}, repeat(10, 9)})), 263, 31, 3, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.record), c.dat_length);
        EXPECT_EQ(at<std::uint8_t>(c.type, c.count_at), c.count);
    }
    // The type-31 list bytes the record does not hold read as zero.
    EXPECT_EQ(at<std::uint8_t>(31, 4 + 9), 9);
    EXPECT_EQ(at<std::uint8_t>(31, 4 + 10), 0);
}

TEST_F(K0xRecords, SubtypesWithoutLayoutDeliverNothing)
{
    const Bytes records[] = {
        k0x_record(25, {1, 0, 0, 0, 0}), k0x_record(26, {20, 0, 0, 0, 0, 0, 0}), k0x_record(28, {12, 1, 2, 3}),
        k0x_record(28, {0}),             k0x_record(32, {7, 1, 2}),             k0x_record(30, {9, 1}),
    };
    for (const Bytes &rec : records) {
        SCOPED_TRACE(int(rec[2]));
        // A recognisable header is planted before each decode, so the check below can tell an
        // untouched header from one rewritten with plausible values.
        std::memcpy(r->header, "\x74\x01\x02\x03", 4);
        EXPECT_EQ(decode(rec), 0);
        EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 1, 2, 3}));
    }
}

TEST_F(K0xRecords, Type19RunsAndTheirLengths)
{
    EXPECT_EQ(decode(19, concat({{3}, be(0x0102, 2), {7, 8, 9}})), 9);
    EXPECT_EQ(at<std::uint16_t>(19, 0), 0x0102);
    EXPECT_EQ(at<std::uint8_t>(19, 4), 9);
    EXPECT_EQ(header(), (std::vector<std::uint8_t>{116, 9, 3, 19}));
    // The two-byte fixed field counts towards the length even when the record lacks it: 4 + 2 = 6.
    EXPECT_EQ(decode(19, {3}), 6); // too short for its fixed field
    EXPECT_EQ(decode(19, concat({{8, 4}, be(5, 2), {1, 2}})), 9);
    EXPECT_EQ(at<std::uint8_t>(19, 4), 2);
}

TEST_F(K0xRecords, Type28Selector3OfLength220ReadsBothWords)
{
    Bytes c = concat({{3}, repeat(137, 0), be(0xABCD, 2), be(7, 4), be_f64(1), be_f64(2), be_f64(3), be_f64(4),
                   be(0x1234, 2), be(8, 4), be_f64(5), be_f64(6), be_f64(7), be_f64(8)});
    // The second block is tied to this exact record length, so the test stops if the content no
    // longer adds up to 214 bytes plus 6 of framing.
    ASSERT_EQ(k0x_record(28, c).size(), 220u);
    EXPECT_EQ(decode(28, c), 218);
    EXPECT_EQ(at<std::uint16_t>(28, 138), 0xABCD);
    EXPECT_EQ(at<std::uint32_t>(28, 140), 7u);
    EXPECT_EQ(at<double>(28, 168), 4.0);
    EXPECT_EQ(at<std::uint16_t>(28, 176), 0x1234);
    EXPECT_EQ(at<std::uint32_t>(28, 178), 8u);
    EXPECT_EQ(at<double>(28, 206), 8.0);
}

TEST_F(K0xRecords, Type30BlocksStopAtTheirSlots)
{
    EXPECT_EQ(decode(30, concat({{1, 1, 6}, be(0x01020304, 4), be(0x0506, 2)})), 12);
    EXPECT_EQ(at<std::uint32_t>(30, 2), 0x01020304u);
    // B2 announces 200 bytes; its 32-byte slot keeps what fits.
    EXPECT_EQ(decode(30, concat({{1, 2, 0}, {200}, repeat(200, 0x5A)})), 207);
    // The announced size is stored as it came, 200, although the slot holds only 32 data bytes, at
    // offsets 23 to 54. A reader of the structure must not use it as the number of valid bytes.
    EXPECT_EQ(at<std::uint8_t>(30, 22), 200);
    EXPECT_EQ(at<std::uint8_t>(30, 54), 0x5A);
    EXPECT_EQ(at<std::uint8_t>(30, 55), 0);
}

TEST_F(K0xRecords, Type33Selector19ExtensionOnlyWhenCarried)
{
    const Bytes base = concat({{19}, be(1, 2), be(2, 4), {1, 2, 3, 4}, be_f64(1), be_f64(2), be_f64(3), repeat(60, 0)});
    EXPECT_EQ(decode(33, base), 99);
    // The content ends at offset 94, so in the record the checksum stands where the extension
    // would begin. Its presence has to be judged from the length without the checksum.
    EXPECT_EQ(at<std::uint8_t>(33, 95), 0); // the checksum is not read as a field
    EXPECT_EQ(decode(33, concat({base, {0x21, 0x22}, be_f64(5), be_f64(6), be_f64(7)})), 125);
    EXPECT_EQ(at<std::uint8_t>(33, 96), 0x22);
    EXPECT_EQ(at<double>(33, 113), 7.0);
}

// Every decoder on records of every short length and a few long ones, with
// random bytes: nothing is read or written outside record and structure.
TEST_F(K0xRecords, HostileRecordsStayInsideTheirBuffers)
{
    // The generator starts from a fixed seed, so a failing record comes up again on the next run.
    datgen::Rng rng(99);
    const unsigned types[] = {5, 11, 12, 14, 15, 16, 19, 21, 22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 40, 98, 99};
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    for (std::size_t n : {64, 128, 200, 255, 256, 600, 2000, 4096})
        lengths.push_back(n);
    for (unsigned type : types) {
        for (std::size_t n : lengths) {
            for (int round = 0; round < 4; ++round) {
                // Exactly n bytes on the heap, so any over-read is caught.
                std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[n ? n : 1]);
                for (std::size_t i = 0; i < n; ++i)
                    buf[i] = round == 0 ? 0xFF : rng.byte();
                if (n > 2)
                    buf[2] = std::uint8_t(type);
                // Round 1 keeps the first content byte below 40, so that more records pass the
                // subtype or selector check and reach the layout code behind it.
                if (n > 3 && round == 1)
                    buf[3] = std::uint8_t(rng.below(40));
                // Nothing is checked on the result: the test relies on a memory checker to stop at
                // a stray access. The reader is shared, so decoders also run on the state that
                // earlier records left behind.
                k0x_decoder_for(type)(r, k01_bytes(buf.get(), n), std::uint16_t(type));
            }
        }
    }
}

} // namespace

namespace {

// With the renumbering options off, satellites keep their system-5 and
// system-7 numbers and records keep their K0x subtype or selector.
TEST_F(K0xRecords, RenumberingFollowsTheOptions)
{
    struct Case {
        const char *name;
        Bytes record;
        unsigned type;
        std::size_t at; // structure offset of the satellite number or system
        std::uint8_t renumbered, kept;
        std::uint8_t byte2_renumbered, byte2_kept; // header byte 2
        std::size_t at2;                           // a second structure byte
        std::uint8_t second_renumbered, second_kept;
    };
    // The two satellites at the end have number 3 in system 5 and number 3 in system 7. With the
    // options on, the first is delivered as number 1 in system 10, having passed through both
    // renumberings.
    const Bytes sats = concat({{15}, be(1, 2), be(2, 4), {0, 2, 2, 0, 0, 0, 1, 0}, repeat(53, 0), {7}, {3, 5, 0},
                            {3, 7, 0}});
    const Case cases[] = {
        {"26/8", k0x_record(26, concat({{8}, be(1, 4), be(2, 2), {3, 0, 0}, repeat(38, 1)})), 26, 6, 1, 3, 11, 8, 4, 2, 2},
        {"28/6", k0x_record(28, concat({{6, 11}, repeat(175, 0)})), 28, 1, 5, 11, 0, 0, 0, 9, 6},
        {"29", k0x_record(29, sats), 29, 223, 1, 3, 0, 0, 224, 10, 5},
        {"33/3", k0x_record(33, concat({{3}, {5, 1, 2}, {7, 3, 4}})), 33, 2, 10, 5, 0, 0, 3, 10, 7},
    };
    // Both options change together on a reader already in use, so the second pass also shows that
    // a decoder reads them at each record and keeps nothing from the first pass.
    for (bool on : {true, false}) {
        k01_reader_options(r)->sys5ToSys7 = on;
        k01_reader_options(r)->sys7ToSys10 = on;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on ? " on" : " off"));
            EXPECT_NE(decode(c.record), 0);
            EXPECT_EQ(at<std::uint8_t>(c.type, c.at), on ? c.renumbered : c.kept);
            EXPECT_EQ(header()[2], on ? c.byte2_renumbered : c.byte2_kept);
            EXPECT_EQ(at<std::uint8_t>(c.type, c.at2), on ? c.second_renumbered : c.second_kept);
        }
    }
}

} // namespace
