// The plain K0x type-17 record: entries, DAT length and the Doppler step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "expand/k0x_decoders.h"
#include "k01/rec_types.h"
#include "tests/gen/k0x_meas_records.h"

namespace {

using k0xgen::Rec17Entry;

// Expands generated type-17 records and checks the rebuilt structure, its DAT header and its
// length. The fixture encodes entries into bytes, passes them to k01_k0x_rec17 and reads the
// result back from the reader. That one reader lives through a whole test, and the Doppler step
// compares a record with the one expanded before it, so the order of expand calls matters. The
// destructor frees whichever reader r holds at the end, which lets a test replace it.
struct Rec17Expand : ::testing::Test {
    k01_reader_t *r = k01_reader_create();
    ~Rec17Expand() override { k01_reader_destroy(r); }

    const rec17_t &rec() { return *k01_rec<rec17_t>(r->rec.rec17); }
    std::uint16_t expand(const datgen::Bytes &b) { return k01_k0x_rec17(r, k01_bytes(b), 17); }
    std::uint16_t expand(std::uint32_t time, const std::vector<Rec17Entry> &entries)
    {
        return expand(k0xgen::rec17(time, 0.0, entries));
    }
};

TEST_F(Rec17Expand, EntriesAndDatLength)
{
    // The value has its top bit set, so reading it as a signed number would turn the expected
    // quotient negative.
    const Rec17Entry plain{.sat = 12, .flagsA = 0x10, .flagsB = 0xF5, .byte3 = 7, .byte4 = 100, .byte5 = 6,
                           .value = 0x80000001u, .phase = -4321.5, .doppler = -99.25};
    Rec17Entry second = plain;
    // Bit 0 of flagsA announces the second measurement, which fills the extra fields; without it
    // they must be zero.
    second.flagsA = 0x11;
    second.byte20 = 9;
    second.phase2 = 1234.125;
    second.value2 = -3.5;

    struct Case { std::vector<Rec17Entry> entries; std::uint16_t want_len; };
    // The DAT length is 21 bytes, plus 48 for each entry and 24 more for each second measurement:
    // 21 + 48 + 24 = 93.
    const Case cases[] = {
        {{plain}, 69},
        {{second}, 93},
        {{second, plain, second}, 21 + 3 * 48 + 2 * 24},
        {{}, 21},
    };
    for (const Case &c : cases) {
        const datgen::Bytes b = k0xgen::rec17(3600000, -1.5, c.entries);
        EXPECT_EQ(expand(b), c.want_len);
        const std::uint8_t want_header[4] = {0x74, std::uint8_t(c.want_len), std::uint8_t(c.want_len >> 8), 17};
        EXPECT_EQ(0, std::memcmp(k01_reader_header(r), want_header, 4));
        EXPECT_EQ(+rec().timeMs, 3600000.0);
        EXPECT_EQ(+rec().value, -1.5);
        ASSERT_EQ(+rec().n, c.entries.size());
        for (unsigned i = 0; i < c.entries.size(); ++i) {
            const rec17_entry_t &e = rec().entry[i];
            const Rec17Entry &x = c.entries[i];
            EXPECT_EQ(+e.svId, 12);
            EXPECT_EQ(+e.flagsA, x.flagsA);
            // Bit 7 is masked out because the Doppler step sets it itself.
            EXPECT_EQ(+e.flagsB & 0x7F, 0x05); // low four bits kept
            EXPECT_EQ(+e.misc, 3);
            EXPECT_EQ(+e.word[0], 7);
            EXPECT_EQ(+e.word[1], 200);
            EXPECT_EQ(+e.value[0], 1.5);
            EXPECT_EQ(+e.value[1], 0x80000001u / 128.0);
            EXPECT_EQ(+e.value[2], -4321.5);
            EXPECT_EQ(+e.value[4], 0.0);
            const bool has_second = x.flagsA & 1;
            EXPECT_EQ(+e.extra[0], has_second ? 2.25 : 0.0);
            EXPECT_EQ(+e.extra[1], has_second ? 1234.125 : 0.0);
            EXPECT_EQ(+e.extra[2], has_second ? -3.5 : 0.0);
            EXPECT_EQ(+e.last, 0.0);
        }
    }
}

TEST_F(Rec17Expand, SbasNumbersHaveTheirValueDoubled)
{
    for (std::uint8_t sat : {119, 120, 130, 158, 159}) {
        expand(1000, {Rec17Entry{.sat = sat, .value = 1000}});
        // Both ends of the range are inclusive, so 119 and 159 keep 1000 / 128 = 7.8125 while 120
        // and 158 give 15.625.
        const bool doubled = sat >= 120 && sat <= 158;
        EXPECT_EQ(+rec().entry[0].value[1], (doubled ? 2000.0 : 1000.0) / 128.0) << int(sat);
    }
}

TEST_F(Rec17Expand, LongRebuiltRecordCarriesType117)
{
    std::vector<Rec17Entry> entries(24);
    for (unsigned i = 0; i < entries.size(); ++i)
        entries[i].sat = std::uint8_t(i + 1);
    const datgen::Bytes b = k0xgen::rec17(1000, 0.0, entries);
    // 13 + 24 * 20 = 493 bytes, more than a one-byte length can hold.
    ASSERT_EQ(b.size(), 13 + 24 * 20u);
    ASSERT_EQ(b[2], 117);
    EXPECT_EQ(expand(b), 21 + 24 * 48);
    EXPECT_EQ(+rec().n, 24);
    EXPECT_EQ(+rec().entry[23].svId, 24);

    // A record whose bytes end before its length says reads zeros beyond them.
    for (std::size_t cut = 0; cut < b.size(); cut += 37) {
        // The first cut is 0, so an empty record is covered too; whatever is missing, the entry
        // count must stay within 24.
        const datgen::Bytes part(b.begin(), b.begin() + std::ptrdiff_t(cut));
        expand(part);
        EXPECT_LE(+rec().n, 24);
    }
}

TEST_F(Rec17Expand, DopplerFromPhaseDifferences)
{
    struct Step { std::uint32_t time; std::uint8_t flagsA; double phase; double doppler; };
    struct Case { const char *what; std::vector<Step> steps; double want; bool want_not_derived; };
    // Phase is in cycles and time in milliseconds: (1010 - 1000) / 1 s = 10. Bit 0x10 of flagsA
    // marks the phase as valid and 0x02 a slip, whose jump to 5000 must not enter the result. With
    // equal times the record's own value stays but bit 0x80 of flagsB is clear, so that bit does
    // not mark every value left underived.
    const Case cases[] = {
        {"first record: no previous epoch, the record's value stays", {{1000, 0x10, 1000.0, 4.0}}, 4.0, true},
        {"10 cycles over one second", {{1000, 0x10, 1000.0, 4.0}, {2000, 0x10, 1010.0, 4.0}}, 10.0, false},
        {"phase not valid in the previous epoch", {{1000, 0x00, 1000.0, 4.0}, {2000, 0x10, 1010.0, 4.0}}, 4.0,
         true},
        {"slip takes the extrapolation 2 * 10 - 4",
         {{1000, 0x10, 1000.0, 4.0}, {2000, 0x10, 1010.0, 4.0}, {3000, 0x12, 5000.0, 4.0}}, 16.0, true},
        {"same time twice: no derivation, no division by zero",
         {{1000, 0x10, 1000.0, 4.0}, {1000, 0x10, 1010.0, 7.0}}, 7.0, false},
    };
    for (const Case &c : cases) {
        // Each case needs a reader with no previous epoch, or the last step of one case would feed
        // the first of the next.
        k01_reader_destroy(r);
        r = k01_reader_create();
        for (const Step &s : c.steps)
            expand(s.time, {Rec17Entry{.sat = 5, .flagsA = s.flagsA, .phase = s.phase, .doppler = s.doppler}});
        const rec17_entry_t &e = rec().entry[0];
        EXPECT_TRUE(std::isfinite(+e.value[3])) << c.what;
        EXPECT_EQ(+e.value[3], c.want) << c.what;
        EXPECT_EQ((e.flagsB & 0x80) != 0, c.want_not_derived) << c.what;
    }
}

TEST_F(Rec17Expand, MatchesSatellitesThatMoved)
{
    expand(1000, {Rec17Entry{.sat = 1, .flagsA = 0x10, .phase = 0.0}, Rec17Entry{.sat = 2, .flagsA = 0x10, .phase = 0.0}});
    // Satellites 1 and 2 change places in the list and 3 is new. Over half a second, satellite 2
    // gives 50 / 0.5 = 100 and satellite 1 gives 100 / 0.5 = 200. Matching by position would find
    // a predecessor for satellite 3 and none for satellite 1.
    expand(1500, {Rec17Entry{.sat = 2, .flagsA = 0x10, .phase = 50.0}, Rec17Entry{.sat = 3, .flagsA = 0x10},
                  Rec17Entry{.sat = 1, .flagsA = 0x10, .phase = 100.0}});
    EXPECT_EQ(+rec().entry[0].value[3], 100.0);
    EXPECT_EQ(+rec().entry[1].flagsB & 0x80, 0x80);
    EXPECT_EQ(+rec().entry[2].value[3], 200.0);
}

} // namespace
