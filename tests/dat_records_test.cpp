// The DAT decoders of the record types without a week: every generated
// layout decodes to what its generator wrote, the cases the format singles
// out, and records whose counts exceed their structure or their own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "k01/k01.h"
#include "k01/k01_records.h"
#include "reader/rec_layouts.h"
#include "tests/gen/other_records.h"

namespace {

using datgen::Bytes;

struct Stream {
    std::FILE *f;
    explicit Stream(const Bytes &b) : f(std::tmpfile())
    {
        if (!b.empty())
            std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
    }
    ~Stream() { std::fclose(f); }
};

// A reader over a byte string.
struct Reading {
    Stream s;
    k01_reader_t *r = k01_reader_create();
    explicit Reading(const Bytes &b) : s(b) {}
    ~Reading() { k01_reader_destroy(r); }
    std::uint16_t next(k01_status *st)
    {
        return k01_read_record(r, K01_FILE_DAT, s.f, nullptr, st);
    }
    const std::uint8_t *rec(unsigned type)
    {
        return static_cast<const std::uint8_t *>(k01_reader_record(r, type, nullptr));
    }
    template <class T> T view(unsigned type)
    {
        T v;
        std::memcpy(&v, rec(type), sizeof v);
        return v;
    }
};

// One record: header, then `body` (length computed).
Bytes record(std::uint8_t type, std::uint8_t subtype, const Bytes &body)
{
    Bytes out;
    datgen::append_record(out, type, subtype, body);
    return out;
}

// Decodes one record and returns its structure.
template <class T> T decode_one(const Bytes &rec, unsigned type, int *result = nullptr)
{
    Reading rd(rec);
    k01_status st = 0;
    EXPECT_EQ(rd.next(&st), rec[1] + (type == 17 || type == 27 || type == 29 || type == 98 || type == 99 ? 256u * rec[2] : 0u));
    EXPECT_EQ(st, K01_OK);
    return rd.view<T>(type);
}

void put_f64(Bytes &b, double v)
{
    std::uint8_t x[8];
    std::memcpy(x, &v, 8);
    b.insert(b.end(), x, x + 8);
}

std::string hex_diff(const std::uint8_t *got, const Bytes &want)
{
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return "first difference at structure offset " + std::to_string(i) + ": got " +
                   std::to_string(got[i]) + ", want " + std::to_string(want[i]);
    return "";
}

// ---------------------------------------------------------------- generated
// Every kind the generator knows, several records each in one file (so a
// record also proves what it leaves of the previous one of its type),
// decodes to the structure the generator wrote.
TEST(DatRecords, EveryGeneratedLayoutDecodesToWhatWasWritten)
{
    for (const datgen::RecordKind &kind : datgen::other_kinds()) {
        datgen::Rng rng(1000 + kind.type * 256u + kind.subtype);
        datgen::DecodedModel model;
        Bytes file;
        std::vector<Bytes> expected;
        for (int i = 0; i < 12; ++i) {
            datgen::append_other_record(file, kind, rng, model);
            expected.push_back(model.of(kind.type));
        }
        Reading rd(file);
        for (const Bytes &want : expected) {
            k01_status st = 0;
            ASSERT_GT(rd.next(&st), 0) << int(kind.type) << "/" << int(kind.subtype);
            ASSERT_EQ(st, K01_OK);
            ASSERT_EQ(hex_diff(rd.rec(kind.type), want), "")
                << "type " << int(kind.type) << " kind " << int(kind.subtype);
        }
    }
}

// ---------------------------------------------------------------- type 11
TEST(DatRecords, Type11ListsFollowTheirCount)
{
    struct Case {
        unsigned n;          // count byte
        unsigned list_bytes; // bytes behind the count in the record
        unsigned stored_n;
    };
    const Case cases[] = {
        {3, 6, 3},    // lists at 82-84 and 85-87
        {40, 80, 32}, // above the 32 the structure holds: the first 32 of each list
        {10, 4, 4},   // the record ends early: only pairs starting inside count
    };
    for (const Case &c : cases) {
        Bytes body(78, 0);
        body[77] = std::uint8_t(c.n); // record offset 81
        for (unsigned i = 0; i < c.list_bytes; ++i)
            body.push_back(std::uint8_t(100 + i));
        const auto r = decode_one<rec11_t>(record(11, 0, body), 11);
        EXPECT_EQ(+r.n, c.stored_n) << c.n;
        for (unsigned i = 0; i < c.stored_n; ++i) {
            EXPECT_EQ(+r.lists[i], i < c.list_bytes ? 100 + i : 0) << c.n << " first list " << i;
            const unsigned j = c.n + i;
            EXPECT_EQ(+r.lists[c.stored_n + i], j < c.list_bytes ? 100 + j : 0) << c.n << " second list " << i;
        }
    }
}

// ---------------------------------------------------------------- type 16, 20, 22
TEST(DatRecords, BodyCopiesStopAtTheirStructure)
{
    // A 255-byte type-16 record has a 251-byte body; 250 are kept.
    Bytes body(251);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = std::uint8_t(i);
    Reading rd(record(16, 0, body));
    k01_status st = 0;
    EXPECT_EQ(rd.next(&st), 255);
    EXPECT_EQ(std::memcmp(rd.rec(16), body.data(), 250), 0);

    // Type 20 subtype 1 of length 20: bytes 12 to 19 to structure 8 to 15.
    Bytes b20(16);
    for (std::size_t i = 0; i < b20.size(); ++i)
        b20[i] = std::uint8_t(0x40 + i);
    const auto r20 = decode_one<rec20_t>(record(20, 1, b20), 20);
    EXPECT_EQ(std::memcmp(r20.data, b20.data() + 8, 8), 0);
    EXPECT_EQ(+r20.data[8], 0);
}

TEST(DatRecords, Type20UnknownSubtypeKeepsTheStructure)
{
    Bytes file = record(20, 0, Bytes(20, 0x11));
    const Bytes other = record(20, 5, Bytes(20, 0x22));
    file.insert(file.end(), other.begin(), other.end());
    Reading rd(file);
    k01_status st = 0;
    rd.next(&st);
    rd.next(&st);
    EXPECT_EQ(st, K01_OK); // still delivered
    EXPECT_EQ(rd.rec(20)[0], 0x11);
}

TEST(DatRecords, BodyCopyOfLength4LeavesTheBufferUnchanged)
{
    Bytes file = record(22, 0, Bytes(10, 0x33));
    const Bytes empty = record(22, 0, Bytes{});
    file.insert(file.end(), empty.begin(), empty.end());
    Reading rd(file);
    k01_status st = 0;
    rd.next(&st);
    EXPECT_EQ(rd.next(&st), 4);
    EXPECT_EQ(rd.rec(22)[9], 0x33);
}

// ---------------------------------------------------------------- type 17
Bytes rec17_entry(std::uint8_t flagsA, std::uint8_t flagsB, unsigned length)
{
    Bytes e{7, flagsA, flagsB, 0};
    e.resize(8, 0);
    for (unsigned k = 0; 8 + 8 * k < length; ++k)
        put_f64(e, 1.0 + k);
    return e;
}

TEST(DatRecords, Type17EntryLengthsFollowTheirFlags)
{
    struct Case {
        std::uint8_t flagsA, flagsB;
        unsigned length;
        double extra0, last;
    };
    const Case cases[] = {
        {0x00, 0x20, 48, 0.0, 0.0},  // no extra doubles, whatever flags B holds
        {0x01, 0x00, 72, 6.0, 0.0},  // three extra doubles; the last is 0.0
        {0x01, 0x20, 80, 6.0, 9.0},  // and the last double
    };
    for (const Case &c : cases) {
        // Two entries: the second shows where the first ended.
        Bytes body(16, 0);
        body.push_back(2);
        Bytes e = rec17_entry(c.flagsA, c.flagsB, c.length);
        ASSERT_EQ(e.size(), c.length);
        body.insert(body.end(), e.begin(), e.end());
        Bytes second = rec17_entry(0, 0, 48);
        second[0] = 99;
        body.insert(body.end(), second.begin(), second.end());
        const auto r = decode_one<rec17_t>(record(17, 0, body), 17);
        EXPECT_EQ(+r.n, 2);
        EXPECT_EQ(+r.entry[0].value[0], 1.0);
        EXPECT_EQ(+r.entry[0].extra[0], c.extra0) << c.length;
        EXPECT_EQ(+r.entry[0].last, c.last) << c.length;
        EXPECT_EQ(+r.entry[1].svId, 99) << c.length;
    }
}

TEST(DatRecords, Type17CountIsBoundedByStructureAndRecord)
{
    // 30 entries announced and present: 24 are kept.
    Bytes body(16, 0);
    body.push_back(30);
    for (int i = 0; i < 30; ++i) {
        Bytes e = rec17_entry(0, 0, 48);
        e[0] = std::uint8_t(i);
        body.insert(body.end(), e.begin(), e.end());
    }
    auto r = decode_one<rec17_t>(record(17, 0, body), 17);
    EXPECT_EQ(+r.n, 24);
    EXPECT_EQ(+r.entry[23].svId, 23);

    // 5 announced, 1 present: the count stored is 1.
    body.resize(17 + 48);
    body[16] = 5;
    r = decode_one<rec17_t>(record(17, 0, body), 17);
    EXPECT_EQ(+r.n, 1);
}

// ---------------------------------------------------------------- type 27
// An epoch header with `numSvs` and `epochFlags` and nothing optional.
Bytes epoch_header(std::uint8_t numSvs, std::uint8_t epochFlags = 0)
{
    Bytes b{17, 0xE8, 0x03}; // week 1000
    put_f64(b, 5000.0);
    b.insert(b.end(), {0, 0, 0, 0, numSvs, epochFlags});
    return b;
}

// A satellite block: svLen, svId, type byte, channel, numMeas, elevation,
// azimuth, svFlags, then `tail` (svFlags2 and whatever follows it).
void add_sv(Bytes &b, std::uint8_t svLen, std::uint8_t svId, std::uint8_t numMeas, std::uint8_t svFlags,
            const Bytes &tail)
{
    b.insert(b.end(), {svLen, svId, 0x83, 0, numMeas, 10, 0, 20, 0, svFlags});
    b.insert(b.end(), tail.begin(), tail.end());
}

void add_signal(Bytes &b, std::uint8_t blockType, std::uint8_t measFlags = 0)
{
    b.insert(b.end(), {27, blockType, 0, 100, 0});
    put_f64(b, 2.0e7);
    put_f64(b, 1.0e8);
    b.insert(b.end(), {0, 0, 0, 0, 0, measFlags});
}

TEST(DatRecords, Type27SatelliteFlagsDecideTheBlockLayout)
{
    struct Case {
        const char *name;
        std::uint8_t svLen, svFlags;
        Bytes tail;
        std::uint8_t storedLen, storedFlags2, geomSlip;
    };
    const Case cases[] = {
        {"no svFlags2", 10, 0x00, {}, 10, 0, 0},
        {"slip counters", 14, 0x80, {0x01, 7, 8, 9}, 14, 0x01, 7},
        {"no slip counters, three bytes passed over", 14, 0x80, {0x00, 7, 8, 9}, 11, 0x00, 0},
        {"extension byte, then slip counters", 15, 0x80, {0x81, 0x05, 7, 8, 9}, 14, 0x01, 7},
        {"two extension bytes", 16, 0x80, {0x81, 0x85, 0x05, 7, 8, 9}, 14, 0x01, 7},
        {"slip bit without room for the counters", 12, 0x80, {0x01, 7}, 11, 0x01, 0},
    };
    for (const Case &c : cases) {
        Bytes b = epoch_header(2);
        add_sv(b, c.svLen, 5, 1, c.svFlags, c.tail);
        add_signal(b, 1);
        add_sv(b, 10, 6, 1, 0, {});
        add_signal(b, 2);
        const auto e = decode_one<k01_meas_epoch_t>(record(27, 0, b), 27);
        EXPECT_EQ(e.hdrLen, 17) << c.name;
        EXPECT_EQ(+e.weekNum, 1000) << c.name;
        EXPECT_EQ(e.numSvs, 2) << c.name;
        EXPECT_EQ(e.sv[0].svLen, c.storedLen) << c.name;
        EXPECT_EQ(e.sv[0].svFlags2, c.storedFlags2) << c.name;
        EXPECT_EQ(e.sv[0].geomSlipCount, c.geomSlip) << c.name;
        EXPECT_EQ(e.sv[0].rt_sattype, 3) << c.name;
        EXPECT_EQ(e.sv[0].antennaNumber, 2) << c.name;
        EXPECT_EQ(e.sv[0].meas[0].blockType, 1) << c.name;
        EXPECT_EQ(+e.sv[0].meas[0].range, 2.0e7) << c.name;
        EXPECT_EQ(e.sv[1].svId, 6) << c.name; // the next block was found
        EXPECT_EQ(e.sv[1].meas[0].blockType, 2) << c.name;
    }
}

TEST(DatRecords, Type27OptionalHeaderPartsAndSignalFlags)
{
    Bytes b = epoch_header(1, 0x32);
    b[0] = 22;
    b.insert(b.end(), {0, 0, 0x80, 0x3F}); // clkDrift 1.0f
    b.push_back(9);                        // raimFault
    b.insert(b.end(), {12, 4, 1, 3});      // clock block with one item
    put_f64(b, 0.125);
    add_sv(b, 10, 1, 2, 0, {});
    add_signal(b, 0, 0x80);
    b.push_back(0x81); // measFlags2, announcing measFlags3
    b.push_back(0x42); // measFlags3
    add_signal(b, 1, 0x80);
    b.push_back(0x01); // measFlags2 alone
    const auto e = decode_one<k01_meas_epoch_t>(record(27, 0, b), 27);
    EXPECT_EQ(+e.clkDrift, 1.0f);
    EXPECT_EQ(e.raimFault, 9);
    EXPECT_EQ(e.clock.blockLen, 12);
    EXPECT_EQ(e.clock.count, 1);
    EXPECT_EQ(e.clock.rt_clktype[0], 3);
    EXPECT_EQ(+e.clock.systemClockOffset[0], 0.125);
    EXPECT_EQ(e.sv[0].meas[0].measFlags2, 0x81);
    EXPECT_EQ(e.sv[0].meas[0].measFlags3, 0x42);
    EXPECT_EQ(e.sv[0].meas[1].blockType, 1);
    EXPECT_EQ(e.sv[0].meas[1].measFlags2, 0x01);
    EXPECT_EQ(e.sv[0].meas[1].measFlags3, 0);
}

TEST(DatRecords, Type27CountsAreBounded)
{
    // Eight signals on the first satellite: six kept, the other two read
    // past so that the second satellite is found.
    Bytes b = epoch_header(2);
    add_sv(b, 10, 1, 8, 0, {});
    for (int m = 0; m < 8; ++m)
        add_signal(b, std::uint8_t(m));
    add_sv(b, 10, 2, 1, 0, {});
    add_signal(b, 9);
    auto e = decode_one<k01_meas_epoch_t>(record(27, 0, b), 27);
    EXPECT_EQ(e.sv[0].numMeas, 6);
    EXPECT_EQ(e.sv[0].meas[5].blockType, 5);
    EXPECT_EQ(e.sv[1].svId, 2);
    EXPECT_EQ(e.sv[1].meas[0].blockType, 9);

    // 200 satellites announced, 2 present; a clock count of 12 keeps 8.
    b = epoch_header(200, 0x20);
    b.insert(b.end(), {111, 0, 12});
    for (int k = 0; k < 12; ++k) {
        b.push_back(std::uint8_t(k));
        put_f64(b, k);
    }
    add_sv(b, 10, 1, 0, 0, {});
    add_sv(b, 10, 2, 0, 0, {});
    e = decode_one<k01_meas_epoch_t>(record(27, 0, b), 27);
    EXPECT_EQ(e.clock.count, 8);
    EXPECT_EQ(e.numSvs, 2);
    EXPECT_EQ(e.sv[1].svId, 2);

}

// A clock block cut by the end of the record: the items that start inside
// it are kept, the missing bytes of the last value read as zero.
TEST(DatRecords, Type27ClockItemsCutByTheRecordEnd)
{
    Bytes b = epoch_header(1, 0x20);
    b.insert(b.end(), {111, 0, 5});
    b.push_back(7);
    put_f64(b, 1.5);
    b.insert(b.end(), {8, 0x11, 0x22, 0x33, 0x44}); // type 8, half a value
    const auto e = decode_one<k01_meas_epoch_t>(record(27, 0, b), 27);
    EXPECT_EQ(e.clock.count, 2);
    EXPECT_EQ(e.clock.rt_clktype[0], 7);
    EXPECT_EQ(e.clock.rt_clktype[1], 8);
    EXPECT_EQ(e.clock.rt_clktype[2], 0);
    EXPECT_EQ(+e.clock.systemClockOffset[0], 1.5);
    const std::uint8_t half[8] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&e.clock.systemClockOffset[1], half, 8), 0);
    EXPECT_EQ(e.numSvs, 0);
}

// Nothing of an earlier epoch stays in the structure: after epochs of any
// sizes, an epoch decodes to exactly the bytes a fresh reader gives it.
TEST(DatRecords, Type27EpochLeavesNothingOfEarlierOnes)
{
    auto epoch = [](unsigned svs, unsigned signals) {
        Bytes b = epoch_header(std::uint8_t(svs), 0x20);
        b.insert(b.end(), {30, 1, 3});
        for (int k = 0; k < 3; ++k) {
            b.push_back(std::uint8_t(k + 1));
            put_f64(b, k + 0.5);
        }
        for (unsigned k = 0; k < svs; ++k) {
            add_sv(b, 14, std::uint8_t(k + 1), std::uint8_t(signals), 0x80, {0x01, 7, 8, 9});
            for (unsigned m = 0; m < signals; ++m) {
                add_signal(b, std::uint8_t(m + 1), 0x80);
                b.insert(b.end(), {0x81, 0x42}); // measFlags2 and measFlags3
            }
        }
        return record(27, 0, b);
    };
    const Bytes sizes[] = {epoch(40, 6), epoch(2, 1), epoch(0, 0), epoch(30, 2), epoch(35, 3), epoch(1, 8)};
    Bytes file;
    for (const Bytes &e : sizes)
        file.insert(file.end(), e.begin(), e.end());
    Reading rd(file);
    for (const Bytes &e : sizes) {
        SCOPED_TRACE(testing::Message() << "epoch " << &e - sizes);
        k01_status st = 0;
        ASSERT_EQ(rd.next(&st), e.size());
        Reading fresh(e);
        ASSERT_EQ(fresh.next(&st), e.size());
        EXPECT_EQ(0, std::memcmp(rd.rec(27), fresh.rec(27), sizeof(k01_meas_epoch_t)));
    }
}

// ---------------------------------------------------------------- type 28
TEST(DatRecords, Type28UnknownSelectorStoresOnlyTheSelector)
{
    Bytes body{12};
    body.resize(60, 0x55);
    const auto r = decode_one<rec28_t>(record(28, 0, body), 28);
    EXPECT_EQ(+r.selector, 12);
    EXPECT_EQ(+r.data[0], 0);
}

TEST(DatRecords, Type28CarriesTheType21BodyOneByteOn)
{
    Bytes body21(186);
    for (std::size_t i = 0; i < body21.size(); ++i)
        body21[i] = std::uint8_t(i * 7 + 1);
    const auto r21 = decode_one<rec21_t>(record(21, 0, body21), 21);
    for (std::uint8_t selector : {5, 6, 7, 9, 11, 13}) {
        // The selector, then the type-21 body without its 10-byte tail.
        Bytes body(177);
        body[0] = selector;
        std::copy_n(body21.begin(), 176, body.begin() + 1);
        Bytes rec = record(28, 0, body);
        EXPECT_EQ(rec.size(), 181u);
        const auto r = decode_one<rec28_t>(rec, 28);
        EXPECT_EQ(r.selector, selector);
        EXPECT_EQ(std::memcmp(r.data, &r21, 176), 0) << int(selector);
        for (int k = 176; k < 186; ++k)
            EXPECT_EQ(r.data[k], 0) << int(selector) << " byte " << k + 1;
    }
}

// ---------------------------------------------------------------- type 29
Bytes rec29_body(std::uint8_t svs, std::uint8_t blockFlags, std::uint8_t fixType)
{
    Bytes b(15, 0);
    b[0] = 15;
    b[8] = svs;
    b[11] = blockFlags;
    b[13] = fixType;
    Bytes pos(93, 0);
    pos[0] = 93;
    b.insert(b.end(), pos.begin(), pos.end());
    return b;
}

void add_svs(Bytes &b, unsigned n)
{
    b.push_back(std::uint8_t(1 + 3 * n));
    for (unsigned i = 0; i < n; ++i)
        b.insert(b.end(), {std::uint8_t(i + 1), 2, 0x40});
}

TEST(DatRecords, Type29OptionalBlocksKeepFixedOffsets)
{
    // fixType 2, no flags, 3 satellites: 122 bytes.
    Bytes b = rec29_body(3, 0, 2);
    add_svs(b, 3);
    Bytes rec = record(29, 0, b);
    EXPECT_EQ(rec.size(), 122u);
    auto r = decode_one<rec29_t>(rec, 29);
    EXPECT_EQ(+r.numSvEntries, 3);
    EXPECT_EQ(+r.svListLen, 10);
    EXPECT_EQ(+r.sv[2].svId, 3);
    EXPECT_EQ(+r.corrLen, 0);

    // fixType 4 with correction flags 0: the 7-byte correction block.
    b = rec29_body(1, 0, 4);
    b.insert(b.end(), {7, 9, 0, 0, 0x80, 0x3F, 0}); // corrAge 1.0f
    add_svs(b, 1);
    r = decode_one<rec29_t>(record(29, 0, b), 29);
    EXPECT_EQ(+r.corrLen, 7);
    EXPECT_EQ(+r.corrAge, 1.0f);
    EXPECT_EQ(+r.sv[0].svId, 1);

    // Every optional part: correction flags 7, extra block, clock block of 2 items.
    b = rec29_body(2, 0x12, 6);
    b.insert(b.end(), {24, 1, 0, 0, 0, 0, 7, 0xAA});
    for (std::uint8_t k = 1; k <= 4; ++k)
        b.insert(b.end(), {k, 0, 0, 0});
    b.insert(b.end(), {10, 1, 0, 0, 0, 2, 0, 0, 0, 0xEE});
    b.insert(b.end(), {21, 0x03, 2});
    b.push_back(5);
    put_f64(b, 0.5);
    b.push_back(6);
    put_f64(b, -0.25);
    add_svs(b, 2);
    r = decode_one<rec29_t>(record(29, 0, b), 29);
    EXPECT_EQ(+r.corrByte, 0xAA);
    EXPECT_EQ(+r.corrWord[2], 3u);
    EXPECT_EQ(+r.corrLast, 4u);
    EXPECT_EQ(+r.extraValue[1], 2u);
    EXPECT_EQ(+r.extraByte, 0xEE);
    EXPECT_EQ(+r.clock.count, 2);
    EXPECT_EQ(+r.clock.rt_clktype[1], 6);
    EXPECT_EQ(+r.clock.systemClockOffset[1], -0.25);
    EXPECT_EQ(+r.numSvEntries, 2);
    EXPECT_EQ(+r.sv[1].flags, 0x40);
}

TEST(DatRecords, Type29OverCapacityListsAreBounded)
{
    // A clock block of 10 items keeps 8 and the list behind it is still found;
    // a satellite count of 200 keeps what the record holds.
    Bytes b = rec29_body(200, 0x10, 0);
    b.insert(b.end(), {93, 1, 10});
    for (int k = 0; k < 10; ++k) {
        b.push_back(std::uint8_t(k));
        put_f64(b, k);
    }
    add_svs(b, 5);
    const auto r = decode_one<rec29_t>(record(29, 0, b), 29);
    EXPECT_EQ(+r.clock.count, 8);
    EXPECT_EQ(+r.clock.systemClockOffset[7], 7.0);
    EXPECT_EQ(+r.numSvEntries, 5);
    EXPECT_EQ(+r.sv[4].svId, 5);
}

// ---------------------------------------------------------------- type 30
TEST(DatRecords, Type30BlocksReadWhatTheirLengthsAdmit)
{
    // Subtype 3, block count 3, lengths 8, 3 and 8: 27 bytes.
    Bytes b{3, 8, 1, 0, 0, 0, 2, 0, 0, 0, 3, 7, 8, 9, 8, 4, 0, 0, 0, 5, 0, 0, 0};
    Bytes rec = record(30, 3, b);
    EXPECT_EQ(rec.size(), 27u);
    auto r = decode_one<rec30_t>(rec, 30);
    EXPECT_EQ(+r.blockCount, 3);
    EXPECT_EQ(+r.slots[0], 8);  // slot 1: its length
    EXPECT_EQ(+r.slots[1], 1);  // u32 at structure 2
    EXPECT_EQ(+r.slots[5], 2);  // u32 at structure 6
    EXPECT_EQ(+r.slots[21], 3); // slot 22
    EXPECT_EQ(+r.slots[24], 9);
    EXPECT_EQ(+r.slots[43], 4); // slot 43: u32 at structure 44
    EXPECT_EQ(+r.slots[47], 5); // and the second at 48

    // Subtype 1: B1 of length 4 reads only its u32, and the next block
    // starts right behind it; B2 longer than its 32-byte slot keeps 32 and
    // is passed over whole.
    b = {3, 4, 1, 0, 0, 0, 40};
    for (int i = 0; i < 40; ++i)
        b.push_back(std::uint8_t(i));
    b.insert(b.end(), {2, 0x77});
    r = decode_one<rec30_t>(record(30, 1, b), 30);
    EXPECT_EQ(+r.slots[0], 4);
    EXPECT_EQ(+r.slots[5], 0);   // the u16 was not admitted
    EXPECT_EQ(+r.slots[21], 40); // B2's length, as read
    EXPECT_EQ(+r.slots[22 + 31], 31);
    EXPECT_EQ(+r.slots[54], 2);  // B3 found behind all 40 bytes
    EXPECT_EQ(+r.slots[55], 0x77);

    // Subtype 2: a block of length 5 at slot 64 reads 5 bytes; at slot 1 it
    // would read 3 and not pass over the other 2.
    b = {1, 5, 1, 2, 3, 4, 5};
    r = decode_one<rec30_t>(record(30, 2, b), 30);
    EXPECT_EQ(+r.slots[3], 3); // structure 4
    EXPECT_EQ(+r.slots[4], 0);
}

// Subtype 3's first block holds two u32 at structure 2 and 6: its length
// admits a field when the fields before it leave room, a field is read whole
// once admitted, the next block starts behind the fields read, and bytes past
// the record read as zero.
TEST(DatRecords, Type30BlockFieldsByLength)
{
    struct Case {
        const char *name;
        Bytes body; // behind the subtype header: block count, then the blocks
        unsigned blocks;
        Bytes slots; // structure bytes 1 to 9, then slot 22 (the next block's length)
    };
    const Case cases[] = {
        {"length 0 reads nothing", {2, 0, 3, 9, 9, 9}, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
        {"length 1 admits the first u32", {2, 1, 1, 2, 3, 4, 3, 9, 9, 9}, 2, {1, 1, 2, 3, 4, 0, 0, 0, 0, 3}},
        {"length 5 admits both", {2, 5, 1, 2, 3, 4, 5, 6, 7, 8, 3, 9, 9, 9}, 2, {5, 1, 2, 3, 4, 5, 6, 7, 8, 3}},
        {"length beyond the fields", {2, 200, 1, 2, 3, 4, 5, 6, 7, 8, 3, 9, 9, 9}, 2, {200, 1, 2, 3, 4, 5, 6, 7, 8, 3}},
        {"record ends inside a field", {2, 8, 1, 2, 3, 4, 5, 6}, 1, {8, 1, 2, 3, 4, 5, 6, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const auto r = decode_one<rec30_t>(record(30, 3, c.body), 30);
        EXPECT_EQ(+r.blockCount, c.blocks) << c.name;
        const Bytes got(r.slots, r.slots + 9);
        EXPECT_EQ(got, Bytes(c.slots.begin(), c.slots.begin() + 9)) << c.name;
        EXPECT_EQ(+r.slots[21], +c.slots[9]) << c.name;
    }
}

TEST(DatRecords, Type30UnknownSubtypeDecodesNothing)
{
    const auto r = decode_one<rec30_t>(record(30, 9, Bytes{1, 2, 3}), 30);
    EXPECT_EQ(+r.blockCount, 0);
}

// ---------------------------------------------------------------- type 31
TEST(DatRecords, Type31ListIsBoundedByTheRecord)
{
    Bytes rec = record(31, 0, Bytes{1, 0, 2, 0});
    EXPECT_EQ(rec.size(), 8u);
    EXPECT_EQ(+decode_one<rec31_t>(rec, 31).n, 0);
    const auto r = decode_one<rec31_t>(record(31, 0, Bytes{1, 0, 2, 200, 9, 8}), 31);
    EXPECT_EQ(+r.n, 2);
    EXPECT_EQ(+r.list[1], 8);
}

// ---------------------------------------------------------------- type 33
TEST(DatRecords, Type33CountedRunsFollowTheLength)
{
    struct Case {
        std::uint8_t selector;
        unsigned length;
        unsigned n;
    };
    const Case cases[] = {
        {7, 29, 3}, {7, 30, 3}, {12, 5, 0}, {3, 11, 2}, {3, 255, 82}, {5, 4, 0},
    };
    for (const Case &c : cases) {
        Bytes body{c.selector};
        for (unsigned i = 5; i < c.length; ++i)
            body.push_back(std::uint8_t(i));
        Bytes rec = record(33, 0, body);
        if (c.length < 5)
            rec.resize(c.length), rec[1] = std::uint8_t(c.length);
        Reading rd(rec);
        k01_status st = 0;
        rd.next(&st);
        if (c.length < 5)
            continue; // shorter than its header: decoded as nothing, no fault
        const std::uint8_t *r = rd.rec(33);
        EXPECT_EQ(r[1], c.n) << int(c.selector) << "/" << c.length;
    }
    // Selector 3, length 11: triplets (5,6,7) and (8,9,10) into the three lists.
    Bytes body{3, 5, 6, 7, 8, 9, 10};
    Reading rd(record(33, 0, body));
    k01_status st = 0;
    rd.next(&st);
    const std::uint8_t *r = rd.rec(33);
    EXPECT_EQ(r[2], 5);
    EXPECT_EQ(r[3], 8);
    EXPECT_EQ(r[84], 6);
    EXPECT_EQ(r[85], 9);
    EXPECT_EQ(r[166], 7);
    EXPECT_EQ(r[167], 10);
}

// The triplet count comes from the length the caller gives (the K0x form
// passes its DAT twin's); bytes of triplets past the record read as zero,
// with the fields at their DAT offsets or one byte earlier.
TEST(DatRecords, Type33TripletsPastTheRecordReadZero)
{
    for (int shift : {0, -1}) {
        Bytes rec(std::size_t(10 + shift), 0);
        for (std::size_t i = 0; i < rec.size(); ++i)
            rec[i] = std::uint8_t(0x10 + i);
        rec33_t out;
        std::memset(&out, 0xEE, sizeof out);
        ASSERT_EQ(k01_rec33_fill(&out, rec, 3, 20, k01_order::little, shift), 0);
        const auto *d = reinterpret_cast<const std::uint8_t *>(&out);
        const unsigned first = unsigned(5 + shift);
        EXPECT_EQ(+d[1], 5);
        // Triplet 0 whole, triplet 1 cut after two bytes, 2 to 4 past the end.
        const std::uint8_t want[5][3] = {{std::uint8_t(0x10 + first), std::uint8_t(0x11 + first), std::uint8_t(0x12 + first)},
                                         {std::uint8_t(0x13 + first), std::uint8_t(0x14 + first), 0},
                                         {0, 0, 0},
                                         {0, 0, 0},
                                         {0, 0, 0}};
        for (unsigned i = 0; i < 5; ++i)
            for (unsigned b = 0; b < 3; ++b)
                EXPECT_EQ(+d[K01_REC33_TRIPLET_LISTS[b] + i], +want[i][b]) << "shift " << shift << " triplet " << i;
        EXPECT_EQ(+d[2 + 5], 0xEE); // lists end at the count
    }
}

TEST(DatRecords, Type33SymmetricMatricesAreExpanded)
{
    struct Case {
        std::uint8_t selector;
        unsigned matrix_at; // record offset of the six stored values
        unsigned dst;       // structure offset of the full matrix
        unsigned length;
    };
    for (const Case &c : {Case{22, 41, 37, 89}, Case{23, 77, 73, 127}}) {
        Bytes body(c.length - 4, 0);
        body[0] = c.selector;
        for (int k = 0; k < 6; ++k) {
            const double v = 1.0 + k;
            std::memcpy(&body[c.matrix_at - 4 + 8 * k], &v, 8);
        }
        if (c.selector == 23)
            body[125 - 4] = 0xA1, body[126 - 4] = 0xA2;
        Reading rd(record(33, 0, body));
        k01_status st = 0;
        EXPECT_EQ(rd.next(&st), c.length);
        const std::uint8_t *r = rd.rec(33);
        const double want[9] = {1, 2, 3, 2, 4, 5, 3, 5, 6};
        for (int k = 0; k < 9; ++k) {
            double v;
            std::memcpy(&v, r + c.dst + 8 * k, 8);
            EXPECT_EQ(v, want[k]) << int(c.selector) << " element " << k;
        }
        if (c.selector == 23) {
            EXPECT_EQ(r[145], 0xA1);
            EXPECT_EQ(r[146], 0xA2);
        }
    }
}

TEST(DatRecords, Type33SelectorsWithFlagsAndLimits)
{
    // Selector 1: 31 bytes with flags 0x0C, 23 bytes with 0x00; the u16 lands at 25.
    for (std::uint8_t flags : {std::uint8_t(0x0C), std::uint8_t(0x00)}) {
        Bytes body{1, 0, 0, flags, 0, 0, 0};
        body.resize(17, 0);
        if (flags)
            body.insert(body.end(), {1, 0, 0, 0, 2, 0, 0, 0});
        body.insert(body.end(), {0x34, 0x12});
        Bytes rec = record(33, 0, body);
        EXPECT_EQ(rec.size(), flags ? 31u : 23u);
        Reading rd(rec);
        k01_status st = 0;
        rd.next(&st);
        const std::uint8_t *r = rd.rec(33);
        EXPECT_EQ(r[25] | r[26] << 8, 0x1234);
        EXPECT_EQ(r[17], flags ? 1 : 0);
        EXPECT_EQ(r[21], flags ? 2 : 0);
    }
    // Selector 16 with byte 6 = 9: nothing decoded, not even the selector.
    {
        Bytes file = record(33, 0, Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        const Bytes sel16 = record(33, 0, Bytes{16, 1, 9, 1, 0, 0, 0, 0, 0, 0, 0, 0});
        file.insert(file.end(), sel16.begin(), sel16.end());
        Reading rd(file);
        k01_status st = 0;
        rd.next(&st);
        EXPECT_EQ(rd.next(&st), 16);
        EXPECT_EQ(rd.rec(33)[0], 2);
    }
    // Selector 13 announcing 200 entries in a record holding 2: 2 are counted.
    {
        Bytes body{13, 200, 0, 0};
        body.resize(4 + 32, 0x01);
        Reading rd(record(33, 0, body));
        k01_status st = 0;
        rd.next(&st);
        EXPECT_EQ(rd.rec(33)[1], 2);
    }
    // Selector 17 with its flag: the four bytes behind the entries.
    {
        Bytes body{17, 0, 0, 0, 0, 0, 0, 0, 0x80, 1};
        body.resize(body.size() + 18, 0x02);
        body.insert(body.end(), {0xB1, 0xB2, 0xB3, 0xB4});
        Reading rd(record(33, 0, body));
        k01_status st = 0;
        rd.next(&st);
        const std::uint8_t *r = rd.rec(33);
        EXPECT_EQ(r[9], 1);
        EXPECT_EQ(r[460], 0xB1);
        EXPECT_EQ(r[463], 0xB4);
    }
}

// ---------------------------------------------------------------- type 34
TEST(DatRecords, Type34CopiesOtherSelectorsAndBoundsCounts)
{
    auto r = decode_one<rec34_t>(record(34, 0, Bytes{3, 1, 2, 3, 4, 5, 6, 7}), 34);
    EXPECT_EQ(+r.selector, 3);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(&r)[7], 7);
    // 250 entries announced, 2 present.
    Bytes b{1, 0, 0, 250};
    b.resize(4 + 24, 0x10);
    r = decode_one<rec34_t>(record(34, 0, b), 34);
    EXPECT_EQ(+r.n, 2);
}

// ---------------------------------------------------------------- types 98, 99, 102
TEST(DatRecords, Type98ExtraByteMovesThePayload)
{
    for (std::uint8_t flags : {std::uint8_t(0x85), std::uint8_t(0x05)}) {
        Bytes body{flags, 0, 0, 0, 0, 0, 0};
        for (int i = 11; i < 20; ++i)
            body.push_back(std::uint8_t(i));
        const auto r = decode_one<rec98_t>(record(98, 0, body), 98);
        if (flags & 0x80) {
            EXPECT_EQ(+r.extra, 11);
            EXPECT_EQ(+r.payload[0], 12);
            EXPECT_EQ(+r.payload[7], 19);
            EXPECT_EQ(+r.payload[8], 0);
        } else {
            EXPECT_EQ(+r.payload[0], 11);
            EXPECT_EQ(+r.payload[8], 19);
        }
    }
}

TEST(DatRecords, PayloadsAreBoundedByTheirStructures)
{
    // A type-98 payload of 2000 bytes keeps 1024; type 99 of 5000 keeps 4096.
    Bytes b98{0, 0, 0, 0, 0, 0, 0};
    b98.resize(7 + 2000, 0x5A);
    auto r98 = decode_one<rec98_t>(record(98, 0, b98), 98);
    EXPECT_EQ(+r98.payload[1023], 0x5A);
    Bytes b99{0, 0, 0, 0, 0, 0, 0};
    b99.resize(7 + 5000, 0x6B);
    auto r99 = decode_one<rec99_t>(record(99, 0, b99), 99);
    EXPECT_EQ(+r99.payload[4095], 0x6B);
    // Length 11 (empty payload) and a record shorter than its header fields.
    auto empty99 = decode_one<rec99_t>(record(99, 0, Bytes{1, 2, 0, 3, 0, 0, 0}), 99);
    EXPECT_EQ(+empty99.coding, 1);
    EXPECT_EQ(+empty99.payload[0], 0);
    auto short98 = decode_one<rec98_t>(record(98, 0, Bytes{0x80, 7}), 98);
    EXPECT_EQ(+short98.word, 7);
    EXPECT_EQ(+short98.payload[0], 0);
}

TEST(DatRecords, Type102CountIsBounded)
{
    Bytes b(16, 0);
    b.push_back(0);
    EXPECT_EQ(record(102, 0, b).size(), 21u);
    EXPECT_EQ(+decode_one<rec102_t>(record(102, 0, b), 102).n, 0);
    b[16] = 200; // announced, with room for 3 entries
    b.resize(17 + 3 * 34, 0x01);
    EXPECT_EQ(+decode_one<rec102_t>(record(102, 0, b), 102).n, 3);
}

// ---------------------------------------------------------------- stale bytes
// A short record after a long one of another type reads zeros, never the
// long record's bytes left in the record image.
TEST(DatRecords, ShortRecordsNeverReadLeftoverBytes)
{
    Bytes file = record(99, 0, Bytes(3000, 0xEE));
    const Bytes shortrec = record(102, 0, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5});
    file.insert(file.end(), shortrec.begin(), shortrec.end());
    Reading rd(file);
    k01_status st = 0;
    rd.next(&st);
    rd.next(&st);
    const auto r = rd.view<rec102_t>(102);
    EXPECT_EQ(+r.n, 0); // five announced, none present
    EXPECT_EQ(+r.entry[0].id, 0);
}

} // namespace
