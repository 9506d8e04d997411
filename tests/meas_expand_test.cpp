// Expansion of K01 measurement epochs (type 27): decoding, range
// reconstruction, renumbering, Doppler derivation and the satellite filter.
#include <gtest/gtest.h>

#include <cmath>

#include "expand/k0x_decoders.h"
#include "expand/meas_expand.h"
#include "expand/satellite_systems.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/k0x_fixture.h"

namespace {

using k0xgen::MeasEpoch;
using k0xgen::MeasSignal;
using k0xgen::MeasSv;

// Builds type-27 epochs from a plain description, turns them into record bytes, runs them through
// the decoder and checks the structure the reader then holds. One reader lives through each test,
// so its options and the previous epoch carry over from one expand call to the next; the Doppler
// tests depend on that order of calls. Later tests check the satellite system tables by
// themselves, read records from a stream file, and compare the K01 form of an epoch with its DAT
// form byte for byte.
struct MeasExpand : ::testing::Test {
    k01_reader_t *r = k01_reader_create();
    ~MeasExpand() override { k01_reader_destroy(r); }

    k01_meas_epoch_t &epoch() { return *k01_rec<k01_meas_epoch_t>(r->rec.rec27); }
    // This epoch lives in the reader's work area, apart from the delivered record. It holds the
    // satellites as they were before the filter, and the next epoch's phases are differenced
    // against it.
    k01_meas_epoch_t &prev() { return k01_meas_work(r)->prevEpoch; }
    k01_expand_t &options() { return *k01_reader_options(r); }
    std::uint16_t expand(const MeasEpoch &e) { return expand_bytes(k0xgen::rec27(e)); }
    // Calls the type-27 decoder directly, without file framing, so a test may pass altered, cut or
    // random bytes. The result is the length of the DAT form, or 0 when nothing is delivered.
    std::uint16_t expand_bytes(const datgen::Bytes &b) { return k01_k0x_rec27(r, k01_bytes(b), 27); }
    const k01_meas_data_t &signal(unsigned i, unsigned j) { return epoch().sv[i].meas[j]; }
};

// An epoch of one GPS satellite with one band-0 signal.
MeasEpoch one_signal(std::uint32_t time, double phase, std::uint8_t measFlags = 0, double doppler = 0.0,
                     std::uint8_t slip = 0, double clkOffset = 0.0)
{
    // Whatever is not set here keeps the generator's defaults, among them system 0, which later
    // tests rely on. The range of 21000000 m is a whole number of 2^-7 m steps, so it can be
    // compared exactly after decoding.
    MeasSignal s;
    s.range = 21000000.0;
    s.phase = phase;
    s.measFlags = measFlags;
    s.doppler = doppler;
    s.slipCount = slip;
    MeasEpoch e;
    e.receiveTime = time;
    e.clkOffset = clkOffset;
    e.svs = {MeasSv{.svId = 7, .signals = {s}}};
    return e;
}

TEST_F(MeasExpand, ReaderStartsWithTheDefaultOptions)
{
    const k01_expand_t &o = options();
    const std::uint8_t got[8] = {o.dopplerControl, o.sys5ToSys7, o.sys7ToSys10, o.keepAllSatellites,
                                 o.convertRec35Sub2, o.convertRec35Sub9, o.convertRec35Sub19, o.rec35MeasFlagsDetail};
    // Control 3 keeps a Doppler value the record carries and derives one only where it is missing.
    // Both renumbering options start at 1, so a system 5 satellite comes out as system 10 unless a
    // test turns them off.
    const std::uint8_t want[8] = {3, 1, 1, 0, 1, 1, 1, 0};
    EXPECT_EQ(0, std::memcmp(got, want, 8));
}

TEST_F(MeasExpand, DecodesEveryOptionalBlockAndComputesTheDatLength)
{
    // The flag bytes form a chain: bit 7 of measFlags announces measFlags2, bit 7 of that
    // announces measFlags3, and bit 7 of that announces the extension. These are 1 + 1 + 2 = 4
    // bytes on top of the 27, hence measLen 31. The carried Doppler adds nothing, as the DAT form
    // has room for it in each signal.
    MeasSignal s0{.blockType = 0, .trackType = 1, .snr = 451, .range = 22000000.5, .phase = -123456.25,
                  .doppler = -1234.5, .slipCount = 9, .measFlags = 0x84, .measFlags2 = 0x80, .measFlags3 = 0x80,
                  .extension = {0x81, 0x02}};
    MeasSignal s1{.blockType = 1, .trackType = 2, .range = -3.25, .phase = 777.5, .measFlags = 0x00};
    // Flags 0x32 announce the clock drift (4 bytes), the RAIM byte and the clock block. Drift and
    // RAIM byte count towards hdrLen, 17 + 4 + 1 = 22, while the clock block carries its own
    // length of 21. In the satellite, bit 7 of svFlags brings svFlags2, whose bit 0 brings the
    // three slip bytes.
    MeasEpoch e{.weekNum = 2345, .receiveTime = 345600000, .clkOffset = -0.25, .epochFlags = 0x32,
                .clkDrift = 0.5, .raimFault = 6, .referenceSystem = 3,
                .clock = {{.clockType = 2, .width = 4, .value = -1.0}, {.clockType = 5, .width = 0, .value = 0.0}},
                .svs = {MeasSv{.svId = 17, .sattype = 3, .antennaNumber = 2, .fdmaChannel = 0, .elevation = -3,
                               .azimuth = 358, .svFlags = 0x81, .svFlags2 = 0x81, .slip = {4, 5, 6},
                               .signals = {s0, s1}}}};
    // hdrLen 17 + 4 + 1, clock block 3 + 2 * 9, svLen 10 + 1 + 3, measLen 27 + 4 and 27, record header 4.
    const unsigned want_len = 22 + 21 + 14 + 31 + 27 + 4;
    // The sum is 119. The returned length counts the four bytes of the DAT record header as well
    // as the epoch itself.
    EXPECT_EQ(expand(e), want_len);
    const std::uint8_t want_header[4] = {0x74, std::uint8_t(want_len), 0, 27};
    EXPECT_EQ(0, std::memcmp(k01_reader_header(r), want_header, 4));

    const k01_meas_epoch_t &ep = epoch();
    // The unary plus makes a promoted copy of the field, so the test macro binds no reference into
    // the structure and prints byte fields as numbers instead of characters.
    EXPECT_EQ(+ep.hdrLen, 22);
    EXPECT_EQ(+ep.weekNum, 2345);
    EXPECT_EQ(+ep.receiveTime, 345600000.0);
    EXPECT_EQ(+ep.clkOffset, -0.25f);
    EXPECT_EQ(+ep.numSvs, 1);
    EXPECT_EQ(+ep.epochFlags, 0x32);
    EXPECT_EQ(+ep.clkDrift, 0.5f);
    EXPECT_EQ(+ep.raimFault, 6);
    EXPECT_EQ(+ep.clock.blockLen, 21);
    EXPECT_EQ(+ep.clock.referenceSystem, 3);
    EXPECT_EQ(+ep.clock.count, 2);
    EXPECT_EQ(+ep.clock.rt_clktype[0], 2);
    EXPECT_EQ(+ep.clock.rt_clktype[1], 5);
    EXPECT_EQ(+ep.clock.systemClockOffset[0], -1.0);
    EXPECT_EQ(+ep.clock.systemClockOffset[1], 0.0);

    const k01_meas_sv_t &sv = ep.sv[0];
    EXPECT_EQ(+sv.svLen, 14);
    EXPECT_EQ(+sv.svId, 17);
    EXPECT_EQ(+sv.rt_sattype, 3);
    EXPECT_EQ(+sv.antennaNumber, 2);
    EXPECT_EQ(+sv.numMeas, 2);
    EXPECT_EQ(+sv.elevation, -3);
    EXPECT_EQ(+sv.azimuth, 358);
    EXPECT_EQ(+sv.svFlags, 0x81);
    EXPECT_EQ(+sv.svFlags2, 0x01); // bit 7 cleared
    EXPECT_EQ(+sv.geomSlipCount, 4);
    EXPECT_EQ(+sv.ionoSlipCount, 5);
    EXPECT_EQ(+sv.spare, 6);

    const k01_meas_data_t &m0 = sv.meas[0];
    EXPECT_EQ(+m0.measLen, 31);
    EXPECT_EQ(+m0.blockType, 0);
    EXPECT_EQ(+m0.trackType, 1);
    EXPECT_EQ(+m0.snr, 451);
    EXPECT_EQ(+m0.range, 22000000.5);
    EXPECT_EQ(+m0.phase, -123456.25);
    EXPECT_EQ(+m0.doppler, -1234.5f); // carried by the record, kept under dopplerControl 3
    EXPECT_EQ(+m0.slipCount, 9);
    EXPECT_EQ(+m0.measFlags, 0x84);
    EXPECT_EQ(+m0.measFlags2, 0x80);
    EXPECT_EQ(+m0.measFlags3, 0x80);
    const k01_meas_data_t &m1 = sv.meas[1];
    EXPECT_EQ(+m1.measLen, 27);
    EXPECT_EQ(+m1.range, 22000000.5 - 3.25);
    EXPECT_EQ(+m1.phase, 777.5);
    // This signal has no second flag byte in the record, so the decoder has to give a definite 0
    // here.
    EXPECT_EQ(+m1.measFlags2, 0);
    // First epoch: nothing to derive from, so the signal without a Doppler
    // value gets 0 with bit 2 clear.
    EXPECT_EQ(+m1.doppler, 0.0f);
}

TEST_F(MeasExpand, FirstSignalRangeScaleDependsOnTheSystem)
{
    // The record is built with the GPS scale 2^-7; the system byte is then
    // changed, so the same raw integer is read with the other system's scale.
    struct Case { std::uint8_t sattype; double scale; };
    // A range of 21000000 m is the raw integer 2688000000 at 2^-7. Systems 1 and 4 read it at
    // 2^-6, giving 42000000 m, and system 8 at 2^-10, giving 2625000 m.
    const Case cases[] = {{0, 1.0}, {3, 1.0}, {1, 2.0}, {4, 2.0}, {8, 1.0 / 8.0}};
    for (const Case &c : cases) {
        options().sys5ToSys7 = 0;
        datgen::Bytes b = k0xgen::rec27(one_signal(1000, 0.0));
        // The offset holds only while the epoch header has its shortest form of 12 bytes:
        // one_signal sets no epoch flags, and an optional header field would push the satellite
        // block back. The assertion below guards the position.
        const std::size_t sattype_at = 4 + 12 + 2; // record header, epoch header, block length and svId
        ASSERT_EQ(b[sattype_at], 0);
        // The trailing bytes stay as built for the old system byte; the decoder called directly
        // still delivers the record.
        b[sattype_at] = c.sattype;
        ASSERT_GT(expand_bytes(b), 0);
        EXPECT_EQ(+signal(0, 0).range, 21000000.0 * c.scale) << int(c.sattype);
    }
}

TEST_F(MeasExpand, LaterSignalRangesAreDifferencesToTheFirst)
{
    struct Case {
        const char *what;
        std::uint8_t measFlags, measFlags2;
        double diff;
        double want;
        std::uint8_t measLen;
    };
    const double r0 = 20000000.0;
    // Differences count in steps of 2^-8 m. Sixteen bits reach from -128 m to just under +128 m,
    // so -30000.25 m, which is -7680064 steps, needs the 24-bit form. Bit 0 of measFlags2 selects
    // that form and bit 1 adds 2^25 - 1 m; both need bit 7 of measFlags, or the second flag byte
    // is not in the record.
    const Case cases[] = {
        {"16-bit difference", 0x00, 0x00, -5.5, r0 - 5.5, 27},
        {"24-bit difference, third byte 0x01 over 0x00 0x00", 0x80, 0x01, 256.0, r0 + 256.0, 28},
        {"24-bit negative difference", 0x80, 0x01, -30000.25, r0 - 30000.25, 28},
        {"2^25 - 1 added", 0x80, 0x02, 1.5, r0 + 1.5 + 33554431.0, 28},
    };
    for (const Case &c : cases) {
        MeasSignal s0{.range = r0};
        MeasSignal s1{.blockType = 1, .range = c.diff, .measFlags = c.measFlags, .measFlags2 = c.measFlags2};
        MeasEpoch e{.receiveTime = 1000, .svs = {MeasSv{.svId = 3, .signals = {s0, s1}}}};
        ASSERT_GT(expand(e), 0) << c.what;
        EXPECT_EQ(+signal(0, 1).range, c.want) << c.what;
        // The third difference byte is not counted: the length grows from 27 to 28 only through
        // measFlags2, because the DAT form stores the finished range.
        EXPECT_EQ(+signal(0, 1).measLen, c.measLen) << c.what;
    }
}

TEST_F(MeasExpand, GpsSatellite1Band2Type7DifferenceIsCorrectedWithoutClockBlock)
{
    struct Case { std::uint8_t epochFlags; std::uint8_t svId; std::uint8_t trackType; double want; };
    const double r0 = 20000000.0;
    // The first case meets every condition and each later one breaks a single condition. The 256 m
    // added are the whole span of a 16-bit difference, 65536 steps of 2^-8 m, so -40 m becomes
    // +216 m.
    const Case cases[] = {
        {0x00, 1, 7, r0 + 216.0}, // -40 m is below -30 m: 256 m added
        {0x20, 1, 7, r0 - 40.0},  // epoch with a clock block: as stored
        {0x00, 2, 7, r0 - 40.0},  // other satellite
        {0x00, 1, 8, r0 - 40.0},  // other tracking type
    };
    for (const Case &c : cases) {
        MeasSignal s0{.range = r0};
        MeasSignal s1{.blockType = 2, .trackType = c.trackType, .range = -40.0};
        MeasEpoch e{.receiveTime = 1000, .epochFlags = c.epochFlags,
                    .svs = {MeasSv{.svId = c.svId, .sattype = 0, .signals = {s0, s1}}}};
        ASSERT_GT(expand(e), 0);
        EXPECT_EQ(+signal(0, 1).range, c.want) << int(c.epochFlags) << " sv " << int(c.svId);
    }
}

TEST_F(MeasExpand, FirstBeidouNumberingIsRenumberedAndGetsTheHalfCycle)
{
    struct Case {
        std::uint8_t sys5ToSys7, sys7ToSys10, svId, measFlags;
        std::uint8_t want_sys, want_id, want_flags;
        double want_phase_change;
    };
    // The two options work in sequence: system 5 becomes 7 and gets its new number, then 7 becomes
    // 10. With the first option off, the second finds no system 7 and changes nothing. The half
    // cycle belongs to the step to system 10 and goes by bit 0x40: clear means add 0.5 and set the
    // bit, set means subtract 0.5 and clear it.
    const Case cases[] = {
        {1, 1, 3, 0x00, 10, 1, 0x40, +0.5},
        {1, 1, 3, 0x40, 10, 1, 0x00, -0.5},
        {1, 0, 3, 0x00, 7, 1, 0x00, 0.0},
        {0, 1, 3, 0x00, 5, 3, 0x00, 0.0},
        {1, 1, 12, 0x00, 10, 0, 0x00, 0.0}, // no image: number 0, no adjustment
        {1, 1, 9, 0x00, 10, 9, 0x00, 0.0},  // satellites above 5 are not adjusted
    };
    for (const Case &c : cases) {
        options().sys5ToSys7 = c.sys5ToSys7;
        options().sys7ToSys10 = c.sys7ToSys10;
        MeasSignal adjusted{.blockType = 6, .trackType = 26, .range = 25000000.0, .phase = 1000.0,
                            .measFlags = c.measFlags};
        // Same band and satellite but tracking type 25: its phase and flags must come through
        // unchanged, which shows that the half cycle is tied to type 26.
        MeasSignal other{.blockType = 6, .trackType = 25, .phase = 2000.0, .measFlags = c.measFlags};
        MeasEpoch e{.receiveTime = 1000, .svs = {MeasSv{.svId = c.svId, .sattype = 5, .signals = {adjusted, other}}}};
        ASSERT_GT(expand(e), 0);
        const k01_meas_sv_t &sv = epoch().sv[0];
        SCOPED_TRACE(testing::Message() << "svId " << int(c.svId) << " options " << int(c.sys5ToSys7)
                                        << int(c.sys7ToSys10) << " flags " << int(c.measFlags));
        EXPECT_EQ(+sv.rt_sattype, c.want_sys);
        EXPECT_EQ(+sv.svId, c.want_id);
        EXPECT_EQ(+sv.meas[0].phase, 1000.0 + c.want_phase_change);
        EXPECT_EQ(+sv.meas[0].measFlags, c.want_flags);
        EXPECT_EQ(+sv.meas[1].phase, 2000.0);
        EXPECT_EQ(+sv.meas[1].measFlags, c.measFlags);
    }
}

TEST_F(MeasExpand, TrackingClassFilterKeepsTheFullEpochForMatching)
{
    // Tracking class in bits 2 to 4 of the first signal's measFlags2.
    auto sv_with_class = [](std::uint8_t id, unsigned cls) {
        // Bit 7 of measFlags must be set here, or the byte that holds the tracking class would not
        // be part of the record.
        return MeasSv{.svId = id, .signals = {MeasSignal{.range = 2.0e7, .measFlags = 0x80,
                                                         .measFlags2 = std::uint8_t(cls << 2)}}};
    };
    MeasEpoch only_class2{.receiveTime = 1000, .svs = {sv_with_class(4, 2)}};
    // The filter leaves no satellite, so nothing is delivered, yet the satellite is still
    // remembered for the next epoch.
    EXPECT_EQ(expand(only_class2), 0);
    EXPECT_EQ(+epoch().numSvs, 0);
    EXPECT_EQ(+prev().numSvs, 1);
    EXPECT_EQ(+prev().sv[0].svId, 4);

    // Classes 2 and 6 are removed; classes 0, 4 and 5 stay, as does the satellite without signals,
    // which has no class to judge.
    MeasEpoch mixed{.receiveTime = 2000,
                    .svs = {sv_with_class(1, 0), sv_with_class(2, 2), sv_with_class(3, 4), sv_with_class(4, 6),
                            sv_with_class(5, 5), MeasSv{.svId = 6}}};
    // That is 145 bytes: epoch header and record header, four satellites of 10 bytes, and three
    // signals of 28, since satellite 6 has none. The length must be that of the filtered epoch.
    EXPECT_EQ(expand(mixed), 17 + 4 + 4 * 10 + 3 * 28);
    ASSERT_EQ(+epoch().numSvs, 4);
    const std::uint8_t kept[] = {1, 3, 5, 6};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(+epoch().sv[i].svId, kept[i]);
    // Satellites 1, 3, 5 and 6 move up into places 0 to 3. Place 4 held satellite 5 before, and a
    // copy left there would make the structure depend on what was removed.
    EXPECT_EQ(+epoch().sv[4].svId, 0); // vacated places are cleared
    EXPECT_EQ(+prev().numSvs, 6);

    // The options are read anew for each record, so the same bytes now give all six satellites.
    options().keepAllSatellites = 1;
    EXPECT_GT(expand(mixed), 0);
    EXPECT_EQ(+epoch().numSvs, 6);
}

TEST_F(MeasExpand, EpochWithoutSatellitesIsNotDeliveredAndNeedsNoValidOption)
{
    // With a satellite in the epoch this value would end the process.
    options().dopplerControl = 9; // never looked at without satellites
    EXPECT_EQ(expand(MeasEpoch{.receiveTime = 5000}), 0);
    // The header is written although the call returns 0. Its length byte is the bare epoch, 17 + 4
    // = 21.
    const std::uint8_t want_header[4] = {0x74, 21, 0, 27};
    EXPECT_EQ(0, std::memcmp(k01_reader_header(r), want_header, 4));
    // An empty epoch does replace the previous one, so the epoch after it finds no satellite to
    // difference against.
    EXPECT_EQ(+prev().receiveTime, 5000.0);
}

TEST_F(MeasExpand, CountsBeyondTheStructureDeliverNothingAndKeepThePreviousEpoch)
{
    ASSERT_GT(expand(one_signal(1000, 10.0)), 0);

    MeasEpoch too_many_svs = one_signal(2000, 20.0);
    // Only the count in the record is changed; one satellite still follows. The count alone must
    // be enough to refuse the record, before anything is stored past the array.
    too_many_svs.numSvs = 117;
    EXPECT_EQ(expand(too_many_svs), 0);
    EXPECT_EQ(+epoch().numSvs, 0);

    MeasEpoch too_many_signals = one_signal(3000, 30.0);
    // The bad satellite goes in front of a good one, so decoding must stop at the signal count and
    // not go on to the next satellite.
    too_many_signals.svs.insert(too_many_signals.svs.begin(), MeasSv{.svId = 9, .numMeas = 7});
    EXPECT_EQ(expand(too_many_signals), 0);
    EXPECT_EQ(+epoch().numSvs, 0);
    // The refused counts do not stay in the structure, so code that loops over them remains inside
    // the arrays.
    EXPECT_EQ(+epoch().sv[0].numMeas, 0);

    // Unlike an empty epoch, a refused one leaves the previous epoch alone, and the next good
    // record is differenced against time 1000 and phase 10.
    EXPECT_EQ(+prev().receiveTime, 1000.0);
    EXPECT_EQ(+prev().sv[0].meas[0].phase, 10.0);
}

TEST_F(MeasExpand, InvalidDopplerControlEndsTheProcess)
{
    // Each expansion runs in a child process of the death test, so the loop and the reader go on
    // after the exit. The newline at the end of the expected text makes the whole number count:
    // without it, 4 would also match the start of 40.
    for (std::uint8_t value : {0, 4, 255}) {
        options().dopplerControl = value;
        const datgen::Bytes b = k0xgen::rec27(one_signal(1000, 0.0));
        // The line goes to standard error, where the death test sees it.
        EXPECT_EXIT(k01_k0x_rec27(r, k01_bytes(b), 27), testing::ExitedWithCode(2),
            "The dopplerControl in k01_expand_t is set to an invalid value " + std::to_string(value) + "\n");
    }
}

// Random bytes of fewer than `lengths` as a type-27 record, its satellite
// count (byte 14) below `svs`.
datgen::Bytes random_record(datgen::Rng &rng, std::uint32_t lengths, std::uint32_t svs)
{
    datgen::Bytes junk(rng.below(lengths));
    for (auto &b : junk)
        b = rng.byte();
    // A free random byte would be above the largest satellite count in more than half of the
    // records, which would then be refused early and hardly test the satellite loop.
    if (junk.size() > 15)
        junk[14] = std::uint8_t(rng.below(svs));
    return junk;
}

TEST_F(MeasExpand, RecordsShorterThanTheirCountsDecodeZeros)
{
    MeasEpoch e = one_signal(1000, 5.0);
    e.svs.push_back(e.svs[0]);
    e.svs[1].svId = 8;
    const datgen::Bytes full = k0xgen::rec27(e);
    // Each cut is copied into a vector of exactly that size, so a memory checker can see a read
    // past its end.
    for (std::size_t cut = 0; cut < full.size(); cut += 7) {
        const datgen::Bytes part(full.begin(), full.begin() + std::ptrdiff_t(cut));
        expand_bytes(part); // must stay inside `part`
    }
    // The epoch header still announces two satellites, but the bytes stop inside the first signal.
    // The record is delivered all the same: the phase, 5.0 in the full record, and the second
    // satellite's number read as zeros.
    const datgen::Bytes part(full.begin(), full.begin() + 4 + 12 + 8 + 9); // up to the first range
    EXPECT_GT(expand_bytes(part), 0);
    EXPECT_EQ(+epoch().sv[1].svId, 0);
    EXPECT_EQ(+epoch().sv[0].meas[0].phase, 0.0);

    datgen::Rng rng(27);
    for (int i = 0; i < 300; ++i) {
        expand_bytes(random_record(rng, 600, 120)); // numSvs within the structure most of the time
        const k01_meas_epoch_t &ep = epoch();
        ASSERT_LE(+ep.numSvs, K01_MEAS_MAX_SVS);
        for (unsigned s = 0; s < ep.numSvs; ++s)
            ASSERT_LE(+ep.sv[s].numMeas, K01_MEAS_MAX_SIGNALS);
    }
}

// Fields wholly inside the record and fields that reach past its end are
// read along different paths; bytes past the end count as zeros, so a record
// and the same record followed by zeros must decode to the same epoch, byte
// for byte, wherever the end falls within a field.
TEST_F(MeasExpand, ARecordDecodesAsTheSameRecordFollowedByZeros)
{
    MeasEpoch e = one_signal(1000, -12345.678, K01_MEAS_DOPPLER_VALID | K01_MEAS_HAS_FLAGS2, -1234.5, 3, 0.25);
    e.epochFlags = K01_EPOCH_HAS_CLK_DRIFT | K01_EPOCH_HAS_RAIM_FAULT | K01_EPOCH_HAS_CLOCK_BLOCK;
    e.clkDrift = -0.125;
    e.clock = {{2, 3, -0.5}, {5, 7, -1.0e-3}};
    // This reference must not be used after the push_back below, as a growing vector may move the
    // satellites it refers to.
    MeasSignal &s = e.svs[0].signals[0];
    s.measFlags2 = K01_MEAS_EXTENDED;
    s.measFlags3 = K01_MEAS_EXTENDED;
    s.extension = {0x81, 0x05};
    // The copy is taken before the satellite flags are set, so the first satellite keeps the short
    // block and only the second has a second flag byte and slip counts. Cuts therefore fall in
    // both layouts.
    e.svs.push_back(e.svs[0]);
    e.svs[1].svId = 9;
    e.svs[1].svFlags = K01_SV_HAS_FLAGS2;
    e.svs[1].svFlags2 = K01_SV2_HAS_SLIP_COUNTS;
    e.svs[1].signals.push_back(e.svs[1].signals[0]);
    e.svs[1].signals[1].range = -11.5;
    std::vector<datgen::Bytes> records;
    const datgen::Bytes full = k0xgen::rec27(e);
    // The bounds are inclusive, so the list runs from the empty record to the complete one and
    // ends once at every byte between.
    for (std::size_t cut = 0; cut <= full.size(); ++cut)
        records.emplace_back(full.begin(), full.begin() + std::ptrdiff_t(cut));
    datgen::Rng rng(2727);
    for (int i = 0; i < 500; ++i)
        records.push_back(random_record(rng, 400, 12));

    // Both structures start zeroed and go through the same series of records, so bytes the decoder
    // never writes cannot make the comparison fail.
    auto bare = std::make_unique<k01_meas_epoch_t>();
    auto padded = std::make_unique<k01_meas_epoch_t>();
    for (const datgen::Bytes &rec : records) {
        datgen::Bytes longer = rec;
        // The new bytes are zeros. With 16 of them, a field of up to 16 bytes that crosses the end
        // of the short record lies wholly inside the long one and takes the other reading path.
        longer.resize(rec.size() + 16);
        // This calls the parser alone, so neither the filter, the renumbering nor the Doppler step
        // can hide a difference in decoding.
        const bool bare_complete = parseRec27(k01_bytes(rec), options(), *bare);
        const bool padded_complete = parseRec27(k01_bytes(longer), options(), *padded);
        ASSERT_EQ(bare_complete, padded_complete) << rec.size() << " bytes";
        ASSERT_EQ(std::memcmp(bare.get(), padded.get(), sizeof *bare), 0) << rec.size() << " bytes";
    }
}

// Doppler derivation over a series of epochs of one signal.
struct Step {
    std::uint32_t time;
    double phase;
    std::uint8_t measFlags = 0; // bit 2: the record carries `carried`
    float carried = 0.0f;
    std::uint8_t slip = 0;
    double clkOffset = 0.0;
};
// The expected value and valid bit are those after the last step; the steps before it only build
// up the previous epoch and the stored Doppler values.
struct DopplerCase {
    const char *what;
    std::uint8_t dopplerControl;
    std::vector<Step> steps;
    float want;
    bool want_valid;
};

TEST_F(MeasExpand, DopplerDerivation)
{
    // A derived value is phase change over time change. A clock offset change of 0.9 ms counts as
    // one whole millisecond: 1575420 cycles are put back into the phase and the time becomes 999
    // ms, so 1498.5 / 0.999 s = 1500. In the small-change case only the time is corrected, 999 /
    // 0.999 s = 1000. For a slip, the stored values 1000 and 1200 give 2 * 1200 - 1000 = 1400.
    // Where the corrected time is 0, nothing is derived and the carried value stays.
    const DopplerCase cases[] = {
        {"first epoch, control 3: a carried value is kept", 3, {{1000, 0.0, 0x04, 12.5f}}, 12.5f, true},
        {"first epoch, control 3: no value gives 0", 3, {{1000, 0.0}}, 0.0f, false},
        {"control 2: 1500 cycles over 1000 ms, whatever the record carried", 2,
         {{1000, 0.0}, {2000, 1500.0, 0x04, 77.0f}}, 1500.0f, true},
        {"control 3: a carried value is kept", 3, {{1000, 0.0}, {2000, 1500.0, 0x04, 77.0f}}, 77.0f, true},
        {"control 1: nothing derived", 1, {{1000, 0.0}, {2000, 1500.0}}, 0.0f, false},
        {"clock jump of 0.9 ms: one millisecond of cycles and 999 ms", 2,
         {{1000, 0.0}, {2000, 1498.5 - 1575420.0, 0, 0.0f, 0, 0.9}}, 1500.0f, true},
        {"clock jump back", 2,
         {{1000, 0.0, 0, 0.0f, 0, 0.9}, {2000, 1501.5 + 1575420.0, 0, 0.0f, 0, 0.0}}, 1500.0f, true},
        {"small phase change across a clock jump is not corrected", 2,
         {{1000, 0.0}, {2000, 999.0, 0, 0.0f, 0, 0.9}}, 1000.0f, true},
        {"slip after two derived epochs: 2*d1 - d0", 2,
         {{1000, 0.0}, {2000, 1000.0}, {3000, 2200.0}, {4000, 9999.0, 0, 0.0f, 1}}, 1400.0f, true},
        {"slip after one derived epoch: d1", 2, {{1000, 0.0}, {2000, 1000.0}, {3000, 9999.0, 0, 0.0f, 1}},
         1000.0f, true},
        {"slip with nothing carried forward", 2, {{1000, 0.0}, {2000, 9999.0, 0, 0.0f, 1}}, 0.0f, false},
        {"phase marked as not to be differenced acts as a slip", 2,
         {{1000, 0.0}, {2000, 1000.0}, {3000, 9999.0, 0x08}}, 1000.0f, true},
        {"control 3: the store is written only where derived", 3,
         {{1000, 0.0}, {2000, 1000.0}, {3000, 2200.0, 0x04, 5.0f}, {4000, 9999.0, 0, 0.0f, 1}}, 1000.0f, true},
        {"half cycle added since the previous epoch", 2, {{1000, 0.0}, {2000, 1500.5, 0x60}}, 1500.0f, true},
        {"same time twice: no derivation, no division by zero", 2, {{1000, 0.0}, {1000, 10.0, 0x04, 3.0f}}, 3.0f,
         true},
        {"time difference equal to the clock jump", 2,
         {{1000, 0.0}, {1001, 10.0, 0x04, 3.0f, 0, 0.9}}, 3.0f, true},
    };
    for (const DopplerCase &c : cases) {
        // A new reader forgets the previous epoch and the stored Doppler values, so no case sees
        // the one before it. The options go with the old reader and must be set again; the fixture
        // destroys whichever reader is last.
        k01_reader_destroy(r);
        r = k01_reader_create();
        options().dopplerControl = c.dopplerControl;
        for (const Step &s : c.steps)
            ASSERT_GT(expand(one_signal(s.time, s.phase, s.measFlags, s.carried, s.slip, s.clkOffset)), 0) << c.what;
        const k01_meas_data_t &m = signal(0, 0);
        EXPECT_TRUE(std::isfinite(m.doppler)) << c.what;
        EXPECT_FLOAT_EQ(+m.doppler, c.want) << c.what;
        EXPECT_EQ((m.measFlags & K01_MEAS_DOPPLER_VALID) != 0, c.want_valid) << c.what;
    }
}

TEST_F(MeasExpand, DopplerMatchesSatellitesAndSignalsThatMoved)
{
    options().dopplerControl = 2;
    MeasSignal a{.blockType = 0, .range = 2.0e7, .phase = 0.0};
    MeasSignal b{.blockType = 1, .phase = 100.0};
    // Number 2 appears under two systems, so a match needs the system as well as the number.
    MeasEpoch e1{.receiveTime = 1000,
                 .svs = {MeasSv{.svId = 1, .signals = {a, b}}, MeasSv{.svId = 2, .signals = {a}},
                         MeasSv{.svId = 2, .sattype = 3, .signals = {a}}}};
    ASSERT_GT(expand(e1), 0);
    // Satellites in reverse order, signals swapped, a new satellite.
    a.phase = 500.0;
    // Over the 500 ms to the next epoch, band 0 goes from 0 to 500 cycles, which is 1000 Hz, and
    // band 1 from 100 to 400, which is 600 Hz. The two values differ so that signals matched by
    // position instead of band would show.
    b.phase = 400.0;
    MeasEpoch e2{.receiveTime = 1500,
                 .svs = {MeasSv{.svId = 2, .sattype = 3, .signals = {a}}, MeasSv{.svId = 2, .signals = {b, a}},
                         MeasSv{.svId = 1, .signals = {b, a}}, MeasSv{.svId = 30, .signals = {a}}}};
    ASSERT_GT(expand(e2), 0);
    EXPECT_FLOAT_EQ(+signal(0, 0).doppler, 1000.0f);
    EXPECT_FALSE(+signal(1, 0).measFlags & K01_MEAS_DOPPLER_VALID); // satellite 2 had no band-1 signal
    EXPECT_FLOAT_EQ(+signal(1, 1).doppler, 1000.0f);
    EXPECT_FLOAT_EQ(+signal(2, 0).doppler, 600.0f);
    EXPECT_FLOAT_EQ(+signal(2, 1).doppler, 1000.0f);
    EXPECT_FALSE(+signal(3, 0).measFlags & K01_MEAS_DOPPLER_VALID);
    EXPECT_EQ(+signal(3, 0).doppler, 0.0f);
}

TEST(SatelliteSystems, CarrierFrequencies)
{
    struct Case { std::uint8_t sys, band, channel; double hz; };
    // A frequency of 0 means that the system has no such band. For system 2 the channel is a
    // signed number kept in an unsigned byte: -7 is stored as 249 and must give 1598.0625 MHz. It
    // shifts bands 0 and 1 but not band 9.
    const Case cases[] = {
        {0, 0, 0, 1575.42e6}, {0, 1, 0, 1227.6e6}, {3, 2, 0, 1176.45e6}, {10, 3, 0, 1207.14e6},
        {3, 4, 0, 1191.795e6}, {3, 5, 0, 1278.75e6}, {10, 6, 0, 1561.098e6}, {10, 7, 0, 1268.52e6},
        {3, 8, 0, 1589.742e6}, {9, 10, 0, 9752e6}, {0, 9, 0, 0.0}, {0, 11, 0, 0.0}, {0, 255, 0, 0.0},
        {2, 0, 0, 1602e6}, {2, 0, std::uint8_t(-7), 1602e6 - 7 * 562.5e3}, {2, 1, 6, 1246e6 + 6 * 437.5e3},
        {2, 9, 3, 1202.025e6}, {2, 2, 0, 0.0},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(carrierFrequency(c.sys, c.band, c.channel), c.hz) << int(c.sys) << "/" << int(c.band);
        const double wl = carrierWavelength(c.sys, c.band, c.channel);
        EXPECT_TRUE(std::isfinite(wl));
        // An unknown band has wavelength 0 instead of the infinity that dividing by its zero
        // frequency would give.
        EXPECT_DOUBLE_EQ(wl, c.hz ? 299792458.0 / c.hz : 0.0);
    }
    EXPECT_DOUBLE_EQ(carrierWavelength(0, 0, 0), 0.19029367279836487);
}

TEST(SatelliteSystems, FirstBeidouNumberingMap)
{
    // The index is the old number and the entry the new one, for example 1 to 30 and 11 to 5. Zero
    // stands for no image, and no two of the numbers 1 to 11 share one.
    const std::uint8_t want[13] = {0, 30, 2, 1, 3, 6, 4, 7, 8, 9, 10, 5, 0};
    for (unsigned id = 0; id < 13; ++id)
        EXPECT_EQ(remapSys5Prn(std::uint8_t(id)), want[id]) << id;
    // A number far beyond the table must also give 0 and not read past it.
    EXPECT_EQ(remapSys5Prn(255), 0);
}

TEST(SatelliteSystems, HalfCycleOnAFlagWord)
{
    // The calls build on each other, as each leaves its bit for the next: set gives 9.5 and clears
    // it, clear gives 10.5 and sets it. Satellite 5 is the last one adjusted; 6 leaves phase and
    // word alone.
    std::uint32_t flags = 0x20;
    EXPECT_EQ(adjustHalfCycle(10.0, &flags, std::uint32_t(0x20), 5), 9.5);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(adjustHalfCycle(10.0, &flags, std::uint32_t(0x20), 5), 10.5);
    EXPECT_EQ(flags, 0x20u);
    EXPECT_EQ(adjustHalfCycle(10.0, &flags, std::uint32_t(0x20), 6), 10.0);
    EXPECT_EQ(flags, 0x20u);
}

} // namespace

namespace {

// A K00 stream file of measurement records, read through the whole library.
TEST(MeasExpandRead, StreamFileRecordsAreDeliveredAsTypes27And17)
{
    k0xgen::MeasEpoch e1 = k0xgen::realistic_epoch(12, 3, 1000);
    k0xgen::MeasEpoch e2 = k0xgen::realistic_epoch(12, 3, 2000);
    const datgen::Bytes r1 = k0xgen::rec27(e1), r2 = k0xgen::rec27(e2);
    // The type-17 record stands between the two epochs to show that another record type does not
    // disturb the state used for Doppler derivation.
    const datgen::Bytes r3 = k0xgen::rec17(1000, 0.0, {k0xgen::Rec17Entry{.sat = 4, .flagsA = 0x01}});
    auto as_record = [](const datgen::Bytes &full, bool long_length) {
        // Removes the record's own framing, a header of 4 bytes for a long length or 3 for a short
        // one and three bytes at the end, leaving the type and the bare content for the stream
        // file builder.
        return k0xgen::Record{full[2], datgen::Bytes(full.begin() + (long_length ? 4 : 3), full.end() - 3)};
    };
    const k0xgen::Record records[] = {as_record(r1, true), as_record(r3, false), as_record(r2, true)};
    K0xFile file(k0xgen::stream_file(records, false));

    k01_status st = 0;
    std::uint16_t type = 0;
    // This comes to 1201 bytes: an epoch header of 17 + 4, the record header, and 12 satellites of
    // 14 bytes with three 28-byte signals each.
    const std::uint16_t want27 = 21 + 4 + 12 * (14 + 3 * 28);
    EXPECT_EQ(file.read(st, type, K01_FILE_K00), want27);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(type, 27);
    EXPECT_EQ(file.read(st, type, K01_FILE_K00), 93);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(k01_reader_header(file.r)[3], 17);
    EXPECT_EQ(file.read(st, type, K01_FILE_K00), want27);
    EXPECT_EQ(type, 27);
    const auto *ep = static_cast<const k01_meas_epoch_t *>(k01_reader_record(file.r, 27, nullptr));
    EXPECT_EQ(+ep->receiveTime, 2000.0);
    EXPECT_EQ(+ep->numSvs, 12);
    // Second epoch: every signal without a carried value was derived.
    for (unsigned i = 0; i < ep->numSvs; ++i)
        for (unsigned j = 0; j < ep->sv[i].numMeas; ++j)
            EXPECT_TRUE(ep->sv[i].meas[j].measFlags & K01_MEAS_DOPPLER_VALID) << i << "/" << j;
}

} // namespace

namespace {

// The library promises that an epoch decodes alike from its K01 and its DAT
// form (Doppler values kept, nothing removed or renumbered).
TEST(MeasExpandEquivalence, K01AndDatFormsDecodeAlike)
{
    using namespace k0xgen;
    MeasEpoch with_blocks = realistic_epoch(5, 4, 7000);
    with_blocks.epochFlags = 0x32;
    with_blocks.raimFault = 3;
    with_blocks.referenceSystem = 2;
    with_blocks.clock = {{.clockType = 1, .width = 5, .value = 12.5}, {.clockType = 9, .width = 0}};
    // These changes give neighbouring satellites different block lengths, so a decoder that steps
    // by a fixed size would lose its place.
    with_blocks.svs[1].svFlags = 0x00;
    with_blocks.svs[2].svFlags2 = 0x00;
    with_blocks.svs[3].signals[1].measFlags = 0x86;
    with_blocks.svs[3].signals[1].measFlags2 = 0x83;
    with_blocks.svs[3].signals[1].measFlags3 = 0x11;
    // A difference of -20000.75 m lies outside the 16-bit reach of 128 m, so bit 0 of measFlags2
    // has to select the 24-bit form.
    with_blocks.svs[3].signals[2].range = -20000.75;
    with_blocks.svs[3].signals[2].measFlags2 = 0x01;
    MeasEpoch fine_scales = realistic_epoch(3, 2, 9000);
    fine_scales.svs[0].sattype = 1;
    fine_scales.svs[1].sattype = 4;
    fine_scales.svs[2].sattype = 8;
    fine_scales.svs[2].signals[0].range = 3000000.123;

    const MeasEpoch cases[] = {realistic_epoch(40, 3, 1000), with_blocks, fine_scales, MeasEpoch{.receiveTime = 5}};
    for (const MeasEpoch &e : cases) {
        k01_reader_t *k0x = k01_reader_create();
        // Control 1 derives nothing and the second option removes nothing; otherwise the K01 path
        // would change the epoch and the two structures could not be equal.
        k01_reader_options(k0x)->dopplerControl = 1;
        k01_reader_options(k0x)->keepAllSatellites = 1;
        const datgen::Bytes k01_form = rec27(e);
        const std::uint16_t k0x_len = k01_k0x_rec27(k0x, k01_bytes(k01_form), 27);

        const datgen::Bytes dat_form = dat27(e);
        std::FILE *f = std::tmpfile();
        std::fwrite(dat_form.data(), 1, dat_form.size(), f);
        // A stream that was just written must be repositioned before it is read, and the record
        // has to be read from its start.
        std::rewind(f);
        k01_reader_t *dat = k01_reader_create();
        k01_status st = 0;
        const std::uint16_t dat_len = k01_read_record(dat, K01_FILE_DAT, f, nullptr, &st);
        std::fclose(f);

        SCOPED_TRACE(testing::Message() << e.svs.size() << " satellites");
        EXPECT_EQ(st, K01_OK);
        EXPECT_EQ(dat_len, dat_form.size());
        // An epoch without satellites is the one difference in delivery: the K01 path returns 0,
        // the DAT path its length. Header and structure must still agree.
        EXPECT_EQ(k0x_len, e.svs.empty() ? 0 : dat_len);
        EXPECT_EQ(0, std::memcmp(k01_reader_header(k0x), k01_reader_header(dat), 4));
        // The whole structure is compared, unused satellite places included, so both decoders have
        // to leave the same bytes there.
        EXPECT_EQ(0, std::memcmp(k01_reader_record(k0x, 27, nullptr), k01_reader_record(dat, 27, nullptr),
                                 sizeof(k01_meas_epoch_t)));
        k01_reader_destroy(k0x);
        k01_reader_destroy(dat);
    }
}

// A DAT epoch read after a K0x epoch by the same reader decodes to the bytes
// a fresh reader gives it: the DAT decoder clears what the K0x expansion
// wrote, however many satellites that was.
TEST_F(MeasExpand, DatEpochAfterK0xEpochLeavesNothingOfIt)
{
    options().keepAllSatellites = 1;
    ASSERT_GT(expand(k0xgen::realistic_epoch(40, 3, 1000)), 0);
    const datgen::Bytes dat_form = k0xgen::dat27(k0xgen::realistic_epoch(3, 2, 2000));
    std::uint8_t want[sizeof(k01_meas_epoch_t)];
    // The order matters: the used reader comes first and fills the buffer, then the fresh one is
    // compared with it. Only the fresh reader is destroyed here, as the fixture owns the other.
    for (k01_reader_t *reader : {r, k01_reader_create()}) {
        std::FILE *f = std::tmpfile();
        std::fwrite(dat_form.data(), 1, dat_form.size(), f);
        std::rewind(f);
        k01_status st = 0;
        EXPECT_EQ(k01_read_record(reader, K01_FILE_DAT, f, nullptr, &st), dat_form.size());
        std::fclose(f);
        if (reader == r) {
            std::memcpy(want, k01_reader_record(r, 27, nullptr), sizeof want);
            continue;
        }
        EXPECT_EQ(0, std::memcmp(want, k01_reader_record(reader, 27, nullptr), sizeof want));
        k01_reader_destroy(reader);
    }
}

} // namespace
