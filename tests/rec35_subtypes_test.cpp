// Record 35 sub-records of the GNSS, inertial, sensor and housekeeping
// subtypes read end to end: written by the test writer into K04 files, read
// through k01_read_record, checked in their plain structures; and the
// position and measurement sub-records delivered as records of types 29 and
// 27, the same structures their classic twins give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "expand/satellite_systems.h"
#include "k01/rec35_diag.h"
#include "k01/rec35_gnss.h"
#include "k01/rec35_inertial.h"
#include "k01/rec35_sensors.h"
#include "rec35/subrecord_desc.h"
#include "k01/meas_epoch.h"
#include "k01/rec_types.h"
#include "tests/gen/rec35_subtypes_writer.h"
#include "tests/rec35_test_util.h"

using namespace rec35test;

namespace {

// What every sample of tests/gen/rec35_subtypes_writer.cpp must decode to,
// record by record (stage 0 is the key record).
template <class T>
const T &el(const rec35_array_t &a, std::int64_t i)
{
    // A fatal assertion needs a function that returns void, so this one only records the failure
    // and the element is still fetched. Callers that depend on a certain number of entries
    // therefore assert the count themselves before they index.
    EXPECT_LT(i, rec35_count(a));
    return rec35_at<T>(a, i);
}

// The elements are read as 32-bit integers and widened to match the literals in V. The helper has
// to fit the element type of the array: ints for 32-bit integers, reals for doubles, text for
// bytes. A wrong choice would step through the data at the wrong width.
std::vector<std::int64_t> ints(const rec35_array_t &a)
{
    std::vector<std::int64_t> v;
    for (std::int64_t i = 0; i < rec35_count(a); ++i)
        v.push_back(rec35_at<std::int32_t>(a, i));
    return v;
}

std::vector<double> reals(const rec35_array_t &a)
{
    std::vector<double> v;
    for (std::int64_t i = 0; i < rec35_count(a); ++i)
        v.push_back(rec35_at<double>(a, i));
    return v;
}

std::string text(const rec35_array_t &a)
{
    // The length comes from the count and not from a terminating zero, so embedded zeros would be
    // kept. With a count of 0 the data pointer is not touched.
    return rec35_count(a) ? std::string(static_cast<const char *>(a.d), std::size_t(a.count)) : std::string();
}

using V = std::vector<std::int64_t>;
using W = std::vector<double>;

void check2(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub2_t *>(p);
    // The unary plus hands the assertion a promoted value instead of a reference to the field, so
    // a one-byte integer is printed as a number when a comparison fails. The other checks use it
    // in the same way.
    EXPECT_EQ(+s.version, 5);
    EXPECT_EQ(+s.hdr.week, 2000);
    EXPECT_EQ(+s.hdr.time, stage ? 1100 : 1000);
    EXPECT_EQ(+s.clk.clkOffset, 1.0);
    EXPECT_EQ(+s.clk.clkDrift, 0.5);
    EXPECT_EQ(+el<rec35_sub2_system_t>(s.clk.system, 0).systemClockOffset, 0.5);
    const auto &p0 = el<rec35_sub2_position_t>(s.pos, 0);
    EXPECT_EQ(+p0.valid, 2);
    EXPECT_EQ(+p0.raimInfo, 3);
    EXPECT_EQ(+p0.latRef, 1.0);
    EXPECT_EQ(+p0.lonRef, 1.0);
    EXPECT_EQ(+p0.hgtRef, 1.0);
    EXPECT_EQ(+p0.latPos, stage ? 2.0 : 1.0); // 2^40 -> 1.0, linear
    // A field whose expectation does not mention the stage must read the same after the delta
    // record as after the key record. These lines therefore also check that unchanged values are
    // carried over.
    EXPECT_EQ(+p0.lonPos, 0.5);
    EXPECT_EQ(+p0.hgtPos, 100.0);
    EXPECT_EQ(+p0.poscov.sigmaE, 0.5);
    EXPECT_EQ(+p0.poscov.sigmaU, 0.25);
    EXPECT_EQ(+p0.latVel, 1.0);
    EXPECT_EQ(+p0.hgtVel, -0.5);
    EXPECT_EQ(+el<rec35_sub2_ENU_covariance_t>(p0.velcov, 0).sigmaNU, 1.0);
    EXPECT_EQ(+p0.hdop, stage ? 2.0 : 1.5); // 24 -> 1.5, then +8 by the previous value
    EXPECT_EQ(+p0.vdop, 2.0);
    EXPECT_EQ(+p0.rms, 1.0);
    EXPECT_EQ(+p0.unitStandardDeviation, 2.0);
    EXPECT_EQ(+p0.corrAge, 3.0);
    EXPECT_EQ(+p0.numSVsUsed, 8);
    // Fatal, because entries 0 and 1 are indexed right below.
    ASSERT_EQ(rec35_count(p0.svs), 2);
    EXPECT_EQ(+el<rec35_sub2_sv_t>(p0.svs, 0).svId, 5);
    EXPECT_EQ(+el<rec35_sub2_sv_t>(p0.svs, 0).rt_sattype, 10); // 7 relabelled
    EXPECT_EQ(+el<rec35_sub2_sv_t>(p0.svs, 1).flags, 3);
    const auto &a = el<rec35_sub2_attitude_t>(p0.att, 0);
    EXPECT_EQ(+a.attitudeRange, 1.0);
    EXPECT_EQ(+a.sigmaRange, 1.0);
    EXPECT_EQ(+a.sigmaPitchRoll, 1.0);
    EXPECT_EQ(+p0.fixDescription, 9);
    EXPECT_EQ(+s.geoid.GeoidSeparation, 10.0);
    EXPECT_EQ(+s.geoid.GeoidSource, 2);
    const auto &ins = el<rec35_sub2_ins_data_t>(s.insData, 0);
    EXPECT_EQ(+ins.velZ, 1.0);
    EXPECT_EQ(+ins.heading, 1.0);
    EXPECT_EQ(+ins.stdDevHeading, 1.0);
    EXPECT_EQ(+ins.gnssPosSource, 2);
    const auto &ins2 = el<rec35_sub2_ins_data2_t>(s.insData2, 0);
    EXPECT_EQ(+ins2.roll, 1.0);
    EXPECT_EQ(+ins2.velCovZZ, 1.0);
    EXPECT_EQ(+ins2.alignStatus, 4);
}

// Between the key and the delta record only the time and the latitude move. The remaining
// expectations hold for both stages.
void check16(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub16_t *>(p);
    EXPECT_EQ(+s.version, 1);
    EXPECT_EQ(+s.hdr.time, stage ? 1100 : 1000);
    EXPECT_EQ(+s.clk.clkOffset, 1.0);
    const auto &p0 = el<rec35_sub16_position_t>(s.pos, 0);
    EXPECT_EQ(+p0.fixType, 2);
    EXPECT_EQ(+p0.latPos, stage ? 2.0 : 1.0);
    EXPECT_EQ(+p0.lonPos, 1.0);
    EXPECT_EQ(+p0.hgtPos, 1.0);
    EXPECT_EQ(+p0.poscov.sigmaNU, 1.0);
    EXPECT_EQ(+p0.hgtVel, 1.0);
    EXPECT_EQ(+p0.hdop, 1.5);
    EXPECT_EQ(+p0.tdop, 0.5);
    EXPECT_EQ(+p0.corrAge, 1.0);
    EXPECT_EQ(+p0.numSVsUsed, 4);
    EXPECT_EQ(+el<rec35_sub16_sv_t>(p0.svs, 0).rt_sattype, 7); // no relabelling here
}

void check9(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub9_t *>(p);
    EXPECT_EQ(+s.version, 1);
    EXPECT_EQ(+s.epoch.weekNum, 2000);
    EXPECT_EQ(+s.epoch.receiveTime, stage ? 6000 : 5000);
    EXPECT_EQ(+s.clock.clkOffset, 1.0);
    EXPECT_EQ(+s.clock.clkDrift, 1.0);
    const auto &sv = el<rec35_sub9_meas_t>(s.sv, 0);
    EXPECT_EQ(+sv.svId, 3);
    EXPECT_EQ(+sv.rt_sattype, 10); // relabelled from 7
    EXPECT_EQ(+sv.receiverChannel, 5);
    EXPECT_EQ(+sv.azimuth, 90.0);
    EXPECT_EQ(+sv.elevation, 45.0);
    const auto &m = el<rec35_sub9_meas_data_t>(sv.meas, 0);
    EXPECT_EQ(+m.blockType, 6);
    EXPECT_EQ(+m.trackType, 26);
    EXPECT_EQ(+m.snr, 450);
    EXPECT_EQ(+m.range, stage ? 20000001.0 : 20000000.0);       // linear
    EXPECT_EQ(+m.smoothed_range, stage ? 20000001.0 : 20000000.0);
    // The half-cycle bit of a relabelled satellite 1 to 5 is toggled and the
    // phase moved down by half a cycle.
    EXPECT_EQ(+m.measFlags, 0x1000);
    // Adding the half cycle back gives 100 and 101, so the shift is applied once to each delivered
    // record. If the shifted phase were also the base for the next delta record, half a cycle
    // would be lost again at each step and the second value would be 100.0.
    EXPECT_EQ(+m.phase, stage ? 100.5 : 99.5);
    EXPECT_EQ(+m.doppler, -5.0);
}

void check19(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub19_t *>(p);
    EXPECT_EQ(+s.version, 1);
    EXPECT_EQ(+s.receiveTime, stage ? 6000 : 5000);
    EXPECT_EQ(+s.weekNum, 2000);
    EXPECT_EQ(+s.referenceSystem, 1);
    EXPECT_EQ(+s.clkOffset, 1.0); // 2^19 -> 1.0
    ASSERT_EQ(rec35_count(s.system), 1);
    EXPECT_EQ(+el<rec35_sub19_system_t>(s.system, 0).rt_clktype, 3);
    EXPECT_EQ(+el<rec35_sub19_system_t>(s.system, 0).systemClockOffset, 1.0);
    ASSERT_EQ(rec35_count(s.sv), 2); // a delta _Nb of 0 keeps the count
    const auto &a = el<rec35_sub19_sv_t>(s.sv, 0);
    const auto &b = el<rec35_sub19_sv_t>(s.sv, 1);
    EXPECT_EQ(+a.svId, 1);
    EXPECT_EQ(+b.svId, 2);
    EXPECT_EQ(+b.receiverChannel, 2);
    EXPECT_EQ(+a.azimuth, 10.0);
    EXPECT_EQ(+b.elevation, 40.0);
    // The signals of the satellites arrive in flat arrays and are dealt out by the per-satellite
    // counts. With counts 1 and 2, the first satellite takes flat entry 0 and the second takes
    // entries 1 and 2. A slip in the running offset would show up in the snr values 400, 410 and
    // 420.
    ASSERT_EQ(rec35_count(a.meas), 1);
    ASSERT_EQ(rec35_count(b.meas), 2);
    EXPECT_EQ(+el<rec35_sub19_meas_data_t>(a.meas, 0).snr, 400);
    EXPECT_EQ(+el<rec35_sub19_meas_data_t>(a.meas, 0).range, 20000000.0); // phase 0: the scaled range
    const auto &b0 = el<rec35_sub19_meas_data_t>(b.meas, 0);
    const auto &b1 = el<rec35_sub19_meas_data_t>(b.meas, 1);
    EXPECT_EQ(+b0.snr, 410); // flat entry 1
    EXPECT_EQ(+b1.snr, 420); // flat entry 2
    EXPECT_EQ(+b1.blockType, 1);
    EXPECT_EQ(+b0.phase, 100.0);
    EXPECT_EQ(+b0.doppler, 1.0);
    // With a phase present, the range is the scaled range less the phase in metres. At 1575.42 MHz
    // a cycle is about 0.1903 m, so 100 cycles take off about 19.03 m and leave roughly
    // 20999980.97. The comparison allows a few units in the last place because the order of the
    // floating-point operations may differ.
    EXPECT_DOUBLE_EQ(+b0.range, 21000000.0 - 100.0 * K01_SPEED_OF_LIGHT / 1575.42e6);
    EXPECT_EQ(+b0.measFlags, 0x400);
}

// Subtypes 3 and 4 share one layout.
template <class T>
void check_imu(const void *p, int stage)
{
    const auto &s = *static_cast<const T *>(p);
    EXPECT_EQ(+s.gps_week, 2000);
    EXPECT_EQ(+s.ID, 1);
    ASSERT_EQ(rec35_count(s.data), 2);
    // The entries are read through the subtype 3 structure for both instantiations. That holds
    // only as long as the entry structures of subtypes 3 and 4 keep the same layout; if one of
    // them changes, this needs an entry type of its own.
    const auto &d0 = el<rec35_sub3_data_t>(s.data, 0);
    const auto &d1 = el<rec35_sub3_data_t>(s.data, 1);
    EXPECT_EQ(+d0.gps_secs, stage ? 2.0 : 1.0); // 2^21 -> 1.0; then linear
    EXPECT_EQ(+d1.gps_secs, stage ? 3.0 : 2.0);
    // In the delta record each element of the first entry goes up by one, while the second entry
    // keeps its values. Both entries then read 11, 21, 31, but the key record tells them apart.
    EXPECT_EQ(ints(d0.meas), (stage ? V{11, 21, 31} : V{10, 20, 30}));
    EXPECT_EQ(ints(d1.meas), (V{11, 21, 31}));
}

// The stage is left unnamed because the same values are expected of each record in the sample. The
// same goes for the other checks with an unnamed second parameter.
void check5(const void *p, int)
{
    const auto &s = *static_cast<const rec35_sub5_t *>(p);
    EXPECT_EQ(+s.version, 2);
    EXPECT_EQ(+s.IMU_ID, 3);
    // An array without elements is delivered with a count of 0. It is checked by its count here,
    // since text would give an empty string and could not show a wrong count of its own.
    EXPECT_EQ(rec35_count(s.serial_number), 0);
    EXPECT_EQ(ints(s.accel_meas_index), (V{3, 4, 5}));
    EXPECT_EQ(ints(s.accel_temperature_index), (V{7}));
    EXPECT_EQ(text(s.calibration_comment), "factory");
    EXPECT_EQ(+s.delta_t, 0.005);
    EXPECT_EQ(reals(s.gyro_scale), (W{1.5, 2.5}));
    EXPECT_EQ(rec35_count(s.accel_scale), 0);
    EXPECT_EQ(reals(s.accel_temperature_bias), (W{-1.0}));
    // The calibration entries hold arrays themselves, so the outer count is asserted before the
    // inner arrays are followed.
    ASSERT_EQ(rec35_count(s.gyro_cal), 1);
    EXPECT_EQ(reals(el<rec35_sub5_cal_t>(s.gyro_cal, 0).temperature), (W{20.0, 30.0}));
    EXPECT_EQ(reals(el<rec35_sub5_cal_t>(s.gyro_cal, 0).avg_sf), (W{1.0}));
    EXPECT_EQ(rec35_count(s.accel_cal), 0);
    EXPECT_EQ(reals(s.gyro_misalignment), (W{0.5}));
    EXPECT_EQ(text(s.ZipCalBuffer), "zz");
}

void check6(const void *p, int)
{
    const auto &s = *static_cast<const rec35_sub6_t *>(p);
    EXPECT_EQ(+s.IMU_ID, 2);
    EXPECT_EQ(reals(s.ref_to_IMU_lever_arm), (W{1.0, 2.0, 3.0}));
    EXPECT_EQ(reals(s.ref_to_pri_GNSS_lever_arm), (W{4.0}));
    EXPECT_EQ(rec35_count(s.ref_to_IMU_alignment_angles), 0);
    EXPECT_EQ(reals(s.vehicle_to_ref_alignment_angles), (W{0.5, 0.25}));
    EXPECT_EQ(reals(s.pri_GNSS_lever_arm_std_dev), (W{9.0}));
}

void check10(const void *p, int)
{
    const auto &s = *static_cast<const rec35_sub10_t *>(p);
    EXPECT_EQ(+s.type, 1);
    EXPECT_EQ(+s.is_delta_t_valid, 1);
    EXPECT_EQ(+s.delta_t, 0.01);
    EXPECT_EQ(+s.is_scale_factor_valid, 0);
    // The scale factor is expected even though its validity flag is 0. The decoder passes the
    // value on as it came and leaves it to the reader of the structure to look at the flag.
    EXPECT_EQ(+s.scale_factor, 1.25);
    EXPECT_EQ(+s.scale_factor_std_dev, 0.5);
    EXPECT_EQ(reals(s.ref_to_DMI_lever_arm), (W{1.0, -1.0, 0.5}));
    EXPECT_EQ(reals(s.ref_to_DMI_lever_arm_std_dev), (W{0.01}));
}

void check11(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub11_t *>(p);
    EXPECT_EQ(+s.gps_week, 2000);
    const auto &d = el<rec35_sub11_data_t>(s.data, 0);
    EXPECT_EQ(+d.gps_secs, stage ? 11.0 : 10.0);
    EXPECT_EQ(+d.abs_count, stage ? 110 : 100);
    // A negative count has to come through with its sign, in the key record and after the delta
    // record.
    EXPECT_EQ(+d.up_down_count, -5);
}

void check12(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub12_t *>(p);
    // One row for each stage, with the columns in the order of the three checks below. This sample
    // has two delta records after its key record, so stages 0 to 2 occur. A further record in the
    // sample needs a further row, because the stage is used as an index without a check.
    const std::int32_t expect[3][3] = {{2000, 1000, 1}, {2000, 1100, 1}, {2000, 1200, 2}};
    EXPECT_EQ(+s.gps_week, expect[stage][0]);
    EXPECT_EQ(+s.gps_msecs, expect[stage][1]);
    EXPECT_EQ(+s.zupt_info, expect[stage][2]);
}

void check13(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub13_t *>(p);
    EXPECT_EQ(+s.gps_week, 2000);
    const auto &d = el<rec35_sub13_data_t>(s.data, 0);
    // These tables are indexed by stage too and cover a key record and two delta records. The
    // second delta record matters because it has to build on state that the first one updated, not
    // on the key record alone.
    const double secs[] = {1.0, 1.5, 2.0};
    const std::int32_t count[] = {10, 15, 20};
    const V theta[] = {{1, 2, 3}, {2, 3, 4}, {3, 4, 5}};
    EXPECT_EQ(+d.gps_secs, secs[stage]);
    EXPECT_EQ(+d.imuStatus, 1);
    EXPECT_EQ(+d.measStatus, 2);
    EXPECT_EQ(+d.accumCount, count[stage]);
    EXPECT_EQ(ints(d.accumTheta), theta[stage]);
    EXPECT_EQ(ints(d.accumAccel), (V{4, 5, 6}));
}

void check8(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub8_t *>(p);
    ASSERT_EQ(rec35_count(s.baro_meas), 2);
    const auto &b0 = el<rec35_sub8_barometer_t>(s.baro_meas, 0);
    const auto &b1 = el<rec35_sub8_barometer_t>(s.baro_meas, 1);
    EXPECT_EQ(+b0.week_number, 2000);
    EXPECT_EQ(+b0.msecs, stage ? 1100 : 1000);
    EXPECT_EQ(+b1.msecs, stage ? 1200 : 1100);
    EXPECT_EQ(+b0.pressure, 1.0);    // 16384 -> 1.0
    EXPECT_EQ(+b0.temperature, 1.0); // 128 -> 1.0
    // The scale of 16384 per unit makes 3.0 a raw value of 49152. The second barometer entry moves
    // from 2.0 to 3.0 while the first stays at 1.0, which shows that each entry keeps its own
    // previous values.
    EXPECT_EQ(+b1.pressure, stage ? 3.0 : 2.0);
    EXPECT_EQ(+b1.temperature, 25.0);
}

void check14(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub14_t *>(p);
    EXPECT_EQ(+s.version, 5);
    EXPECT_EQ(+s.gps_week, 2000);
    EXPECT_EQ(+s.mag_id, 7);
    const auto &r = el<rec35_sub14_raw_data_t>(s.raw_data, 0);
    EXPECT_EQ(+r.msecs, stage ? 1010 : 1000);
    EXPECT_EQ(+r.status, 1);
    // The measured triple moves up by one in the delta record while the corrected triple on the
    // next line stays. Each array of the entry has its own previous values, so a change in one
    // must not leak into the other.
    EXPECT_EQ(ints(r.meas), (stage ? V{2, 3, 4} : V{1, 2, 3}));
    EXPECT_EQ(ints(r.corr), (V{4, 5, 6}));
    EXPECT_EQ(+r.tempX, stage ? 21 : 20);
    EXPECT_EQ(+r.tempZ, 22);
}

void check15(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub15_t *>(p);
    EXPECT_EQ(+s.version, 4);
    const auto &a = el<rec35_sub15_att_t>(s.att, 0);
    // Both arrays use the same entry structure. Distinct times, 1000 or 1100 against 2000, reveal
    // an entry read from the wrong array.
    const auto &f = el<rec35_sub15_att_t>(s.filteratt, 0);
    EXPECT_EQ(+a.msecs, stage ? 1100 : 1000);
    EXPECT_EQ(reals(a.Attitude), (stage ? W{7.0, 8.0, 9.0} : W{1.0, 2.0, 3.0})); // doubles as sent
    EXPECT_EQ(reals(a.AttSigma), (stage ? W{0.2} : W{0.1}));
    EXPECT_EQ(+a.Status, 1);
    // After the delta record this array is empty. An array of doubles is replaced as a whole, so
    // the 4.0 of the key record must not linger.
    EXPECT_EQ(reals(a.FiltAttitude), (stage ? W{} : W{4.0}));
    EXPECT_EQ(+f.msecs, 2000);
    EXPECT_EQ(+f.Status, 2);
    EXPECT_EQ(reals(f.FiltAttSigma), (stage ? W{} : W{0.5}));
}

// Only the time and the altitude change in the delta record; the accuracy and velocity fields must
// keep the values of the key record.
void check129(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub129_t *>(p);
    const auto &g = el<rec35_sub129_gnss_altitude_t>(s.gnss_alt, 0);
    EXPECT_EQ(+g.msecs, stage ? 2000 : 1000);
    EXPECT_EQ(+g.numFixSvs, 9);
    EXPECT_EQ(+g.DopP, 1.0);
    EXPECT_EQ(+g.DopV, 2.0);
    EXPECT_EQ(+g.gnss_altitude, stage ? 2.0 : 1.0); // 256 -> 1.0
    EXPECT_EQ(+g.std_altitude, 0.5);
    EXPECT_EQ(+g.gnss_alt_vel, 0.25);
    EXPECT_EQ(+g.std_alt_vel, 0.125);
}

void check130(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub130_t *>(p);
    const auto &m = el<rec35_sub130_MKI124_measurement_t>(s.mki124_meas, 0);
    EXPECT_EQ(+m.msecs, stage ? 1010 : 1000); // previous, not linear
    EXPECT_EQ(+m.scount, stage ? 6 : 5);
    EXPECT_EQ(+m.model, 124);
    EXPECT_EQ(+m.axis_x, stage ? 0.75f : 0.5f); // floats as sent
    // The zero is the transmitted value itself. Were floats delta-coded, a zero would mean no
    // change and the field would still read -0.25.
    EXPECT_EQ(+m.axis_y, stage ? 0.0f : -0.25f);
    EXPECT_EQ(+m.temperature, stage ? 22.0f : 21.5f);
}

void check131(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub131_t *>(p);
    EXPECT_EQ(+s.version, 2);
    EXPECT_EQ(+s.gps_week, 2000);
    EXPECT_EQ(+s.secs, stage ? 110 : 100);
    EXPECT_EQ(+s.MagId, 1);
    EXPECT_EQ(text(s.MagSN), stage ? "SN43" : "SN42");
    EXPECT_EQ(reals(s.HardIron), (stage ? W{4.0} : W{1.0, 2.0, 3.0}));
    EXPECT_EQ(reals(s.ScaleFactor), (stage ? W{} : W{1.0}));
    // The elements of this array are arrays, so a row is fetched as an rec35_array_t and then read
    // like any other. The delta record shrinks the outer array from two rows to one and the first
    // row from two values to one; no part of the longer key data may remain.
    ASSERT_EQ(rec35_count(s.SoftIron), stage ? 1 : 2);
    EXPECT_EQ(reals(el<rec35_array_t>(s.SoftIron, 0)), (stage ? W{2.0} : W{1.0, 0.0}));
    EXPECT_EQ(reals(s.Position), (stage ? W{} : W{0.5}));
}

void check7(const void *p, int)
{
    const auto &s = *static_cast<const rec35_sub7_t *>(p);
    EXPECT_EQ(+s.n_errlog, 1);
    // The entry mixes element types: the traces are 32-bit integers and go through ints, the
    // miscellaneous data are bytes and go through text.
    const auto &e = el<rec35_sub7_err_entry_t>(s.log, 0);
    EXPECT_EQ(+e.error, 5);
    EXPECT_EQ(+e.PC, 0x1000);
    EXPECT_EQ(+e.fwYear, 2026);
    EXPECT_EQ(+e.stack_pointer, 0x3000);
    EXPECT_EQ(ints(e.callback_trace), (V{1, 2, 3}));
    EXPECT_EQ(text(e.misc_data), "ab");
    EXPECT_EQ(+e.is_misc_little_endian, 1);
    EXPECT_EQ(ints(e.misc_trace), (V{7}));
}

void check24(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub24_t *>(p);
    EXPECT_EQ(+s.gps_msecs, stage ? 1100 : 1000);
    EXPECT_EQ(+s.center_freq, stage ? 1.2e9 : 1575.42e6);
    EXPECT_EQ(+s.bin_size, stage ? 0.25f : 0.5f);
    EXPECT_EQ(+s.peak_freq, stage ? 1.3e9 : 1575.5e6);
    EXPECT_EQ(+s.peak_snr, stage ? 10.0f : 30.5f);
    EXPECT_EQ(+s.mean_val, stage ? 105 : 100);
    EXPECT_EQ(ints(s.FreqData), (stage ? V{7, 8} : V{1, 2, 3})); // not delta-coded
}

void check25(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub25_t *>(p);
    EXPECT_EQ(+s.secs, stage ? 11 : 10);
    EXPECT_EQ(+s.center_freq, stage ? 1580 : 1575); // a long here, by its previous value
    EXPECT_EQ(+s.bin_size, stage ? 1.0f : 0.5f);
    EXPECT_EQ(+s.ave_period, 60);
    // The array shrinks from two values to one with the delta record, and the remaining value is
    // the new one rather than a sum with the old 4.
    EXPECT_EQ(ints(s.FreqData), (stage ? V{9} : V{4, 5}));
}

void check128(const void *p, int)
{
    const auto &s = *static_cast<const rec35_sub128_t *>(p);
    EXPECT_EQ(+s.HeadingCalibration, 1.5f);
    EXPECT_EQ(+s.RequiredSolutionType, 2);
    EXPECT_EQ(+s.SlopeCalibration, 0.25f);
    EXPECT_EQ(+s.SlopeDeltaHeight, 3.5);
    EXPECT_EQ(+s.SlopeOrientation, 1);
    // The comparison with 255 also pins the sign: read as a signed byte, the same bits would be
    // promoted to -1.
    EXPECT_EQ(+s.flags, 0xFF);
}

void check132(const void *p, int stage)
{
    const auto &s = *static_cast<const rec35_sub132_t *>(p);
    // The delta record adds a second table entry. The first entry has a predecessor in the key
    // record and its integers are residuals against it; the second has none, which is why the two
    // are checked separately.
    ASSERT_EQ(rec35_count(s.table), stage ? 2 : 1);
    const auto &t0 = el<rec35_sub132_RF_cal_t>(s.table, 0);
    // The path goes three levels down, from table entry to pseudorange group to single calibration
    // value. A decoder that loses its place in an inner array would upset the fields that follow
    // it at the outer levels.
    const auto &r0 = el<rec35_sub132_RF_cal_pseudorange_t>(t0.range, 0);
    const auto &c0 = el<rec35_sub132_RF_cal_single_pseudorange_t>(r0.cal, 0);
    EXPECT_EQ(+c0.value, stage ? 2.5 : 1.5); // doubles as sent
    EXPECT_EQ(+c0.slot, stage ? 2 : 1);
    EXPECT_EQ(+c0.cal_qual, 2);
    EXPECT_EQ(+r0.sig.freqBand, 1);
    EXPECT_EQ(+r0.sig.signalType, 2);
    const auto &g0 = el<rec35_sub132_RF_cal_GLONASS_phase_t>(t0.gln_phase, 0);
    EXPECT_EQ(+g0.value, stage ? 0.75 : 0.5);
    EXPECT_EQ(+g0.ant_num, 1);
    EXPECT_EQ(+g0.sig.signalType, 4);
    // The residual is applied element by element: -7 becomes -6 and the second element stays 6.
    // The negative element also checks the sign.
    EXPECT_EQ(ints(t0.gln_fdma), (stage ? V{-6, 6} : V{-7, 6}));
    EXPECT_EQ(+t0.RT_trkloop_mode, 1);
    EXPECT_EQ(+t0.rf_switch_idx, 2);
    EXPECT_EQ(+t0.pseudorange_bias, stage ? 0.25 : 0.125);
    EXPECT_EQ(+el<rec35_sub132_setup_t>(s.setup, 0).RT_RF_resolution, 3);
    const auto &cf = el<rec35_sub132_config_t>(s.config, 0);
    EXPECT_EQ(+cf.msecs, stage ? 1100 : 1000);
    EXPECT_EQ(+el<rec35_sub132_RF_switch_t>(cf.RF_switch, 0).freqBand, 1);
    if (stage) { // the grown entry: its longs as sent
        const auto &t1 = el<rec35_sub132_RF_cal_t>(s.table, 1);
        const auto &r1 = el<rec35_sub132_RF_cal_pseudorange_t>(t1.range, 0);
        const auto &c1 = el<rec35_sub132_RF_cal_single_pseudorange_t>(r1.cal, 0);
        EXPECT_EQ(+c1.slot, 5);
        EXPECT_EQ(+c1.cal_qual, 6);
        EXPECT_EQ(+r1.ant_num, 7);
        EXPECT_EQ(+r1.sig.freqBand, 8);
        EXPECT_EQ(+r1.sig.signalType, 9);
        EXPECT_EQ(+r1.rt_sattype, 2);
        EXPECT_EQ(+r1.gln_slot_is_fdma, 1);
        // The array is empty for the grown entry although the first entry has one. The fields
        // after it are still expected with their own values, so an empty array must not shift the
        // reading position.
        EXPECT_EQ(rec35_count(t1.gln_phase), 0);
        EXPECT_EQ(ints(t1.gln_fdma), (V{3}));
        EXPECT_EQ(+t1.RT_trkloop_mode, 4);
        EXPECT_EQ(+t1.rf_switch_idx, 5);
        EXPECT_EQ(+t1.pseudorange_bias, 1.0);
    }
}

using Check = void (*)(const void *, int);
// Ties a subtype to the function that knows its values. The function gets the plain structure
// without a type and casts it, so a wrong pairing would compile and read the memory through the
// wrong layout.
struct Expected {
    std::int64_t subtype;
    Check check;
};
// The order is free because entries are looked up by subtype. The number of entries must equal the
// number of samples, so a new sample needs a line here.
const Expected kExpected[] = {
    {2, check2}, {16, check16}, {9, check9}, {19, check19},
    {3, check_imu<rec35_sub3_t>}, {4, check_imu<rec35_sub4_t>},
    {5, check5}, {6, check6}, {10, check10}, {11, check11}, {12, check12}, {13, check13},
    {8, check8}, {14, check14}, {15, check15}, {129, check129}, {130, check130}, {131, check131},
    {7, check7}, {24, check24}, {25, check25}, {128, check128}, {132, check132},
};

// The library's compiled schema text of a subtype, sent as the writer's schema.
Records with_schema(std::int64_t subtype, const std::vector<rec35gen::SubRecord> &records)
{
    Records rs;
    // The schema has to come before the data of its subtype: a sub-record that arrives earlier
    // fails with status 19. The records then follow in sample order, since each delta record
    // depends on those before it.
    add_compiled_schema(rs, subtype);
    for (const auto &r : records)
        add_data(rs, std::uint32_t(subtype), r.subsubtype, rec35gen::encode(r.datum));
    return rs;
}

// Gives write access to the options held by the reader. The tests set them before the first read
// so that they apply to the whole file.
k01_expand_t &options(Rec35File &f) { return *k01_reader_options(f.r); }

// Every sample of every subtype, delivered as sub-records (the conversions
// off), gives back the values that were encoded.
TEST(Rec35Subtypes, EverySampleDecodes)
{
    const std::vector<rec35gen::Sample> samples = rec35gen::samples();
    // Together with the lookup below, which fails for a subtype without an entry, this keeps the
    // samples and the table of checks in step.
    ASSERT_EQ(samples.size(), std::size(kExpected));
    for (const rec35gen::Sample &s : samples) {
        SCOPED_TRACE("subtype " + std::to_string(s.subtype));
        const Expected *e = nullptr;
        for (const Expected &x : kExpected)
            if (x.subtype == s.subtype)
                e = &x;
        ASSERT_NE(e, nullptr);
        // Each subtype gets a file and a reader of its own, so no decoder state passes from one
        // sample to the next.
        Rec35File f(with_schema(s.subtype, s.records));
        // With the conversions on, these three subtypes would arrive as records of types 29 and
        // 27, and the assertion on type 35 would stop the test.
        options(f).convertRec35Sub2 = options(f).convertRec35Sub9 = options(f).convertRec35Sub19 = 0;
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            // The first call already returns the key record: next_result passes over the read with
            // length 0 and status 0 that the schema produces. Failures are not passed over, as
            // other tests here rely on.
            const Read x = f.next_result();
            ASSERT_EQ(x.status, 0);
            ASSERT_EQ(x.type, 35);
            // The length is that of the encoded sub-record, not the size of the plain structure.
            EXPECT_EQ(x.len, rec35gen::encode(s.records[i].datum).size());
            EXPECT_EQ(f.content()->subtype, s.subtype);
            EXPECT_EQ(std::uint64_t(f.content()->subsubtype), s.records[i].subsubtype);
            const void *plain = k01_reader_rec35_sub(f.r, std::uint64_t(s.subtype));
            ASSERT_NE(plain, nullptr);
            // The check runs between two reads, because its expectations describe the state after
            // exactly record i.
            e->check(plain, int(i));
        }
    }
}

// ------------------------------------------------ conversions to 27 and 29

// A record in full form as the writer's Record (type, body without the
// fourth byte of the 16-bit-length types, checksum and end byte dropped).
k0xgen::Record from_full(const Bytes &full)
{
    // Index 2 holds the type and the body starts at index 4; the last three bytes are the checksum
    // and the end byte. A full record of 20 bytes thus leaves a body of 13. The input needs at
    // least 7 bytes, or the two ends of the range would cross.
    return k0xgen::Record{full[2], Bytes(full.begin() + 4, full.end() - 3)};
}

// The record a K04 file delivers first, read with Doppler values kept.
template <class T>
T first_record(const Bytes &file, unsigned type, std::uint16_t *len, bool detail = false)
{
    K0xFile f(file);
    k01_reader_options(f.r)->dopplerControl = 1;
    k01_reader_options(f.r)->rec35MeasFlagsDetail = detail;
    // Schema sub-records are read with status OK and length 0, so the loop goes on past them. It
    // ends at the first record with content or at the first failure, and after a failure the
    // assertions have already marked the test as failed.
    for (;;) {
        k01_status st = 0;
        std::uint16_t t = 0;
        *len = f.read(st, t);
        EXPECT_TRUE(st == K01_OK) << int(st);
        if (st != K01_OK || *len) {
            EXPECT_EQ(t, type);
            EXPECT_EQ(k01_reader_header(f.r)[3], type);
            // The header carries the length with its low byte first: bytes 0x2C and 0x01 stand for
            // 300.
            EXPECT_EQ(k01_reader_header(f.r)[1] | k01_reader_header(f.r)[2] << 8, *len);
            T out;
            // The structure is copied out because the reader belongs to f, which ends with this
            // function; a pointer into it would not outlive the call.
            std::memcpy(&out, k01_reader_record(f.r, type, nullptr), sizeof out);
            return out;
        }
    }
}

void expect_same_epoch(const k01_meas_epoch_t &a, const k01_meas_epoch_t &b, double range_tolerance)
{
    // Compared field by field: the ranges of subtype 19 come back within its
    // scale; everything else is exact.
    EXPECT_EQ(+a.hdrLen, +b.hdrLen);
    EXPECT_EQ(+a.weekNum, +b.weekNum);
    EXPECT_EQ(+a.receiveTime, +b.receiveTime);
    EXPECT_EQ(+a.clkOffset, +b.clkOffset);
    EXPECT_EQ(+a.epochFlags, +b.epochFlags);
    EXPECT_EQ(+a.clkDrift, +b.clkDrift);
    EXPECT_EQ(+a.raimFault, +b.raimFault);
    EXPECT_EQ(std::memcmp(&a.clock, &b.clock, sizeof a.clock), 0);
    // Fatal, since the loop indexes both epochs by the count of the first one. The measurement
    // counts inside the loop are asserted for the same reason.
    ASSERT_EQ(+a.numSvs, +b.numSvs);
    for (unsigned i = 0; i < a.numSvs; ++i) {
        // Working on copies allows the ranges to be zeroed once they have been compared with their
        // tolerance. The remaining bytes can then be compared in one go, including measurement
        // slots beyond numMeas, which must match as well.
        k01_meas_sv_t x = a.sv[i], y = b.sv[i];
        ASSERT_EQ(+x.numMeas, +y.numMeas) << i;
        for (unsigned j = 0; j < x.numMeas; ++j) {
            EXPECT_NEAR(+x.meas[j].range, +y.meas[j].range, range_tolerance) << i << " " << j;
            x.meas[j].range = y.meas[j].range = 0;
        }
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "satellite " << i;
    }
}

// The same epoch as a K01 type-27 record and as subtype-9 and subtype-19
// sub-records is delivered as the same type-27 structure. What a sub-record
// cannot carry and the twin therefore leaves out: clkDrift (never sent),
// a third slip counter (svFlags2 bit 0 only with geomSlipCount or
// ionoSlipCount), measFlags3 extension bytes, Doppler values of signals
// without the primary bit (type 27 sends none; the conversion copies them).
TEST(Rec35Twins, MeasurementEpochAsSubtype9And19EqualsType27)
{
    std::uint16_t len27 = 0, len9 = 0, len19 = 0;
    // The reference is the classic record put into a compressed block and read by the same
    // function, so the three results differ only in the form in which the epoch was sent.
    const auto plain = first_record<k01_meas_epoch_t>(
        k0xgen::block_file({k0xgen::records_block(k0xgen::ZLIB, std::vector{from_full(k0xgen::rec27(rec35gen::twin_type27()))})}),
        27, &len27);
    ASSERT_EQ(+plain.numSvs, 2);
    Records r9, r19;
    add_compiled_schema(r9, 9);
    add_data(r9, 9, 1, rec35gen::encode(rec35gen::twin_sub9()));
    add_compiled_schema(r19, 19);
    add_data(r19, 19, 1, rec35gen::encode(rec35gen::twin_sub19()));
    const auto e9 = first_record<k01_meas_epoch_t>(rec35gen::k04_file(r9), 27, &len9);
    const auto e19 = first_record<k01_meas_epoch_t>(rec35gen::k04_file(r19), 27, &len19);
    // The delivered length is that of the type-27 record built by the conversion. It must not
    // depend on the sizes of the encoded sub-records.
    EXPECT_EQ(len9, len27);
    EXPECT_EQ(len19, len27);
    // A tolerance of zero demands equal ranges for subtype 9. Subtype 19 is allowed 1/256, about
    // 0.0039, because its ranges are sent scaled.
    expect_same_epoch(e9, plain, 0.0);
    expect_same_epoch(e19, plain, 1.0 / 256);
}

// The same position as a DAT type-29 record and as a subtype-2 sub-record.
TEST(Rec35Twins, PositionAsSubtype2EqualsType29)
{
    const Bytes dat = rec35gen::twin_type29_dat();
    std::FILE *f = std::tmpfile();
    std::fwrite(dat.data(), 1, dat.size(), f);
    // Writing leaves the position at the end of the file, and a stream opened for update must be
    // repositioned before reading follows writing.
    std::rewind(f);
    k01_reader_t *reader = k01_reader_create();
    k01_status st = 0;
    std::uint16_t t = 0;
    const std::uint16_t len_dat = k01_read_record(reader, K01_FILE_DAT, f, &t, &st);
    ASSERT_EQ(st, K01_OK);
    rec29_t want;
    // Copied before the reader is destroyed, since the record lives in the reader.
    std::memcpy(&want, k01_reader_record(reader, 29, nullptr), sizeof want);
    k01_reader_destroy(reader);
    std::fclose(f);

    Records rs;
    add_compiled_schema(rs, 2);
    add_data(rs, 2, 1, rec35gen::encode(rec35gen::twin_sub2()));
    std::uint16_t len = 0;
    const auto got = first_record<rec29_t>(rec35gen::k04_file(rs), 29, &len);
    EXPECT_EQ(len, len_dat);
    // The file consists of this one record, so its size is the full record length.
    EXPECT_EQ(len, dat.size());
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    // Two structures left at zero would also compare equal. These two values make sure that the
    // common result carries data.
    EXPECT_EQ(+got.corrMisc, 1);
    EXPECT_EQ(+got.pdop, 2.5f);
}

// A position sub-record without a usable entry: status 15, nothing
// delivered; with the conversion off it is delivered as a sub-record.
TEST(Rec35Twins, PositionWithoutUsableEntryIsStatus15)
{
    auto datum = rec35gen::twin_sub2();
    auto &entries = datum.items[2].items; // pos
    entries.erase(entries.begin() + 1);   // keep the entry whose flags lack bit 0
    Records rs;
    add_compiled_schema(rs, 2);
    add_data(rs, 2, 1, rec35gen::encode(datum));
    {
        // With the conversion on, the failure is reported under type 29, the type the sub-record
        // would have become, and with length 0.
        Rec35File f(rs);
        EXPECT_EQ(f.next_result(), (Read{0, 29, K01_NO_POSITION}));
    }
    // A new reader over the same records shows that the sub-record itself decodes; only the
    // conversion needs a usable position entry.
    Rec35File f(rs);
    options(f).convertRec35Sub2 = 0;
    const Read x = f.next_result();
    EXPECT_EQ(x.type, 35);
    EXPECT_EQ(x.status, 0);
}

// Subtype 19 whose flat arrays disagree with its counts is refused before
// anything is read beyond them.
TEST(Rec35Subtypes, Sub19CountsThatDisagreeWithTheArraysAreRefused)
{
    const rec35gen::Value good = rec35gen::twin_sub19();
    // Each case replaces one item of a valid sub-record, addressed by its position in the field
    // list: 5 is _Na, 8 is _Nb and 19 is _Nb_Na. The huge count of 2^40 does not fit 32 bits and
    // would become 0 if it were narrowed before the test, so the full value has to be examined.
    struct Case {
        const char *what;
        std::size_t field;
        rec35gen::Value value;
    } cases[] = {
        {"_Nb above the satellite arrays", 8, rec35gen::L(3)},
        {"_Na above the clock arrays", 5, rec35gen::L(2)},
        {"_Nb_Na summing above the signal arrays", 19, rec35gen::A({rec35gen::L(2), rec35gen::L(2)})},
        {"_Nb_Na summing below the signal arrays", 19, rec35gen::A({rec35gen::L(1), rec35gen::L(0)})},
        {"a negative _Nb_Na", 19, rec35gen::A({rec35gen::L(-1), rec35gen::L(4)})},
        {"a huge _Nb", 8, rec35gen::L(std::int64_t(1) << 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the damage to the one field under test.
        rec35gen::Value bad = good;
        bad.items[c.field] = c.value;
        Records rs;
        add_compiled_schema(rs, 19);
        add_data(rs, 19, 1, rec35gen::encode(bad));
        // The valid sub-record is also a key record, so it needs nothing from the refused one. It
        // follows directly to show that a refusal does not stop the reading of the file.
        add_data(rs, 19, 1, rec35gen::encode(good));
        Rec35File f(rs);
        EXPECT_EQ(f.next_result(), (Read{0, 65535, K01_ARRAY_TOO_LONG}));
        EXPECT_EQ(f.next_result().type, 27); // the next sub-record is read normally
    }
}

#ifdef K01DUMP_PATH
// k01dump --struct prints every subtype's plain structure by its shape, and
// --option switches the conversion of subtype 9 off.
TEST(Rec35Subtypes, DumpPrintsEveryPlainStructure)
{
    Records rs;
    const std::vector<rec35gen::Sample> samples = rec35gen::samples();
    for (const rec35gen::Sample &s : samples) {
        add_compiled_schema(rs, s.subtype);
        // The first record of a sample is its key record, so it decodes without any earlier data.
        add_data(rs, std::uint32_t(s.subtype), s.records[0].subsubtype, rec35gen::encode(s.records[0].datum));
    }
    const Bytes file = rec35gen::k04_file(rs);
    // The lines of delivered records (schema sub-records are taken in without one).
    auto delivered = [&](const std::string &args) {
        std::vector<std::string> out;
        for (const std::string &l : dump_lines(file, args))
            if (l.find("\"len\": 0,") == std::string::npos)
                out.push_back(l);
        return out;
    };
    const std::vector<std::string> lines =
        delivered("--struct --option convertRec35Sub2=0 --option convertRec35Sub9=0 --option convertRec35Sub19=0");
    // One line is left for each sample and in the same order, which lets the loop and line_of use
    // the sample index as the line index.
    ASSERT_EQ(lines.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string head = "\"type\": 35, ";
        EXPECT_NE(lines[i].find(head), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("\"subtype\": " + std::to_string(samples[i].subtype) + ", "), std::string::npos);
        EXPECT_NE(lines[i].find("\"sub\": {\"version\": "), std::string::npos) << lines[i];
    }
    // For an unknown subtype the result is an empty string, so the searches below fail instead of
    // reading past the lines.
    auto line_of = [&](std::int64_t subtype) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].subtype == subtype)
                return lines[i];
        return std::string();
    };
    // The values are those check12 expects at stage 0. The two closing braces end the structure
    // and the line, so the text also proves that no field follows zupt_info.
    EXPECT_NE(line_of(12).find(R"("sub": {"version": 1, "gps_week": 2000, "gps_msecs": 1000, "zupt_info": 1}})"),
              std::string::npos)
        << line_of(12);
    EXPECT_NE(line_of(19).find(R"("sv": [{"svId": 1, "rt_sattype": 0)"), std::string::npos) << line_of(19);
    EXPECT_NE(line_of(8).find(R"("pressure": 1, "temperature": 1})"), std::string::npos) << line_of(8);

    // By default subtype 9 is delivered as a type-27 epoch.
    const std::vector<std::string> converted = delivered("");
    // Subtypes 2 and 19 are converted here as well. Each conversion turns one sub-record into one
    // record, so the number of lines stays the same.
    ASSERT_EQ(converted.size(), samples.size());
    // Index 2 is the place of subtype 9 in the sample list. A sample inserted before it would
    // shift this index.
    EXPECT_NE(converted[2].find("\"type\": 27, "), std::string::npos) << converted[2];
    EXPECT_NE(converted[2].find("\"numSvs\": 1"), std::string::npos) << converted[2];
}
#endif

} // namespace

