// Record 35 position and measurement sub-records converted to records of
// types 29 and 27, tested on plain structures filled here.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "expand/meas_expand.h"
#include "expand/rec35_convert.h"

namespace {

// Owns the elements of the plain structures' arrays for one test.
struct Arrays {
    // A deque leaves its elements in place when it grows at the end, so data pointers handed out
    // by of() stay good until this object goes away.
    std::deque<std::vector<std::uint8_t>> store;

    // Copies the element bytes, so a temporary may be passed and T has to be trivially copyable.
    // The copy is shallow: an array inside an element keeps its pointer, so inner arrays are built
    // first, from an Arrays object that lives as long.
    template <class T>
    rec35_array_t of(const std::vector<T> &v)
    {
        store.emplace_back(v.size() * sizeof(T));
        // An empty vector may return null from data(), and memcpy must not be given a null pointer
        // even for size 0.
        if (!v.empty())
            std::memcpy(store.back().data(), v.data(), v.size() * sizeof(T));
        return rec35_array_t{std::int64_t(v.size()), std::int64_t(v.size()), store.back().data()};
    }
};

// ------------------------------------------------------------ subtype 2

rec35_sub2_position_t position(std::int32_t flags, std::int32_t fixType = 2)
{
    rec35_sub2_position_t p{};
    p.flags = flags;
    p.fixType = fixType;
    return p;
}

// The framework builds a new fixture object for each test, so a test starts with zeroed structures
// and status K01_OK.
struct Rec35Sub2Convert : ::testing::Test {
    Arrays a;
    rec35_sub2_t s{};
    rec29_t out{};
    k01_status st = K01_OK;
};

TEST_F(Rec35Sub2Convert, TakesTheFirstUsableEntry)
{
    // Bit 0x01 of flags makes an entry usable. Entry 0 has it clear and is passed over, so 9 and
    // not 5 must arrive in the output.
    auto p0 = position(0);
    p0.numSVsUsed = 5;
    auto p1 = position(1);
    p1.numSVsUsed = 9;
    s.pos = a.of(std::vector{p0, p1});
    EXPECT_EQ(findValidPosition(&s, &st), &static_cast<const rec35_sub2_position_t *>(s.pos.d)[1]);
    EXPECT_EQ(convertSub2Position(&s, &out, &st), K01_OK);
    EXPECT_EQ(+out.numSVsUsed, 9);
}

TEST_F(Rec35Sub2Convert, NoUsableEntryIsStatus15AndLeavesTheTargetAlone)
{
    // A pattern other than 0 also exposes a conversion that clears the target before it fails.
    std::memset(&out, 0xAB, sizeof out);
    const rec29_t before = out;
    for (const std::vector<rec35_sub2_position_t> &entries :
         {std::vector<rec35_sub2_position_t>{}, std::vector{position(0), position(0x30)}}) {
        s.pos = a.of(entries);
        // Reset on each pass, or the status left by the first list would hide a missing write for
        // the second.
        st = K01_OK;
        EXPECT_EQ(convertSub2Position(&s, &out, &st), K01_NO_POSITION);
        EXPECT_EQ(st, K01_NO_POSITION);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
}

TEST_F(Rec35Sub2Convert, CorrectionBlockByFixTypeAndFlags)
{
    // Fix types 3 to 6 get the 7-byte correction block, 2 and 7 get none. corrMisc is bits 4 and 5
    // of flags moved down: 0x31 gives 3, 0x21 gives 2, 0x11 gives 1 and 0x01 gives 0.
    struct Case {
        std::int32_t fixType, flags;
        std::uint8_t corrLen, corrMisc;
    } cases[] = {{4, 0x31, 7, 3}, {3, 0x11, 7, 1}, {6, 0x21, 7, 2}, {5, 0x01, 7, 0}, {2, 0x31, 0, 0}, {7, 0x31, 0, 0}};
    for (const Case &c : cases) {
        auto p = position(c.flags, c.fixType);
        p.corrAge = 2.5;
        s.pos = a.of(std::vector{p});
        out = rec29_t{};
        ASSERT_EQ(convertSub2Position(&s, &out, &st), K01_OK);
        EXPECT_EQ(+out.corrLen, c.corrLen) << c.fixType;
        EXPECT_EQ(+out.corrMisc, c.corrMisc) << c.fixType;
        if (c.corrLen) {
            EXPECT_EQ(+out.corrAge, 2.5f);
        }
    }
}

TEST_F(Rec35Sub2Convert, EmptyListsGiveTheShortestRecord)
{
    s.pos = a.of(std::vector{position(1, 2)});
    ASSERT_EQ(convertSub2Position(&s, &out, &st), K01_OK);
    // The clock block is 3 bytes plus 9 per entry and the satellite list 1 byte plus 3 per entry,
    // so even when empty they take 3 and 1 bytes. Fix type 2 adds no correction block.
    EXPECT_EQ(rec29_dat_length(out), 15 + 93 + 3 + 1 + 4);
    EXPECT_EQ(+out.blockFlags, 0x14);
    EXPECT_EQ(+out.extraLen, 0);
}

TEST_F(Rec35Sub2Convert, FillsEveryBlock)
{
    s.hdr = {2100, 345600000};
    s.clk.referenceSystem = 3;
    s.clk.clkOffset = 0.25;
    s.clk.clkDrift = -0.5;
    s.clk.system = a.of(std::vector<rec35_sub2_system_t>{{1, 1e-6}, {3, -2e-6}});
    auto p = position(0x07, 4);
    p.valid = 0x02;
    p.numSVsUsed = 7;
    p.raimInfo = 2;
    p.fixMode = 1;
    p.fixInfo = 9;
    p.latPos = 0.8;
    p.lonPos = 0.2;
    p.hgtPos = 100.5;
    p.latVel = 1.0;
    p.lonVel = 2.0;
    p.hgtVel = 3.0;
    // The expected pdop follows from these two: the square root of 3 * 3 + 4 * 4 is 5. In the same
    // way unitVariance is the square of unitStandardDeviation, 3 * 3 = 9.
    p.hdop = 3.0;
    p.vdop = 4.0;
    p.tdop = 1.5;
    p.poscov.sigmaN = 0.5;
    p.poscov.sigmaE = 0.25;
    p.poscov.sigmaU = 2.0;
    p.rms = 0.125;
    p.unitStandardDeviation = 3.0;
    // The output keeps 8 bits of the id, so 305 comes out as 305 - 256 = 49.
    p.svs = a.of(std::vector<rec35_sub2_sv_t>{{12, 0, 1}, {300 + 5, 10, 2}});
    s.pos = a.of(std::vector{p});
    ASSERT_EQ(convertSub2Position(&s, &out, &st), K01_OK);

    EXPECT_EQ(+out.hdrLen, 15);
    EXPECT_EQ(+out.week, 2100);
    EXPECT_EQ(+out.time, 345600000u);
    EXPECT_EQ(+out.misc, 1);
    EXPECT_EQ(+out.numSvEntries, 2);
    EXPECT_EQ(+out.numSVsUsed, 7);
    EXPECT_EQ(+out.raimInfo, 2);
    EXPECT_EQ(+out.blockFlags, 0x34);
    EXPECT_EQ(+out.fixMode, 1);
    EXPECT_EQ(+out.fixType, 4);
    EXPECT_EQ(+out.fixInfo, 9);
    EXPECT_EQ(+out.posLen, 93);
    EXPECT_EQ(+out.latPos, 0.8);
    EXPECT_EQ(+out.hgtVel, 3.0);
    EXPECT_EQ(+out.clkOffset, 0.25f);
    EXPECT_EQ(+out.clkDrift, -0.5f);
    EXPECT_EQ(+out.pdop, 5.0f);
    EXPECT_EQ(+out.tdop, 1.5f);
    EXPECT_EQ(+out.sigmaU, 2.0f);
    EXPECT_EQ(+out.rms, 0.125f);
    EXPECT_EQ(+out.unitVariance, 9.0f);
    EXPECT_EQ(+out.clock.blockLen, 21);
    EXPECT_EQ(+out.clock.referenceSystem, 3);
    EXPECT_EQ(+out.clock.count, 2);
    EXPECT_EQ(+out.clock.rt_clktype[1], 3);
    EXPECT_EQ(+out.clock.systemClockOffset[1], -2e-6);
    EXPECT_EQ(+out.svListLen, 7);
    EXPECT_EQ(+out.sv[1].svId, 305 & 0xFF);
    EXPECT_EQ(+out.sv[1].rt_sattype, 10);
    EXPECT_EQ(+out.sv[1].flags, 2);
    EXPECT_EQ(rec29_dat_length(out), 15 + 93 + 7 + 0 + 21 + 7 + 4);

    // Without the velocity bit the velocities are 0.
    static_cast<rec35_sub2_position_t *>(s.pos.d)[0].valid = 0;
    // The output still holds velocities 1.0 to 3.0 from the first conversion, so the zeros
    // expected below must really be written.
    ASSERT_EQ(convertSub2Position(&s, &out, &st), K01_OK);
    EXPECT_EQ(+out.latVel, 0.0);
    EXPECT_EQ(+out.hgtVel, 0.0);
}

TEST_F(Rec35Sub2Convert, ListsLongerThanTheRecordHoldsAreCut)
{
    // Both lists are longer than the output keeps: 12 clock entries are cut to 8, giving 3 + 8 * 9
    // = 75 bytes, and 200 satellites to 116, giving 1 + 3 * 116 = 349.
    std::vector<rec35_sub2_system_t> sys(12, rec35_sub2_system_t{2, 1.0});
    std::vector<rec35_sub2_sv_t> svs(200, rec35_sub2_sv_t{1, 0, 0});
    s.clk.system = a.of(sys);
    auto p = position(1);
    p.svs = a.of(svs);
    s.pos = a.of(std::vector{p});
    ASSERT_EQ(convertSub2Position(&s, &out, &st), K01_OK);
    EXPECT_EQ(+out.clock.count, 8);
    EXPECT_EQ(+out.clock.blockLen, 75);
    EXPECT_EQ(+out.numSvEntries, 116);
    EXPECT_EQ(rec29_dat_length(out), 15 + 93 + 0 + 0 + 75 + 3 * 116 + 1 + 4);
}

// ------------------------------------------------------ subtypes 9 and 19

rec35_sub9_meas_data_t sig9(std::int32_t flags, double range = 21000000.0, std::int32_t trackingStatus = 0)
{
    rec35_sub9_meas_data_t s{};
    s.measFlags = flags;
    s.range = range;
    s.trackingStatus = trackingStatus;
    s.blockType = 1;
    s.trackType = 4;
    // A bit above the low 16 is set on purpose: the output must show 450.
    s.snr = 0x10000 + 450;
    s.phase = 1234.5;
    s.doppler = -12.25;
    // Too large for 8 bits, so it comes out as 260 - 256 = 4.
    s.slipCount = 260;
    return s;
}

rec35_sub19_meas_data_t sig19(std::int32_t flags, double range = 21000000.0, std::int32_t trackingStatus = 0)
{
    rec35_sub19_meas_data_t s{};
    s.measFlags = flags;
    s.range = range;
    s.trackingStatus = trackingStatus;
    return s;
}

// The caller names Sat, while Sig follows from the vector. The signals are stored in the Arrays
// object, so copies of the returned satellite share them.
template <class Sat, class Sig>
Sat satellite(Arrays &a, const std::vector<Sig> &sigs, std::int32_t rt_sattype = 0)
{
    Sat s{};
    s.svId = 7;
    s.rt_sattype = rt_sattype;
    s.meas = a.of(sigs);
    return s;
}

struct Rec35Sub9Convert : ::testing::Test {
    Arrays a;
    k01_meas_data_t out{};
    k01_meas_sv_t sv{};

    bool signal(const rec35_sub9_meas_data_t &sig, std::int32_t sattype = 0, bool detail = false)
    {
        const auto sat = satellite<rec35_sub9_meas_t>(a, std::vector{sig}, sattype);
        // Cleared before the call, so a dropped signal can be told by measLen still being 0.
        out = k01_meas_data_t{};
        return convertSignal(sig, sat, out, detail);
    }
};

TEST_F(Rec35Sub9Convert, PlainValidSignal)
{
    // 0x1000 is the valid bit of subtype 9. Without the primary bit 0x400 the output lacks 0x04 in
    // measFlags, and 27 bytes is the length without a second flag byte.
    ASSERT_TRUE(signal(sig9(0x1000)));
    EXPECT_EQ(+out.measLen, 27);
    EXPECT_EQ(+out.measFlags, 0x03);
    EXPECT_EQ(+out.measFlags2, 0);
    EXPECT_EQ(+out.measFlags3, 0);
    EXPECT_EQ(+out.blockType, 1);
    EXPECT_EQ(+out.trackType, 4);
    EXPECT_EQ(+out.snr, 450);
    EXPECT_EQ(+out.range, 21000000.0);
    EXPECT_EQ(+out.phase, 1234.5);
    EXPECT_EQ(+out.doppler, -12.25f);
    EXPECT_EQ(+out.slipCount, 4);
}

TEST_F(Rec35Sub9Convert, LongRangeOfAPrimarySignalByTheSystem)
{
    // For system 0 this range sets 0x02 in measFlags2. That byte is announced by 0x80 in
    // measFlags, 0x07 | 0x80 = 0x87, and makes the signal 28 bytes long. Systems 1 and 4 do not
    // treat the same range as long.
    ASSERT_TRUE(signal(sig9(0x1400, 40000000.0), 0));
    EXPECT_EQ(+out.measFlags, 0x87);
    EXPECT_EQ(+out.measFlags2, 0x02);
    EXPECT_EQ(+out.measLen, 28);
    for (std::int32_t sys : {1, 4}) {
        ASSERT_TRUE(signal(sig9(0x1400, 40000000.0), sys));
        EXPECT_EQ(+out.measFlags, 0x07);
        EXPECT_EQ(+out.measLen, 27);
    }
}

TEST_F(Rec35Sub9Convert, DetailKeepsAPrimarySignalWithItsTrackingClass)
{
    EXPECT_FALSE(signal(sig9(0x400, 20000000.0, 13), 0, false));
    ASSERT_TRUE(signal(sig9(0x400, 20000000.0, 13), 0, true));
    EXPECT_EQ(+out.measFlags, 0x87);
    // 0x80 announces measFlags3 and the class starts at bit 2, so class 2 gives 0x80 | 2 << 2 =
    // 0x88. The third flag byte counts in the length even when it is 0.
    EXPECT_EQ(+out.measFlags2, 0x88);
    EXPECT_EQ(+out.measFlags3, 0);
    EXPECT_EQ(+out.measLen, 29);
    // Pairs of tracking status and class. Some statuses share a class, such as 10 and 11, and 14
    // gives class 0.
    const std::pair<std::int32_t, std::uint8_t> classes[] = {{10, 1}, {11, 1}, {13, 2}, {12, 3}, {22, 3},
                                                             {16, 4}, {20, 5}, {14, 0}};
    for (auto [ts, cls] : classes) {
        ASSERT_TRUE(signal(sig9(0x400, 20000000.0, ts), 0, true));
        EXPECT_EQ(+out.measFlags2, 0x80 | cls << 2) << ts;
    }
}

TEST_F(Rec35Sub9Convert, SignalWithoutValidOrPrimaryBitIsDropped)
{
    // This is 0xBFF: the bits below 0x1000 except the primary one. Detail rescues a signal that is
    // primary but not valid, not one that is neither.
    EXPECT_FALSE(signal(sig9(0x0FFF & ~0x400), 0, true));
    EXPECT_EQ(+out.measLen, 0); // nothing written
}

// The flag-bit tables of both measurement sub-records: which source bit goes
// where, with the detail option as given.
TEST(Rec35Convert, FlagBitTables)
{
    struct Case {
        std::uint32_t bit9, bit19; // the same meaning in both layouts
        bool detail;
        std::uint8_t m1, m2, m3, len;
    } cases[] = {
        {0, 0, false, 0x07, 0x00, 0x00, 27},          // primary and valid only
        {0x200, 0x100, false, 0x0F, 0x00, 0x00, 27},  // no-difference
        {0x10, 0x08, false, 0x27, 0x00, 0x00, 27},    // half-cycle 1
        {0x20, 0x10, false, 0x47, 0x00, 0x00, 27},    // half-cycle 2
        {0x80, 0x40, false, 0x87, 0x80, 0x04, 29},    // flags3 0x04
        {0x2000, 0x800, false, 0x87, 0x80, 0x08, 29},
        {0x4000, 0x1000, false, 0x87, 0x80, 0x10, 29},
        {0x8000, 0x2000, false, 0x87, 0x80, 0x20, 29},
        {0x10000, 0x4000, false, 0x87, 0x80, 0x40, 29},
        {0x01, 0x01, false, 0x07, 0x00, 0x00, 27},    // detail bits without detail
        {0x01, 0x01, true, 0x87, 0xA0, 0x00, 29},
        {0x02, 0x02, true, 0x87, 0xC0, 0x00, 29},
        {0x04, 0x04, true, 0x87, 0x80, 0x01, 29},
        {0x40, 0x20, true, 0x87, 0x80, 0x02, 29},
    };
    Arrays a;
    for (const Case &c : cases) {
        // Both layouts start from valid plus primary: 0x1000 | 0x400 for subtype 9, 0x400 | 0x200
        // for subtype 19. The range is short enough not to add 0x02 to measFlags2.
        const auto s9 = sig9(std::int32_t(0x1400 | c.bit9), 20000000.0);
        const auto sat9 = satellite<rec35_sub9_meas_t>(a, std::vector{s9});
        const auto s19 = sig19(std::int32_t(0x600 | c.bit19), 20000000.0);
        const auto sat19 = satellite<rec35_sub19_sv_t>(a, std::vector{s19});
        k01_meas_data_t o9{}, o19{};
        ASSERT_TRUE(convertSignal(s9, sat9, o9, c.detail));
        ASSERT_TRUE(convertSignal(s19, sat19, o19, c.detail));
        for (const k01_meas_data_t *o : {&o9, &o19}) {
            EXPECT_EQ(+o->measFlags, c.m1) << std::hex << c.bit9;
            EXPECT_EQ(+o->measFlags2, c.m2) << std::hex << c.bit9;
            EXPECT_EQ(+o->measFlags3, c.m3) << std::hex << c.bit9;
            EXPECT_EQ(+o->measLen, c.len) << std::hex << c.bit9;
        }
    }
    // Valid bits: 0x1000 for subtype 9, 0x400 for subtype 19.
    const auto s19 = sig19(0x400);
    const auto sat19 = satellite<rec35_sub19_sv_t>(a, std::vector{s19});
    k01_meas_data_t o{};
    ASSERT_TRUE(convertSignal(s19, sat19, o, false));
    EXPECT_EQ(+o.measFlags, 0x03);
    // In the subtype 19 layout 0x1000 is the source of 0x10 in measFlags3, not the valid bit, so
    // alone it does not keep a signal.
    EXPECT_FALSE(convertSignal(sig19(0x1000), sat19, o, false));
}

TEST_F(Rec35Sub9Convert, SatelliteFields)
{
    auto sat = satellite<rec35_sub9_meas_t>(a, std::vector{sig9(0x1000 | 0x100)}, 2);
    // Halves round away from zero: -10.5 gives -11, and 359.5 gives 360, which is not wrapped to
    // 0.
    sat.elevation = -10.5;
    sat.azimuth = 359.5;
    sat.fdmaChannel = -3;
    sat.receiverChannel = 40;
    sat.svFlags = 0x10 | 0x08 | 0x02 | 0x04;
    ASSERT_TRUE(convertSatellite(sat, sv, false));
    EXPECT_EQ(+sv.elevation, -11);
    EXPECT_EQ(+sv.azimuth, 360);
    // For system 2 this byte holds fdmaChannel in two's complement, 256 - 3 = 0xFD. For system 0,
    // below, it holds receiverChannel.
    EXPECT_EQ(+sv.fdmaChannel, 0xFD);
    EXPECT_EQ(+sv.svFlags, 0x02 | 0x04 | 0x08 | 0x10 | 0x20);
    EXPECT_EQ(+sv.svLen, 10);
    EXPECT_EQ(+sv.svFlags2, 0);
    EXPECT_EQ(+sv.numMeas, 1);

    sat.rt_sattype = 0;
    // A slip count other than 0 needs the longer form: svLen grows from 10 to 14 and 0x80 in
    // svFlags announces svFlags2.
    sat.geomSlipCount = 2;
    ASSERT_TRUE(convertSatellite(sat, sv, false));
    EXPECT_EQ(+sv.fdmaChannel, 40);
    EXPECT_EQ(+sv.svLen, 14);
    EXPECT_EQ(+sv.svFlags & 0x80, 0x80);
    EXPECT_EQ(+sv.svFlags2, 1);
    EXPECT_EQ(+sv.geomSlipCount, 2);
}

TEST_F(Rec35Sub9Convert, SatelliteKeepsSixSignalsAndNeedsAValidFirstOne)
{
    // Of eight signals one is skipped, which leaves seven usable ones, and the seventh is cut.
    std::vector<rec35_sub9_meas_data_t> sigs(8, sig9(0x1000));
    sigs[2].measFlags = 0; // not valid: skipped, the walk goes on
    auto sat = satellite<rec35_sub9_meas_t>(a, sigs);
    ASSERT_TRUE(convertSatellite(sat, sv, false));
    EXPECT_EQ(+sv.numMeas, 6);

    // The first signal decides for the whole satellite, which is dropped although six of the
    // others are still valid.
    sigs[0].measFlags = 0;
    sat = satellite<rec35_sub9_meas_t>(a, sigs);
    EXPECT_FALSE(convertSatellite(sat, sv, false));
    sat = satellite<rec35_sub9_meas_t>(a, std::vector<rec35_sub9_meas_data_t>{});
    EXPECT_FALSE(convertSatellite(sat, sv, false)); // no first signal to read
}

TEST_F(Rec35Sub9Convert, SecondarySignalFarFromTheFirstRange)
{
    // The distances from the first range are 100.5 and 99.0. The larger one alone sets 0x01, so
    // the limit lies between them.
    auto sat = satellite<rec35_sub9_meas_t>(a, std::vector{sig9(0x1400), sig9(0x1000, 21000100.5), sig9(0x1000, 21000099.0)});
    ASSERT_TRUE(convertSatellite(sat, sv, false));
    EXPECT_EQ(+sv.meas[1].measFlags2, 0x01);
    EXPECT_EQ(+sv.meas[1].measLen, 28);
    EXPECT_EQ(+sv.meas[2].measFlags2, 0x00);
}

TEST_F(Rec35Sub9Convert, EpochHeaderClockAndLength)
{
    rec35_sub9_t s{};
    // The time of -1 is read as an unsigned 32-bit number and becomes 4294967295.
    s.epoch = {2200, -1, 0, 3};
    s.clock.referenceSystem = 1;
    s.clock.clkOffset = 0.5;
    s.clock.system = a.of(std::vector<rec35_sub2_system_t>(10, rec35_sub2_system_t{4, 2.0}));
    auto good = satellite<rec35_sub9_meas_t>(a, std::vector{sig9(0x1000), sig9(0x1000)});
    // Satellite bit 0x20 turns up as 0x40 in epochFlags: 0x70 here, but 0x30 for the second epoch,
    // whose satellites lack it.
    good.svFlags = 0x20;
    const auto bad = satellite<rec35_sub9_meas_t>(a, std::vector{sig9(0)});
    s.sv = a.of(std::vector{good, bad, good});
    k01_meas_epoch_t ep{};
    k01_status st = 99;
    convertSub9Epoch(&s, &ep, false, &st);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(+ep.hdrLen, 18);
    EXPECT_EQ(+ep.weekNum, 2200);
    EXPECT_EQ(+ep.receiveTime, 4294967295.0);
    EXPECT_EQ(+ep.clkOffset, 0.5f);
    EXPECT_EQ(+ep.raimFault, 3);
    EXPECT_EQ(+ep.epochFlags, 0x70);
    EXPECT_EQ(+ep.clock.count, 8);
    EXPECT_EQ(+ep.clock.blockLen, 75);
    EXPECT_EQ(+ep.numSvs, 2);
    EXPECT_EQ(k01_meas_dat_length(ep), 18 + 75 + 4 + 2 * (10 + 2 * 27));

    // The epoch structure is used again with its old contents, so count and flags must be
    // replaced, not added to.
    s.sv = a.of(std::vector<rec35_sub9_meas_t>(130, satellite<rec35_sub9_meas_t>(a, std::vector{sig9(0x1000)})));
    convertSub9Epoch(&s, &ep, false, &st);
    EXPECT_EQ(+ep.numSvs, 116);
    EXPECT_EQ(+ep.epochFlags, 0x30);
}

TEST(Rec35Convert, Sub19EpochReadsItsOwnFieldOrder)
{
    Arrays a;
    rec35_sub19_t s{};
    s.receiveTime = 1000;
    s.weekNum = 2048;
    s.raimFault = 1;
    s.referenceSystem = 2;
    s.clkOffset = -0.25;
    auto sat = satellite<rec35_sub19_sv_t>(a, std::vector{sig19(0x400 | 0x80)});
    // A count other than 0 makes the satellite entry 14 bytes long, as geomSlipCount does for
    // subtype 9.
    sat.ionoSlipCount = 1;
    s.sv = a.of(std::vector{sat});
    k01_meas_epoch_t ep{};
    k01_status st = 1;
    convertSub19Epoch(&s, &ep, false, &st);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(+ep.weekNum, 2048);
    EXPECT_EQ(+ep.receiveTime, 1000.0);
    EXPECT_EQ(+ep.clkOffset, -0.25f);
    EXPECT_EQ(+ep.clock.referenceSystem, 2);
    EXPECT_EQ(+ep.clock.blockLen, 3);
    ASSERT_EQ(ep.numSvs, 1);
    EXPECT_EQ(+ep.sv[0].svFlags, 0x02 | 0x80); // satellite slip bit 0x80 of subtype 19
    EXPECT_EQ(+ep.sv[0].svLen, 14);
}

} // namespace
