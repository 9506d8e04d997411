// The observation-text writer: value formatting, systems and numbering,
// signal-strength digits, and the text of whole epochs for the edge cases
// that matter (version 2 layout, satellite names, clock offset, a header
// change between epochs, systems by version, a full output buffer).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "obstext/obs_catalogue.h"
#include "obstext/obs_text.h"
#include "tests/obs_test_epochs.h"

namespace {

// The reference text for an observation value. The width 14 is a minimum, so a value that needs
// more room comes back longer instead of cut, and a comparison with the fast form then fails.
std::string printfValue(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%14.3f", v);
    return b;
}

std::string fastValue(double v)
{
    // The string is built from exactly 14 characters and relies on no terminator. The array starts
    // zeroed, so a character the formatter forgot would show up as a null byte that the print
    // never contains.
    char b[15] = {};
    if (!formatObsValue(v, b))
        return "<none>";
    return std::string(b, 14);
}

TEST(ObsValue, MatchesPrintfOnEdgeValues)
{
    // 0.0625, 0.1875 and 123456789.0625 are exact in binary and lie halfway between two
    // thousandths, so they test the tie rule itself: 0.0625 prints as 0.062, but 0.1875 as 0.188.
    // Decimals such as 0.0005 are only near a tie, and there the true binary value decides.
    // -999999999.999 and 9999999999.999 fill all 14 characters, and -0.0 must keep its sign.
    const double values[] = {
        0.0, -0.0, 0.0004, 0.0005, 0.0015, 0.0025, -0.0005, 0.0625, 0.1875, 2.0005, 1e-300, -1e-300,
        5e-324, 21000000.123, -110000000.25, 123456789.0625, -123456789.0625, 2147483646.9995,
        -999999999.999, 9999999999.999, 0.9995, -0.9995, 1.0 / 3.0, 20000000.3,
    };
    for (double v : values)
        EXPECT_EQ(fastValue(v), printfValue(v)) << v;
}

TEST(ObsValue, MatchesPrintfOnRandomValues)
{
    // The fixed seed makes a failing value come up again on the next run of the same build.
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> range(-2e8, 2e8);
    std::uniform_int_distribution<std::int64_t> thousandths(-999999999999LL, 999999999999LL);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds take any value in the range. Even rounds take a whole number of thousandths,
        // and every fourth round adds half a thousandth, which lands on or right beside a rounding
        // boundary that uniform values would rarely hit.
        const double v = i % 2 ? range(rng) : double(thousandths(rng)) / 1000.0 + (i % 4 == 0 ? 0.0005 : 0.0);
        // The assertion ends the test at the first mismatch, so a broken formatter does not report
        // up to 200000 failures.
        ASSERT_EQ(fastValue(v), printfValue(v)) << v;
    }
}

// The field is written a block of digits at a time, so every length of the
// whole part (none to ten digits), both signs and the digits around each
// length's edges are compared with the print.
TEST(ObsValue, MatchesPrintfForEveryLengthOfTheWholePart)
{
    std::mt19937_64 rng(7);
    std::int64_t power = 1; // 10^digits thousandths
    for (int digits = 0; digits <= 13; ++digits, power *= 10) {
        const std::int64_t below = power * 10;
        // The values around both ends of one length, and a random one between. For digits = 3 they
        // are 0.999, 1.000, 1.001 and 9.999, plus one from 1.000 to 9.999; for digits = 0 the
        // first is zero.
        const std::int64_t thousandths[] = {power - 1, power, power + 1, below - 1,
                                            power + std::int64_t(rng() % std::uint64_t(below - power))};
        for (const std::int64_t q : thousandths)
            for (const double sign : {1.0, -1.0}) {
                // With q = 0 and the minus sign this is -0.0, so the negative zero is covered here
                // as well.
                const double v = sign * double(q) / 1000.0;
                // The sign takes one of the 14 characters, so the limits differ: the largest
                // negative size is 999999999.999, the largest positive value 9999999999.999.
                // Positive values above that are left out of this loop; the next test has
                // 10000000000.0.
                if (sign < 0 && q > 999999999999LL) {
                    EXPECT_EQ(fastValue(v), "<none>") << v; // 15 characters with the sign
                } else if (q <= 9999999999999LL) {
                    EXPECT_EQ(fastValue(v), printfValue(v)) << v;
                }
            }
    }
}

TEST(ObsValue, RefusesWhatDoesNotFitFourteenCharacters)
{
    // The first two are the nearest round values past each limit, both 15 characters when printed
    // with three decimals. The infinities and the NaN would fit the width as words, so they are
    // checked for refusal and not against the print.
    const double values[] = {10000000000.0, -1000000000.0, 1e300, 1.0 / 0.0, -1.0 / 0.0, std::nan("")};
    for (double v : values)
        EXPECT_EQ(fastValue(v), "<none>") << v;
}

// The reference text for the seconds: 11 characters, of which seven are decimals, as in "
// 30.0000000".
std::string printfSeconds(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%11.7f", v);
    return b;
}

std::string fastSeconds(double v)
{
    // Exactly the width of the field, with no place for a terminator, so the string below has to
    // be given its length.
    char b[11];
    if (!obsWriteSeconds(v, b))
        return "<none>";
    return std::string(b, 11);
}

TEST(ObsSeconds, MatchesPrintfOnEdgeValues)
{
    // Exact ties of the seventh decimal (0.00390625 is 2^-8), values that
    // round up into the next second or to 99.9999999, the smallest doubles.
    const double values[] = {
        0.0, 5e-324, 1e-300, 0.00000005, 0.00000015, 0.00390625, 0.01171875, 0.5, 1.0 / 3.0, 9.99999995,
        9.999999949, 30.0, 30.5, 59.99999995, 59.999999999, 60.0, 99.4999999, 99.49999999,
    };
    for (double v : values)
        EXPECT_EQ(fastSeconds(v), printfSeconds(v)) << v;
}

TEST(ObsSeconds, MatchesPrintfOnRandomValues)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> range(0.0, 99.5);
    // The top step is 99.4999999, and with the half step added 99.49999995, so each value stays
    // below 99.5, where the fast form begins to decline.
    std::uniform_int_distribution<std::int64_t> steps(0, 994999999);
    for (int i = 0; i < 200000; ++i) {
        // Every other value on or half a step beside a seventh decimal.
        const double v = i % 2 ? range(rng) : double(steps(rng)) / 1e7 + (i % 4 == 0 ? 0.00000005 : 0.0);
        ASSERT_EQ(fastSeconds(v), printfSeconds(v)) << v;
    }
}

TEST(ObsSeconds, LeavesOtherValuesToThePrint)
{
    // -0.0 compares equal to zero, so a plain test for less than zero would let it through and
    // lose the minus sign that the print writes. 99.5 is the first value above the accepted range.
    const double values[] = {-0.0, -1e-300, -0.5, 99.5, 100.0, 1e300, 1.0 / 0.0, std::nan("")};
    for (double v : values)
        EXPECT_EQ(fastSeconds(v), "<none>") << v;
}

TEST(ObsSystems, IndexLetterNumberAndVersions)
{
    // The number differs from svId only for two systems: S120 becomes 20 and J193 becomes 1. The
    // satellite types 5, 7 and 10 all give C, the unknown type 42 is treated as G, and types 6 and
    // 8 have no letter and are allowed in none of the versions.
    struct Case {
        unsigned sattype, svId;
        char letter;
        unsigned number;
        bool in211, in212, in300, in302, in303;
    } cases[] = {
        {0, 5, 'G', 5, 1, 1, 1, 1, 1},      {1, 120, 'S', 20, 1, 1, 1, 1, 1},  {2, 7, 'R', 7, 1, 1, 1, 1, 1},
        {3, 11, 'E', 11, 1, 1, 1, 1, 1},    {4, 193, 'J', 1, 0, 1, 0, 1, 1},   {5, 3, 'C', 3, 0, 1, 0, 1, 1},
        {7, 3, 'C', 3, 0, 1, 0, 1, 1},      {10, 30, 'C', 30, 0, 1, 0, 1, 1},  {9, 2, 'I', 2, 0, 0, 0, 0, 1},
        {6, 4, 0, 4, 0, 0, 0, 0, 0},        {8, 4, 0, 4, 0, 0, 0, 0, 0},       {42, 9, 'G', 9, 1, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        // The satellite type is translated once; the letter, number and version checks all take
        // the resulting index, not the type.
        const unsigned sys = obsSystemIndex(c.sattype);
        EXPECT_EQ(obsSystemLetter(sys), c.letter) << c.sattype;
        EXPECT_EQ(obsSatelliteNumber(sys, c.svId), c.number) << c.sattype;
        EXPECT_EQ(obsSystemAllowed(211, sys), c.in211) << c.sattype;
        EXPECT_EQ(obsSystemAllowed(212, sys), c.in212) << c.sattype;
        EXPECT_EQ(obsSystemAllowed(300, sys), c.in300) << c.sattype;
        EXPECT_EQ(obsSystemAllowed(302, sys), c.in302) << c.sattype;
        EXPECT_EQ(obsSystemAllowed(303, sys), c.in303) << c.sattype;
    }
}

TEST(ObsSystems, SignalStrengthDigits)
{
    // snr is in tenths, so 450 is the 45.000 of the written text. The version 2 cases stand on
    // both sides of a threshold, such as 309 giving 1 and 310 giving 2. In version 3 the division
    // drops the fraction before the limits apply: 453 / 60 is 7, 59 / 60 is 0 and is raised to 1,
    // and 5000 / 60 is 83 and is cut to 9.
    struct Case {
        unsigned version, snr, track, digit;
    } cases[] = {
        // version 2, column 0
        {211, 0, 0, 1}, {211, 300, 0, 1}, {211, 309, 0, 1}, {211, 310, 0, 2}, {211, 339, 0, 3},
        {211, 340, 0, 4}, {211, 449, 0, 7}, {211, 450, 0, 8}, {211, 479, 0, 8}, {211, 480, 0, 9},
        {211, 2000, 0, 9},
        // version 2, column 1 (tracking type 2)
        {212, 99, 2, 1}, {212, 120, 2, 2}, {212, 199, 2, 5}, {212, 200, 2, 6}, {212, 300, 2, 8},
        {212, 340, 2, 9},
        // version 3: snr / 60 within 1 to 9
        {303, 0, 0, 1}, {303, 59, 0, 1}, {303, 120, 2, 2}, {303, 453, 0, 7}, {303, 540, 0, 9},
        {303, 5000, 0, 9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(obsSignalDigit(c.version, c.snr, c.track), c.digit) << c.version << " " << c.snr;
}

TEST(ObsTime, GpsWeekToCalendar)
{
    // Week 1896 began on Sunday 8 May 2016; Friday 13 May 10:20:30.5.
    const k01_obs_time t = obsCalendarTime(1896, (5 * 86400 + 10 * 3600 + 20 * 60 + 30) * 1000.0 + 500.0);
    // The second argument counts milliseconds from the start of the week on Sunday, so five whole
    // days lead from the 8th to the 13th.
    EXPECT_EQ(t.year, 2016);
    EXPECT_EQ(t.month, 5);
    EXPECT_EQ(t.day, 13);
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 20);
    EXPECT_DOUBLE_EQ(t.seconds, 30.5);
    // Week 0 with no time gone is the start of GPS time, 6 January 1980. The date is packed into
    // one number, 1980 * 10000 + 1 * 100 + 6, so that a single comparison covers it.
    const k01_obs_time start = obsCalendarTime(0, 0.0);
    EXPECT_EQ(start.year * 10000 + start.month * 100 + start.day, 19800106);
}

// ---- whole epochs ----

constexpr double kFriday = kObsFriday;
using Sig = ObsSig;
// After the epoch come the satellite type, its svId and the signals. Each signal lists block type,
// tracking type, snr, range and phase, then optionally the slip count, the flags and the Doppler.
constexpr auto addSv = obsAddSv;

// Owns one writer for the length of a test. The writer remembers the header and the signals of the
// epoch before, so epochs that belong together must go through the same object, and a new object
// starts again with a header. The interval is in milliseconds.
struct Writer {
    k01_obs_writer_t *w;
    Writer(unsigned mode, unsigned version, std::uint32_t interval = 0)
        : w(k01_obs_writer_create(mode, version, interval, 0, nullptr))
    {
    }
    ~Writer() { k01_obs_writer_destroy(w); }
    // Returns the text of one epoch as a copy. The buffer is static to keep 256 KiB off the stack,
    // and since each call copies its result out, two writers can be compared in one expression.
    std::string write(const k01_meas_epoch_t &e)
    {
        static char buf[1 << 18];
        // Goes in as the place to start writing and comes back as the end of the text, so it has
        // to be zero for each call.
        std::size_t len = 0;
        const int r = k01_obs_write_epoch(w, &e, buf, sizeof buf, &len);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded here and the test goes on with whatever was written.
        EXPECT_EQ(r, 0);
        return std::string(buf, len);
    }
};

// Everything after END OF HEADER.
std::string body(const std::string &text)
{
    // The label is padded to 20 characters, and the line end makes 21. A later epoch without a
    // header has no such label and is returned whole.
    const std::size_t p = text.find("END OF HEADER       \n");
    return p == std::string::npos ? text : text.substr(p + 21);
}

k01_meas_epoch_t *newEpoch(double time = kFriday) { return obsNewEpoch(time); }

TEST(ObsEpochText, Version211OneGpsSatellite)
{
    k01_meas_epoch_t &e = *newEpoch();
    // The phase is written with its sign turned: 110000000.25 goes in and -110000000.250 comes
    // out.
    addSv(e, 0, 5, {{0, 0, 450, 21000000.123, 110000000.25}, {1, 2, 310, 21000003.5, 85714290.125}});
    Writer w(1, 211, 1000);
    const std::string text = w.write(e);
    EXPECT_EQ(text.substr(0, 60), "     6    C1    L1    S1    L2    S2    P2                  ");
    EXPECT_NE(text.find("     1.000                                                  INTERVAL\n"), std::string::npos);
    EXPECT_NE(text.find("  2016     5    13    10    20   30.0000000     GPS         TIME OF FIRST OBS\n"),
              std::string::npos);
    EXPECT_NE(text.find("L2C CARRIER PHASE MEASUREMENTS"), std::string::npos);
    EXPECT_EQ(text.find("SIGNAL STRENGTH UNIT"), std::string::npos);
    // Epoch line with the clock offset in columns 69-80 (also with fewer
    // than twelve satellites), then five observations per line. P2 and L2 of
    // tracking type 2 carry bit 2 and take their strength digit from the
    // second threshold column.
    EXPECT_EQ(body(text),
              " 16  5 13 10 20 30.0000000  0  1G 5                                   .000000000\n"
              "  21000000.123 8-110000000.250 8        45.000   -85714290.12548        31.000\n"
              "  21000003.50048\n");
}

TEST(ObsEpochText, Version303SatelliteNamesAndClockOffset)
{
    k01_meas_epoch_t &e = *newEpoch();
    // clkOffset is in milliseconds and the text in seconds. The value is rounded at the ninth
    // decimal, giving .000123457, and three zeros fill the field.
    e.clkOffset = float(-0.000123456789 * 1000.0);
    addSv(e, 4, 193, {{0, 0, 453, 38000000.0, 200000000.0}});
    // A phase of 0.0 means there is none, which is why the S list below has only C1C and S1C. The
    // satellites keep the order in which they were added, J before S.
    addSv(e, 1, 120, {{0, 0, 390, 39000000.0, 0.0}});
    Writer w(1, 303);
    const std::string text = w.write(e);
    EXPECT_NE(text.find("J    3 C1C L1C S1C                                          SYS / # / OBS TYPES\n"),
              std::string::npos);
    EXPECT_NE(text.find("S    2 C1C S1C                                              SYS / # / OBS TYPES\n"),
              std::string::npos);
    EXPECT_NE(text.find("DBHZ                                                        SIGNAL STRENGTH UNIT\n"),
              std::string::npos);
    // The line for L2X is expected although this satellite has only an L1 signal, so the phase
    // shift lines do not depend on what was observed.
    EXPECT_NE(text.find("J L2X -0.25000                                              SYS / PHASE SHIFT   \n"),
              std::string::npos);
    EXPECT_EQ(body(text),
              "> 2016  5 13 10 20 30.0000000  0  2       -.000123457000\n"
              "J01  38000000.000 7-200000000.000 7        45.300\n"
              "S20  39000000.000 6        39.000\n");
}

// The epoch line's time is written digit by digit where its fields are in
// their usual ranges and printed otherwise: either way as the print writes it.
TEST(ObsEpochText, EpochLineTimeAsPrinted)
{
    const struct {
        unsigned week;
        double ms;
    } times[] = {
        {1896, kFriday},
        {1896, kFriday + 29999.99999996}, // 59.99999996 s: "60.0000000"
        {1896, kFriday + 1.00000005},     // between two seventh decimals
        {1896, 0.0},                      // the week begins
        {1896, 604799999.0},              // its last second
        {1896, -1500.0},                  // before the week: the day before
        {0, -4000000.0},                  // before week 0: a negative hour, printed
    };
    // One version for each layout of the epoch line: a two-digit year with the satellite names
    // behind the count, and a four-digit year after ">".
    for (const unsigned version : {211u, 305u})
        for (const auto &[week, ms] : times) {
            k01_meas_epoch_t &e = *newEpoch(ms);
            e.weekNum = std::uint16_t(week);
            addSv(e, 0, 5, {{0, 0, 450, 21000000.123, 110000000.25}});
            Writer w(1, version);
            // The calendar fields come from the library's own conversion, so this test compares
            // only how they are written; the conversion has its own test above.
            const k01_obs_time tm = obsCalendarTime(week, ms);
            char want[80];
            if (version < 300)
                std::snprintf(want, sizeof want, " %02d %2d %2d %2d %2d%11.7f  0  1G 5", tm.year % 100, tm.month,
                              tm.day, tm.hour, tm.minute, tm.seconds);
            else
                std::snprintf(want, sizeof want, "> %4d %2d %2d %2d %2d%11.7f  0  1", tm.year, tm.month, tm.day,
                              tm.hour, tm.minute, tm.seconds);
            const std::string text = body(w.write(e));
            // Only the part up to the count or first name is compared, since the clock offset
            // follows on the same line.
            EXPECT_EQ(text.substr(0, std::strlen(want)), want) << version << " " << ms;
        }
}

TEST(ObsEpochText, ClockOffsetTexts)
{
    // A zero before the point is left out, but another digit stays, as in -1.5. The last case is
    // so close to 1 that the float already holds 1000 ms, and the leading 1 has to appear.
    struct Case {
        double seconds;
        const char *field; // the 15 characters after column 41
    } cases[] = {
        {-0.000123456789, " -.000123457000"}, {0.000123456789, "  .000123457000"},
        {0.0, "  .000000000000"},                 {-1.5, "-1.500000000000"},
        {0.9999999996, " 1.000000000000"},
    };
    for (const Case &c : cases) {
        k01_meas_epoch_t &e = *newEpoch();
        e.clkOffset = float(c.seconds * 1000.0);
        addSv(e, 0, 1, {{0, 0, 450, 21000000.0, 0.0}});
        Writer w(1, 303);
        const std::string b = body(w.write(e));
        EXPECT_EQ(b.substr(41, 15), c.field) << c.seconds;
    }
}

TEST(ObsEpochText, VersionTwoClockOffsetAfterTheTwelfthSatellite)
{
    k01_meas_epoch_t &e = *newEpoch();
    e.clkOffset = float(-0.000123456789 * 1000.0);
    // Twelve names fill the epoch line, with the offset after them. The thirteenth goes to a
    // second line, indented by 32 blanks to stand under the first name.
    for (unsigned i = 1; i <= 13; ++i)
        addSv(e, 0, i, {{0, 0, 450, 21000000.0 + i, 0.0}});
    Writer w(1, 211);
    const std::string b = body(w.write(e));
    // The inner search finds the end of the first line and the outer one the end of the second, so
    // the comparison takes both lines and stops before the observations.
    EXPECT_EQ(b.substr(0, b.find('\n', b.find('\n') + 1) + 1),
              " 16  5 13 10 20 30.0000000  0 13G 1G 2G 3G 4G 5G 6G 7G 8G 9G10G11G12 -.000123457\n"
              "                                G13\n");
}

TEST(ObsEpochText, AddedObservationTypeWritesAnEventLineAndNoEndOfHeader)
{
    Writer w(1, 303);
    k01_meas_epoch_t &e = *newEpoch();
    addSv(e, 0, 5, {{0, 0, 450, 21000000.0, 110000000.0}});
    const std::string first = w.write(e);
    EXPECT_NE(first.find("END OF HEADER"), std::string::npos);
    // The same types again: no header at all.
    e.receiveTime += 1000;
    // The text begins with the epoch line itself, which shows that neither a header nor an event
    // line came before it.
    EXPECT_EQ(w.write(e).substr(0, 2), "> ");
    e.receiveTime += 1000;
    // Clearing the entry leaves its phase at zero, so the new signal adds C2W and S2W but no L2W.
    // It counts only once numMeas is raised.
    e.sv[0].meas[1] = {};
    e.sv[0].meas[1].blockType = 1;
    e.sv[0].meas[1].trackType = 2;
    e.sv[0].meas[1].snr = 300;
    e.sv[0].meas[1].range = 21000004.0;
    e.sv[0].numMeas = 2;
    const std::string third = w.write(e);
    // Flag 4 announces header lines, and the number after it says how many follow, here one. The
    // epoch comes after it with flag 0 and the same time, already using the longer list.
    EXPECT_EQ(third,
              "> 2016  5 13 10 20 32.0000000  4  1\n"
              "G    5 C1C L1C S1C C2W S2W                                  SYS / # / OBS TYPES\n"
              "> 2016  5 13 10 20 32.0000000  0  1        .000000000000\n"
              "G05  21000000.000 7-110000000.000 7        45.000    21000004.000 5        30.000\n");
}

TEST(ObsEpochText, ObservationTypeLinesWrapAtThirteenAndNine)
{
    k01_meas_epoch_t &e = *newEpoch();
    // Five GPS signals: 15 codes in version 3, 11 in version 2.
    addSv(e, 0, 5,
          {{0, 0, 450, 2.1e7, 1.1e8}, {0, 1, 450, 2.1e7, 1.1e8}, {1, 2, 450, 2.1e7, 0.9e8},
           {1, 4, 450, 2.1e7, 0.9e8}, {2, 8, 450, 2.1e7, 0.8e8}});
    // Version 3 gives each signal its own three codes. In version 2 the two signals on band 1
    // share L1 and S1, and the two on band 2 share L2 and S2, so 15 becomes 11.
    Writer v3(1, 303), v2(1, 211);
    const std::string t3 = v3.write(e), t2 = v2.write(e);
    EXPECT_EQ(t3.substr(0, 160),
              "G   15 C1C L1C S1C C1P L1P S1P C2W L2W S2W C2L L2L S2L C5X  SYS / # / OBS TYPES\n"
              "       L5X S5X                                              SYS / # / OBS TYPES\n");
    EXPECT_EQ(t2.substr(0, 160),
              "    11    C1    L1    S1    P1    C2    L2    S2    P2    C5# / TYPES OF OBSERV\n"
              "          L5    S5                                          # / TYPES OF OBSERV\n");
    // A later header change counts both lines in the event line.
    e.sv[0].numMeas = 4;
    e.receiveTime += 1000;
    const std::string change = v3.write(e);
    // Four signals leave 4 * 3 = 12 codes, which fit on one line of thirteen, so the count in the
    // event line is 1.
    EXPECT_EQ(change.substr(0, 36), "> 2016  5 13 10 20 31.0000000  4  1\n");
}

TEST(ObsEpochText, SystemsWrittenOrSkippedByVersion)
{
    k01_meas_epoch_t &e = *newEpoch();
    addSv(e, 0, 1, {{0, 0, 450, 2.1e7, 0.0}});
    addSv(e, 10, 30, {{6, 26, 450, 2.2e7, 0.0}}); // B1I
    addSv(e, 9, 2, {{2, 0, 450, 2.3e7, 0.0}});    // L5 SPS
    addSv(e, 4, 194, {{0, 0, 450, 2.4e7, 0.0}});
    struct Case {
        unsigned version;
        unsigned sats;
        bool beidou, irnss, qzss;
    } cases[] = {{211, 1, 0, 0, 0}, {212, 3, 1, 0, 1}, {300, 1, 0, 0, 0}, {301, 2, 1, 0, 0},
                 {302, 3, 1, 0, 1}, {303, 4, 1, 1, 1}};
    // The same epoch goes to a new writer for each version, so no earlier header or list affects
    // the result.
    for (const Case &c : cases) {
        Writer w(1, c.version);
        const std::string b = body(w.write(e));
        const bool v2 = c.version < 300;
        // The three-character satellite count starts at position 29 in version 2 and at 32 in
        // version 3, whose line is longer by the ">" and the year.
        EXPECT_EQ(std::stoi(b.substr(v2 ? 29 : 32, 3)), int(c.sats)) << c.version;
        // Version 2 names the satellites within the epoch line and pads numbers with a blank;
        // version 3 starts a line with each name and pads with a zero. The search text follows
        // that, and the line end keeps it from matching elsewhere.
        EXPECT_EQ(b.find(v2 ? "C30" : "\nC30") != std::string::npos, c.beidou) << c.version;
        EXPECT_EQ(b.find(v2 ? "I 2" : "\nI02") != std::string::npos, c.irnss) << c.version;
        EXPECT_EQ(b.find(v2 ? "J 2" : "\nJ02") != std::string::npos, c.qzss) << c.version;
    }
}

TEST(ObsEpochText, LossOfLockAfterASlipOrAPhaseNotToBeDifferenced)
{
    Writer w(1, 303);
    k01_meas_epoch_t &e = *newEpoch();
    addSv(e, 0, 5, {{0, 0, 450, 21000000.0, 110000000.0, 3}});
    // Writes the epoch and returns the loss-of-lock character of L1C: past the three-character
    // name, past the whole first observation (14 digits, indicator, strength) and past the 14
    // characters of the phase. Each call moves the writer's memory on, so it may be made only once
    // per step.
    const auto lli = [&] {
        const std::string b = body(w.write(e));
        return b[b.find("G05") + 3 + 16 + 14];
    };
    EXPECT_EQ(lli(), ' '); // first epoch: nothing to compare with
    e.receiveTime += 1000;
    EXPECT_EQ(lli(), ' ');
    e.receiveTime += 1000;
    // The count goes from 3 to 4, and that change sets the indicator. At the next epoch it is
    // still 4, and the indicator is blank again.
    e.sv[0].meas[0].slipCount = 4;
    EXPECT_EQ(lli(), '1');
    e.receiveTime += 1000;
    EXPECT_EQ(lli(), ' ');
    e.receiveTime += 1000;
    // The slip count stays at 4, so the indicator can only come from this flag.
    e.sv[0].meas[0].measFlags = 0x08;
    EXPECT_EQ(lli(), '1');
}

TEST(ObsEpochText, FullBufferWritesNothingAndKeepsTheWriterAsItWas)
{
    k01_meas_epoch_t &e = *newEpoch();
    for (unsigned i = 1; i <= 8; ++i)
        addSv(e, 0, i, {{0, 0, 450, 21000000.0 + i, 110000000.0 + i}});
    for (unsigned mode : {1u, 3u}) {
        // One writer gets ample room and supplies the expected text; the other is first refused
        // many times and must then give the same.
        Writer fresh(mode, 303), tight(mode, 303);
        const std::string expected = fresh.write(e);
        char buf[8192];
        std::memset(buf, '#', sizeof buf);
        // Starting at 5 shows two things at once: the text goes behind what the buffer already
        // holds, and a refused call leaves the length alone.
        std::size_t len = 5;
        // The capacity counts from the start of the buffer, not from len. Steps of 97 bytes make
        // the room run out at many different places in the header and the epoch.
        for (std::size_t cap = 5; cap < 5 + expected.size(); cap += 97) {
            ASSERT_EQ(k01_obs_write_epoch(tight.w, &e, buf, cap, &len), K01_OBS_OUTPUT_FULL) << cap;
            ASSERT_EQ(len, 5u);
            ASSERT_EQ(buf[cap], '#'); // nothing past the capacity
        }
        // Exactly enough room is accepted, so no byte is kept for a terminator. The header must
        // still be there, which it would not be if a refused call had counted as the first epoch.
        ASSERT_EQ(k01_obs_write_epoch(tight.w, &e, buf, 5 + expected.size(), &len), 0);
        EXPECT_EQ(std::string(buf + 5, len - 5), expected);
        // The next epoch continues the same memory in both writers.
        e.receiveTime += 1000;
        EXPECT_EQ(tight.write(e), fresh.write(e));
        // Puts the time back so that the second mode starts from the same epoch.
        e.receiveTime -= 1000;
    }
}

TEST(ObsEpochText, ModeAndVersionRefused)
{
    // Each call has one bad argument and the other valid, so the code tells which check refused
    // it. 306 and 210 lie just outside the versions 211 to 305 used in these tests.
    int r = 0;
    EXPECT_EQ(k01_obs_writer_create(2, 303, 0, 0, &r), nullptr);
    EXPECT_EQ(r, K01_OBS_MODE_UNSUPPORTED);
    EXPECT_EQ(k01_obs_writer_create(0, 303, 0, 0, &r), nullptr);
    EXPECT_EQ(r, K01_OBS_MODE_UNSUPPORTED);
    EXPECT_EQ(k01_obs_writer_create(1, 306, 0, 0, &r), nullptr);
    EXPECT_EQ(r, K01_OBS_BAD_VERSION);
    EXPECT_EQ(k01_obs_writer_create(3, 210, 0, 0, &r), nullptr);
    EXPECT_EQ(r, K01_OBS_BAD_VERSION);
}

// The decoders' catalogues: 1 writes BeiDou B1I in band 1 whatever the
// version 3; 0 and 2 write the version's own codes.
// A fill keeps how it mapped each satellite's signals for the next epoch:
// a table filled after other epochs (and settings) must be the table a
// writer that saw none of them fills, entry for entry, with the same
// observations left out. Each step changes what the kept mapping depends
// on: values, a value beyond its field, a signal added, a phase gone, a
// different satellite at the same place, signals competing for one
// observation in either order, a signal without a code, Doppler on or off.
TEST(ObsEpochTable, FillDoesNotDependOnTheEpochsBefore)
{
    const ObsSig l1 = {0, 0, 420, 21000000.25, 110000000.5, 0, K01_MEAS_DOPPLER_VALID, -1200.5f};
    const ObsSig l2 = {1, 1, 380, 21000004.75, 85000000.25, 3, K01_MEAS_HALF_CYCLE_KNOWN, 0};
    const ObsSig l1data = {0, 21, 300, 21000001.0, 110000001.0, 0, 0, 0};
    const ObsSig l5 = {2, 8, 450, 21000002.0, 82000000.0, 0, K01_MEAS_NO_PHASE_DIFF, 0};
    const ObsSig noCode = {2, 2, 400, 21000003.0, 0.0, 0, 0, 0}; // no code in any version 3
    ObsSig moved = l1;
    moved.range += 1234.5;
    moved.phase = -2e9; // beyond the field: brought back by whole 1e9 cycles
    ObsSig beyond = l1;
    beyond.range = 2e10; // the code is left out
    ObsSig noPhase = l2;
    noPhase.phase = 0;
    struct Step {
        const char *what;
        unsigned sattype, svId;
        // The list only refers to its elements. They live as long as steps because the array is
        // initialised member by member; with a constructor in Step they would be gone before the
        // loop reads them.
        std::initializer_list<ObsSig> sigs;
        bool doppler;
    };
    // The order is part of the test: each step meets the mapping that the step before it left in
    // the kept writer.
    const Step steps[] = {
        {"first", 0, 5, {l1, l2}, true},
        {"same signals", 0, 5, {l1, l2}, true},
        {"other values", 0, 5, {moved, l2}, true},
        {"a code beyond its field", 0, 5, {beyond, l2}, true},
        {"fitting again", 0, 5, {l1, l2}, true},
        {"a signal added", 0, 5, {l1, l2, l5}, true},
        {"a phase gone", 0, 5, {l1, noPhase, l5}, true},
        {"another satellite", 2, 7, {l1, l2}, true},
        {"two signals for one code", 0, 5, {l1, l1data}, true},
        {"the same, the other order", 0, 5, {l1data, l1}, true},
        {"a signal without a code", 0, 5, {noCode, l1}, true},
        {"Doppler off", 0, 5, {l1, l2}, false},
        {"Doppler on again", 0, 5, {l1, l2}, true},
    };
    for (const unsigned version : {211u, 305u}) {
        // This writer lives through all the steps, while a fresh one is set up for each. Both are
        // plain objects, so they are set up and released instead of created and destroyed.
        k01_obs_writer_t kept{};
        ASSERT_EQ(k01_obs_writer_setup(&kept, 1, version, 0, 0), 0);
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(step.what) + ", version " + std::to_string(version));
            k01_meas_epoch_t *e = obsNewEpoch();
            obsAddSv(*e, 3, 11, {l1}); // a satellite before, unchanged
            obsAddSv(*e, step.sattype, step.svId, step.sigs);
            obsAddSv(*e, 0, 5, {l2}); // the same name again when the step's is G05: left out
            k01_obs_writer_t fresh{};
            ASSERT_EQ(k01_obs_writer_setup(&fresh, 1, version, 0, 0), 0);
            // Both writers get the setting before they fill, so that their history is the only
            // difference between them.
            k01_obs_writer_set_doppler(&kept, step.doppler);
            k01_obs_writer_set_doppler(&fresh, step.doppler);
            k01_obs_table_t *a = k01_obs_writer_table(&kept);
            k01_obs_table_t *b = k01_obs_writer_table(&fresh);
            ASSERT_TRUE(a && b);
            k01_obs_fill_table(&kept, e, a);
            k01_obs_fill_table(&fresh, e, b);
            // The count is the length of the comparisons below, so a difference has to stop the
            // test here.
            ASSERT_EQ(a->numSats, b->numSats);
            EXPECT_EQ(0, std::memcmp(a->satNum, b->satNum, a->numSats));
            EXPECT_EQ(0, std::memcmp(a->sysIndex, b->sysIndex, a->numSats));
            EXPECT_EQ(0, std::memcmp(a->obsCount, b->obsCount, sizeof a->obsCount));
            for (unsigned l = 0; l < K01_OBS_SYSTEMS; ++l)
                EXPECT_EQ(0, std::memcmp(a->obsList[l], b->obsList[l], a->obsCount[l])) << "list " << l;
            // All the code indexes are compared, not just those in the list, so an entry left over
            // from an earlier epoch is found too.
            for (unsigned sat = 0; sat < a->numSats; ++sat)
                for (unsigned idx = 0; idx < K01_OBS_MAX_CODES; ++idx)
                    EXPECT_EQ(0, std::memcmp(&a->entry[sat][idx], &b->entry[sat][idx], sizeof(k01_obs_entry_t)))
                        << "satellite " << sat << ", index " << idx;
            ASSERT_EQ(a->numLost, b->numLost);
            EXPECT_EQ(0, std::memcmp(a->lost, b->lost, a->numLost * sizeof a->lost[0]));
            k01_obs_writer_release(&fresh);
        }
        k01_obs_writer_release(&kept);
    }
}

TEST(ObsCatalogues, CodesOfTheDecodersCatalogues)
{
    // sys is the index that obsSystemIndex returns, not the satellite type: index 6 has codes
    // here, while type 6 has no letter.
    struct Case {
        unsigned version, catalogue, sys, block, track;
        const char *code;
    } cases[] = {
        {303, 0, 5, 6, 26, "C2I"}, {303, 1, 5, 6, 26, "C1I"}, {303, 2, 5, 6, 26, "C2I"},
        {305, 1, 5, 6, 26, "C1I"}, {303, 0, 0, 0, 0, "C1C"},  {303, 2, 6, 2, 0, "C5A"},
        {303, 0, 6, 11, 0, "C9A"}, {211, 0, 0, 0, 1, "P1"},   {211, 0, 3, 5, 36, "C6"},
    };
    for (const Case &c : cases) {
        k01_obs_writer_t w{};
        ASSERT_EQ(k01_obs_writer_setup(&w, 1, c.version, 0, c.catalogue), 0);
        unsigned rank = 0;
        // The lookup uses the catalogue that the setup stored in the writer, so the test also
        // covers how the setup takes its argument.
        const k01_obs_catalogue_row *r = obsFindSignal(c.version, w.catalogue, c.sys, c.block, c.track, &rank);
        ASSERT_NE(r, nullptr) << c.code;
        // Each slot spans four code indexes, and the first of them is the range, so the slot
        // number is multiplied by four to get its name.
        EXPECT_STREQ(obsCodeText(&w, c.sys, 4u * r->rangeSlot), c.code);
    }
}

} // namespace
