// Record 35 GNSS sub-records: subtype 2 (position and attitude), 16 (GNSS
// position), 9 (measurement epoch) and 19 (the measurement epoch sent flat):
// the descriptors of their fields, the rebuilding of subtype 19's nested
// epoch, and the satellite-system relabelling of subtypes 2 and 9. Their
// conversions into records of types 29 and 27 are in expand/rec35_convert.cpp.
#include <cstdlib>
#include <cstring>

#include "expand/rec35_convert.h"
#include "expand/satellite_systems.h"
#include "rec35/avro_frame.h"
#include "rec35/subrecord_compiled.h"
#include "rec35/subtype9_desc.h"
#include "rec35/subtypes.h"

namespace {

// Describes the position and epoch subtypes and supplies the steps that a table cannot express.
// Subtypes 2, 9 and 16 are copied field by field into plain structures of the same shape. Subtype
// 19 arrives as parallel arrays, so build_sub19 checks their counts against each other, regroups
// them into satellites with signals, and applies the scales itself; release_sub19 later frees that
// nesting. The relabelling functions rewrite a finished plain structure in place. The descriptors
// at the end connect the tables to these functions and to the conversions.
constexpr rec35_type kLongPrevious = rec35_long(REC35_PREVIOUS);
// Element type of the two flat arrays in subtype 19 that are predicted linearly, the slip counts
// and the phases. The other arrays there use kLongPrevious.
constexpr rec35_type kLongLinear = rec35_long(REC35_LINEAR);

// ------------------------------------------------------------ subtype 2
constexpr rec35_field sub2_header_fields[] = {
    {"week", rec35_long(REC35_PREVIOUS)},
    {"time", rec35_long(REC35_LINEAR)},
};
constexpr rec35_type sub2_header = rec35_record(sub2_header_fields);

// The three single-axis terms come first, north before east, then the cross terms. With 17 scale
// bits a raw 131072 stands for 1.0. Subtype 2 uses this record for position and velocity, and
// subtype 16 for position.
constexpr rec35_field sub2_ENU_covariance_fields[] = {
    {"sigmaN", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"sigmaE", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"sigmaU", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"sigmaEN", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"sigmaEU", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"sigmaNU", rec35_long_scaled(REC35_PREVIOUS, 17)},
};
constexpr rec35_type sub2_ENU_covariance = rec35_record(sub2_ENU_covariance_fields);
constexpr rec35_field sub2_sv_fields[] = {
    {"svId", rec35_long(REC35_PREVIOUS)},
    {"rt_sattype", rec35_long(REC35_PREVIOUS)},
    {"flags", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub2_sv = rec35_record(sub2_sv_fields);
// The scale changes within the record: sigmaRange has 17 bits, but the terms from sigmaYaw on have
// 20. A raw 131072 is therefore 1.0 in the first and 0.125 in the others.
constexpr rec35_field sub2_attitude_fields[] = {
    {"flags", rec35_long(REC35_PREVIOUS)},
    {"attitudeRange", rec35_long_scaled(REC35_PREVIOUS, 11)},
    {"yaw", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"pitch", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"roll", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"sigmaRange", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"sigmaYaw", rec35_long_scaled(REC35_PREVIOUS, 20)},
    {"sigmaPitch", rec35_long_scaled(REC35_PREVIOUS, 20)},
    {"sigmaRoll", rec35_long_scaled(REC35_PREVIOUS, 20)},
    {"sigmaYawPitch", rec35_long_scaled(REC35_PREVIOUS, 20)},
    {"sigmaYawRoll", rec35_long_scaled(REC35_PREVIOUS, 20)},
    {"sigmaPitchRoll", rec35_long_scaled(REC35_PREVIOUS, 20)},
};
constexpr rec35_type sub2_attitude = rec35_record(sub2_attitude_fields);
// Latitudes carry 40 scale bits and longitudes 39, so the same raw number means twice as much in
// longitude: 2^39 stands for 0.5 in latPos and 1.0 in lonPos. The position covariance is part of
// the record, while the velocity covariance is an array and may be empty.
constexpr rec35_field sub2_position_fields[] = {
    {"valid", rec35_long(REC35_PREVIOUS)},
    {"flags", rec35_long(REC35_PREVIOUS)},
    {"fixType", rec35_long(REC35_PREVIOUS)},
    {"fixMode", rec35_long(REC35_PREVIOUS)},
    {"fixInfo", rec35_long(REC35_PREVIOUS)},
    {"antennaNumber", rec35_long(REC35_PREVIOUS)},
    {"raimInfo", rec35_long(REC35_PREVIOUS)},
    {"latRef", rec35_long_scaled(REC35_LINEAR, 40)},
    {"lonRef", rec35_long_scaled(REC35_LINEAR, 39)},
    {"hgtRef", rec35_long_scaled(REC35_LINEAR, 12)},
    {"latPos", rec35_long_scaled(REC35_LINEAR, 40)},
    {"lonPos", rec35_long_scaled(REC35_LINEAR, 39)},
    {"hgtPos", rec35_long_scaled(REC35_LINEAR, 12)},
    {"poscov", sub2_ENU_covariance},
    {"latVel", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"lonVel", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"hgtVel", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"velcov", rec35_array(sub2_ENU_covariance)},
    {"hdop", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"vdop", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"tdop", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"rms", rec35_long_scaled(REC35_PREVIOUS, 14)},
    {"unitStandardDeviation", rec35_long_scaled(REC35_PREVIOUS, 11)},
    {"corrAge", rec35_long_scaled(REC35_PREVIOUS, 10)},
    {"numSVsUsed", rec35_long(REC35_PREVIOUS)},
    {"svs", rec35_array(sub2_sv)},
    {"att", rec35_array(sub2_attitude)},
    {"fixDescription", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub2_position = rec35_record(sub2_position_fields);
constexpr rec35_field sub2_geoid_fields[] = {
    {"GeoidSeparation", rec35_long_scaled(REC35_PREVIOUS, 5)},
    {"GeoidSource", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub2_geoid = rec35_record(sub2_geoid_fields);
constexpr rec35_field sub2_ins_data_fields[] = {
    {"velX", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"velY", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"velZ", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"roll", rec35_long_scaled(REC35_PREVIOUS, 13)},
    {"pitch", rec35_long_scaled(REC35_PREVIOUS, 13)},
    {"heading", rec35_long_scaled(REC35_PREVIOUS, 13)},
    {"velCovXX", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovXY", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovXZ", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovYY", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovYZ", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovZZ", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"stdDevRoll", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"stdDevPitch", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"stdDevHeading", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"alignStatus", rec35_long(REC35_PREVIOUS)},
    {"metaIsValid", rec35_long(REC35_PREVIOUS)},
    {"gnssPosSource", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub2_ins_data = rec35_record(sub2_ins_data_fields);
// The same fields, scales and order as sub2_ins_data without its three leading velocities. The two
// lists are written out separately, so a change that concerns both must be made twice.
constexpr rec35_field sub2_ins_data2_fields[] = {
    {"roll", rec35_long_scaled(REC35_PREVIOUS, 13)},
    {"pitch", rec35_long_scaled(REC35_PREVIOUS, 13)},
    {"heading", rec35_long_scaled(REC35_PREVIOUS, 13)},
    {"velCovXX", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovXY", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovXZ", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovYY", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovYZ", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"velCovZZ", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"stdDevRoll", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"stdDevPitch", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"stdDevHeading", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"alignStatus", rec35_long(REC35_PREVIOUS)},
    {"metaIsValid", rec35_long(REC35_PREVIOUS)},
    {"gnssPosSource", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub2_ins_data2 = rec35_record(sub2_ins_data2_fields);
// The header, clock and geoid are present in every record. The position and both inertial parts
// are arrays, so code that reads them must accept a count of zero.
constexpr rec35_field sub2_fields[] = {
    {"hdr", sub2_header},
    {"clk", rec35_sub2_clock_record},
    {"pos", rec35_array(sub2_position)},
    {"geoid", sub2_geoid},
    {"insData", rec35_array(sub2_ins_data)},
    {"insData2", rec35_array(sub2_ins_data2)},
};

// ------------------------------------------------------------ subtype 16
// Header, clock, covariance and satellite records as in subtype 2.
constexpr rec35_field sub16_position_fields[] = {
    {"fixType", rec35_long(REC35_PREVIOUS)},
    {"fixMode", rec35_long(REC35_PREVIOUS)},
    {"raimInfo", rec35_long(REC35_PREVIOUS)},
    {"latPos", rec35_long_scaled(REC35_LINEAR, 40)},
    {"lonPos", rec35_long_scaled(REC35_LINEAR, 39)},
    {"hgtPos", rec35_long_scaled(REC35_LINEAR, 12)},
    {"poscov", sub2_ENU_covariance},
    {"latVel", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"lonVel", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"hgtVel", rec35_long_scaled(REC35_PREVIOUS, 21)},
    {"hdop", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"vdop", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"tdop", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"corrAge", rec35_long_scaled(REC35_PREVIOUS, 10)},
    {"numSVsUsed", rec35_long(REC35_PREVIOUS)},
    {"svs", rec35_array(sub2_sv)},
};
// A shorter form of sub2_position: the fields it keeps have the same scales, but there is no
// reference position, velocity covariance or attitude. The order is its own, so the two plain
// structures cannot be read through each other.
constexpr rec35_type sub16_position = rec35_record(sub16_position_fields);
// Takes the header and clock records of subtype 2 as they are. A field added to either changes
// this layout too, and the public structures of both subtypes must follow.
constexpr rec35_field sub16_fields[] = {
    {"hdr", sub2_header},
    {"clk", rec35_sub2_clock_record},
    {"pos", rec35_array(sub16_position)},
};

// ------------------------------------------------------------ subtype 9
// (in rec35/subtype9_desc.h)

// ------------------------------------------------------------ subtype 19
constexpr rec35_field sub19_fields[] = {
    {"epoch__receiveTime", rec35_long(REC35_LINEAR)},
    {"epoch__weekNum", rec35_long(REC35_PREVIOUS)},
    {"epoch__raimFault", rec35_long(REC35_PREVIOUS)},
    {"clock__referenceSystem", rec35_long(REC35_PREVIOUS)},
    {"clock__clkOffset", rec35_long(REC35_LINEAR)},
    {"_Na", rec35_long(REC35_PREVIOUS)},
    {"clock__system__rt_clktype", rec35_array(kLongPrevious)},
    {"clock__system__systemClockOffset", rec35_array(kLongPrevious)},
    {"_Nb", rec35_long(REC35_PREVIOUS)},
    {"sv__svId", rec35_array(kLongPrevious)},
    {"sv__rt_sattype", rec35_array(kLongPrevious)},
    {"sv__antennaNumber", rec35_array(kLongPrevious)},
    {"sv__fdmaChannel", rec35_array(kLongPrevious)},
    {"sv__receiverChannel", rec35_array(kLongPrevious)},
    {"sv__svFlags", rec35_array(kLongPrevious)},
    {"sv__geomSlipCount", rec35_array(kLongPrevious)},
    {"sv__ionoSlipCount", rec35_array(kLongPrevious)},
    {"sv__azimuth", rec35_array(kLongPrevious)},
    {"sv__elevation", rec35_array(kLongPrevious)},
    {"_Nb_Na", rec35_array(kLongPrevious)},
    {"sv__meas__blockType", rec35_array(kLongPrevious)},
    {"sv__meas__trackType", rec35_array(kLongPrevious)},
    {"sv__meas__trackingStatus", rec35_array(kLongPrevious)},
    {"sv__meas__measFlags", rec35_array(kLongPrevious)},
    {"sv__meas__slipCount", rec35_array(kLongLinear)},
    {"sv__meas__snr", rec35_array(kLongPrevious)},
    {"sv__meas__range", rec35_array(kLongPrevious)},
    {"sv__meas__phase", rec35_array(kLongLinear)},
    {"sv__meas__doppler", rec35_array(kLongPrevious)},
};


// ------------------------------------------------------- relabelling

// BeiDou in its second numbering (system 7) becomes the current one (10).
constexpr std::int32_t kBeidouSecond = 7;
constexpr std::int32_t kBeidouCurrent = 10;

// Only the system number changes, since the satellite entries of a position carry no signals to
// convert. Running it again has no effect, because no 7 is left after the first pass.
void relabel_sub2(void *plain)
{
    auto &s = *static_cast<rec35_sub2_t *>(plain);
    for (std::int64_t i = 0; i < rec35_count(s.pos); ++i) {
        rec35_sub2_position_t &p = rec35_at<rec35_sub2_position_t>(s.pos, i);
        for (std::int64_t j = 0; j < rec35_count(p.svs); ++j) {
            rec35_sub2_sv_t &sv = rec35_at<rec35_sub2_sv_t>(p.svs, j);
            if (sv.rt_sattype == kBeidouSecond)
                sv.rt_sattype = kBeidouCurrent;
        }
    }
}

// Satellites of the second numbering: rec35_relabel_sub9_signal.
void relabel_sub9(void *plain)
{
    auto &s = *static_cast<rec35_sub9_t *>(plain);
    for (std::int64_t i = 0; i < rec35_count(s.sv); ++i) {
        rec35_sub9_meas_t &sv = rec35_at<rec35_sub9_meas_t>(s.sv, i);
        // Other systems are passed over with their signals untouched.
        if (sv.rt_sattype != kBeidouSecond)
            continue;
        // The signals are converted while the satellite still carries the old number. That number
        // is also what marks the satellite as unconverted: once it is 10, a second pass skips it
        // and cannot convert the same signals twice.
        for (std::int64_t j = 0; j < rec35_count(sv.meas); ++j)
            rec35_relabel_sub9_signal(sv.svId, rec35_at<rec35_sub9_meas_data_t>(sv.meas, j));
        sv.rt_sattype = kBeidouCurrent;
    }
}

// ------------------------------------------------------------ subtype 19

// The decoded (flat) structure of subtype 19: one member per schema field.
#pragma pack(push, 1)
struct Sub19Decoded {
    // The member order must follow sub19_fields exactly, with the version in front, because the
    // decoded bytes are copied straight over this structure. Each long is still 64 bits wide here;
    // narrowing and scaling happen in build_sub19.
    std::int64_t version;
    std::int64_t epoch__receiveTime, epoch__weekNum, epoch__raimFault;
    std::int64_t clock__referenceSystem, clock__clkOffset;
    std::int64_t _Na;
    rec35_array_t clock__system__rt_clktype, clock__system__systemClockOffset;
    std::int64_t _Nb;
    rec35_array_t sv__svId, sv__rt_sattype, sv__antennaNumber, sv__fdmaChannel, sv__receiverChannel, sv__svFlags,
        sv__geomSlipCount, sv__ionoSlipCount, sv__azimuth, sv__elevation;
    // One signal count per satellite, not a total: it is what cuts the flat signal arrays into
    // groups.
    rec35_array_t _Nb_Na;
    rec35_array_t sv__meas__blockType, sv__meas__trackType, sv__meas__trackingStatus, sv__meas__measFlags,
        sv__meas__slipCount, sv__meas__snr, sv__meas__range, sv__meas__phase, sv__meas__doppler;
};
#pragma pack(pop)
// Catches a missing or extra member, or lost packing. It compares sizes alone, so two longs in the
// wrong order would still pass.
static_assert(sizeof(Sub19Decoded) == REC35_VERSION_SIZE + rec35_decoded_size(rec35_record(sub19_fields)));

// Does no bounds check of its own. Callers rely on the count checks at the start of build_sub19,
// which must run before any element is read.
std::int64_t at(const rec35_array_t &a, std::int64_t i) { return static_cast<const std::int64_t *>(a.d)[i]; }
// Keeps the low 32 bits and reads them as signed: -1 stays -1, and 4294967301 (2^32 + 5) becomes
// 5. A value too large for the field wraps and is not reported.
std::int32_t low32(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

// Whether every array of a group holds exactly `n` elements.
template <std::size_t N>
bool counts_are(const rec35_array_t *const (&arrays)[N], std::int64_t n)
{
    // A null data pointer is accepted when n is zero, as an empty array need not have storage, and
    // refused otherwise.
    for (const rec35_array_t *a : arrays)
        if (a->count != n || (n > 0 && !a->d))
            return false;
    return true;
}

// Rebuilds the nested epoch of subtype 19 from its flat arrays: `_Na` clock
// systems, `_Nb` satellites and, for satellite i, `_Nb_Na[i]` signals taken
// in turn from the signal arrays. Counts that disagree with the arrays they
// describe refuse the record (status 20) before anything is reserved, so the
// structure never grows beyond what the sub-record itself holds. Then every
// range is reduced by carrier wavelength x phase.
void build_sub19(const rec35_subtype_desc &, const std::uint8_t *decoded, void **plain, k01_status *status)
{
    Sub19Decoded d;
    // Copying avoids reading the byte buffer through a pointer of another type. Only the array
    // headers are copied: the elements still belong to the decoded structure, so nothing reached
    // through d may be freed or kept here.
    std::memcpy(&d, decoded, sizeof d);
    const rec35_array_t *const clock_arrays[] = {&d.clock__system__rt_clktype, &d.clock__system__systemClockOffset};
    // _Nb_Na belongs to this group because it holds one entry per satellite. Its length has to be
    // confirmed before the loop below reads it.
    const rec35_array_t *const sv_arrays[] = {&d.sv__svId, &d.sv__rt_sattype, &d.sv__antennaNumber,
                                              &d.sv__fdmaChannel, &d.sv__receiverChannel, &d.sv__svFlags,
                                              &d.sv__geomSlipCount, &d.sv__ionoSlipCount, &d.sv__azimuth,
                                              &d.sv__elevation, &d._Nb_Na};
    const rec35_array_t *const sig_arrays[] = {&d.sv__meas__blockType, &d.sv__meas__trackType,
                                               &d.sv__meas__trackingStatus, &d.sv__meas__measFlags,
                                               &d.sv__meas__slipCount, &d.sv__meas__snr, &d.sv__meas__range,
                                               &d.sv__meas__phase, &d.sv__meas__doppler};
    // The first signal array sets the total that the others must match. Comparing it with itself
    // below still serves to reject a missing data pointer.
    const std::int64_t nsig_total = d.sv__meas__blockType.count;
    bool ok = d._Na >= 0 && d._Nb >= 0 && counts_are(clock_arrays, d._Na) && counts_are(sv_arrays, d._Nb) &&
              counts_are(sig_arrays, nsig_total);
    std::int64_t sum = 0;
    // Each count is compared with what remains, not added first, so sum cannot overflow or pass
    // the total. With 5 signals, counts of 2 and 3 are accepted, while 2 and 4 fail at the second
    // satellite because 4 is more than the remaining 3.
    for (std::int64_t i = 0; ok && i < d._Nb; ++i) {
        const std::int64_t n = at(d._Nb_Na, i);
        ok = n >= 0 && n <= nsig_total - sum;
        sum += ok ? n : 0;
    }
    // The second test catches signals left over: counts of 2 and 2 against 5 signals pass the loop
    // but give 4. It also refuses a negative total when there are no satellites. At this point
    // *plain has not been touched.
    if (!ok || sum != nsig_total) {
        *status = K01_ARRAY_TOO_LONG;
        return;
    }

    // The structure is created once and then reused by later records. The zeroed memory matters:
    // its arrays start with null data and zero capacity, which is the state that reserving and
    // releasing start from.
    if (!*plain && !(*plain = std::calloc(1, sizeof(rec35_sub19_t)))) {
        *status = K01_REC35_STORAGE;
        return;
    }
    rec35_sub19_t &p = *static_cast<rec35_sub19_t *>(*plain);
    p.version = d.version;
    p.receiveTime = low32(d.epoch__receiveTime);
    p.weekNum = low32(d.epoch__weekNum);
    p.raimFault = low32(d.epoch__raimFault);
    p.referenceSystem = low32(d.clock__referenceSystem);
    // The schema table of subtype 19 declares unscaled longs, so the scales are applied here by
    // hand. A raw 524288 gives 1.0.
    p.clkOffset = double(d.clock__clkOffset) * 0x1p-19;

    // Both arrays are reserved before the status is tested, and nothing is written to them unless
    // both succeeded. The status must be K01_OK on entry, since an older error would end the build
    // here as well.
    rec35_array_reserve(&p.system, d._Na, sizeof(rec35_sub19_system_t), status);
    rec35_array_reserve(&p.sv, d._Nb, sizeof(rec35_sub19_sv_t), status);
    if (*status != K01_OK)
        return;
    p.system.count = d._Na;
    for (std::int64_t i = 0; i < d._Na; ++i) {
        rec35_sub19_system_t &s = rec35_at<rec35_sub19_system_t>(p.system, i);
        s.rt_clktype = low32(at(d.clock__system__rt_clktype, i));
        // The system offsets use 28 scale bits, unlike the 19 of clkOffset above. The two factors
        // must not be merged.
        s.systemClockOffset = double(at(d.clock__system__systemClockOffset, i)) * 0x1p-28;
    }
    p.sv.count = d._Nb;
    std::int64_t k = 0; // running index over the signals of all satellites
    // Satellite i takes its own values from index i of the satellite arrays, and its signals from
    // wherever k stands.
    for (std::int64_t i = 0; i < d._Nb; ++i) {
        rec35_sub19_sv_t &sv = rec35_at<rec35_sub19_sv_t>(p.sv, i);
        sv.svId = low32(at(d.sv__svId, i));
        sv.rt_sattype = low32(at(d.sv__rt_sattype, i));
        sv.antennaNumber = low32(at(d.sv__antennaNumber, i));
        sv.fdmaChannel = low32(at(d.sv__fdmaChannel, i));
        sv.receiverChannel = low32(at(d.sv__receiverChannel, i));
        sv.svFlags = low32(at(d.sv__svFlags, i));
        sv.geomSlipCount = low32(at(d.sv__geomSlipCount, i));
        sv.ionoSlipCount = low32(at(d.sv__ionoSlipCount, i));
        // Angles come in quarter steps: raw 181 gives 45.25. Subtype 9 sends them in sixteenths.
        sv.azimuth = double(at(d.sv__azimuth, i)) * 0x1p-2;
        sv.elevation = double(at(d.sv__elevation, i)) * 0x1p-2;
        const std::int64_t n = at(d._Nb_Na, i);
        // A satellite slot keeps its signal array from one record to the next, so the reservation
        // works on whatever header the slot already holds. Each slot must therefore be zeroed or
        // hold a valid array.
        rec35_array_reserve(&sv.meas, n, sizeof(rec35_sub19_meas_data_t), status);
        if (*status != K01_OK)
            return;
        sv.meas.count = n;
        // j restarts for each satellite and k runs on. With counts 2 and 3, the first satellite
        // takes signals 0 and 1, the second 2 to 4. The checks above guarantee that k stays below
        // the total.
        for (std::int64_t j = 0; j < n; ++j, ++k) {
            rec35_sub19_meas_data_t &m = rec35_at<rec35_sub19_meas_data_t>(sv.meas, j);
            m.blockType = low32(at(d.sv__meas__blockType, k));
            m.trackType = low32(at(d.sv__meas__trackType, k));
            m.trackingStatus = low32(at(d.sv__meas__trackingStatus, k));
            m.measFlags = low32(at(d.sv__meas__measFlags, k));
            m.slipCount = low32(at(d.sv__meas__slipCount, k));
            m.snr = low32(at(d.sv__meas__snr, k));
            // Must be set before the range, which is computed from it. With a raw range of 256
            // (2.0), a raw phase of -3276800 (-100.0) and a wavelength of 0.2, the range becomes
            // 2.0 - 0.2 x -100.0 = 22.0.
            m.phase = double(at(d.sv__meas__phase, k)) * 0x1p-15;
            m.doppler = double(at(d.sv__meas__doppler, k)) * 0x1p-8;
            // The range is sent as a code-minus-carrier difference.
            m.range = double(at(d.sv__meas__range, k)) * 0x1p-7 -
                      carrierWavelength(std::uint8_t(sv.rt_sattype), std::uint8_t(m.blockType),
                                        std::uint8_t(sv.fdmaChannel)) *
                          m.phase;
        }
    }
}

// The nested plain layout of subtype 19, for readers that walk plain
// structures by their shape (longs stand for i32, scaled longs for f64).
constexpr rec35_field sub19_plain_system_fields[] = {
    {"rt_clktype", rec35_long(REC35_NO_DELTA)},
    {"systemClockOffset", rec35_long_scaled(REC35_NO_DELTA, 28)},
};
// The values in this structure are final, so no field of this layout names a prediction. The scale
// marks a member as f64; it must not be applied to the value again.
constexpr rec35_type sub19_plain_system = rec35_record(sub19_plain_system_fields);
// The exponents 7, 15 and 8 repeat the factors used in build_sub19. If one of them changes there,
// it has to change here too.
constexpr rec35_field sub19_plain_meas_fields[] = {
    {"blockType", rec35_long(REC35_NO_DELTA)},      {"trackType", rec35_long(REC35_NO_DELTA)},
    {"trackingStatus", rec35_long(REC35_NO_DELTA)}, {"measFlags", rec35_long(REC35_NO_DELTA)},
    {"slipCount", rec35_long(REC35_NO_DELTA)},      {"snr", rec35_long(REC35_NO_DELTA)},
    {"range", rec35_long_scaled(REC35_NO_DELTA, 7)}, {"phase", rec35_long_scaled(REC35_NO_DELTA, 15)},
    {"doppler", rec35_long_scaled(REC35_NO_DELTA, 8)},
};
constexpr rec35_type sub19_plain_meas = rec35_record(sub19_plain_meas_fields);
constexpr rec35_field sub19_plain_sv_fields[] = {
    {"svId", rec35_long(REC35_NO_DELTA)},          {"rt_sattype", rec35_long(REC35_NO_DELTA)},
    {"antennaNumber", rec35_long(REC35_NO_DELTA)}, {"fdmaChannel", rec35_long(REC35_NO_DELTA)},
    {"receiverChannel", rec35_long(REC35_NO_DELTA)}, {"svFlags", rec35_long(REC35_NO_DELTA)},
    {"geomSlipCount", rec35_long(REC35_NO_DELTA)}, {"ionoSlipCount", rec35_long(REC35_NO_DELTA)},
    {"azimuth", rec35_long_scaled(REC35_NO_DELTA, 2)}, {"elevation", rec35_long_scaled(REC35_NO_DELTA, 2)},
    {"meas", rec35_array(sub19_plain_meas)},
};
constexpr rec35_type sub19_plain_sv = rec35_record(sub19_plain_sv_fields);
// The three count fields of the flat record have no member here, because they live on as the
// counts of the system, sv and meas arrays.
constexpr rec35_field sub19_plain_fields[] = {
    {"receiveTime", rec35_long(REC35_NO_DELTA)},     {"weekNum", rec35_long(REC35_NO_DELTA)},
    {"raimFault", rec35_long(REC35_NO_DELTA)},       {"referenceSystem", rec35_long(REC35_NO_DELTA)},
    {"clkOffset", rec35_long_scaled(REC35_NO_DELTA, 19)}, {"system", rec35_array(sub19_plain_system)},
    {"sv", rec35_array(sub19_plain_sv)},
};
constexpr rec35_type sub19_plain = rec35_record(sub19_plain_fields);
// An array adds just its header to the size of the structure around it, so this check says nothing
// about the elements. The satellite and signal records are compared on their own below.
static_assert(REC35_VERSION_SIZE + rec35_plain_size(sub19_plain) == sizeof(rec35_sub19_t));
static_assert(rec35_plain_size(sub19_plain_sv) == sizeof(rec35_sub19_sv_t));
static_assert(rec35_plain_size(sub19_plain_meas) == sizeof(rec35_sub19_meas_data_t));

// Frees from the inside out, because the headers of the signal arrays lie in the storage of the
// satellite array. The pointer must not be null, and the caller has to clear its own copy
// afterwards.
void release_sub19(void *plain)
{
    auto *p = static_cast<rec35_sub19_t *>(plain);
    // Runs to the capacity, not the count. After an epoch of 12 satellites and then one of 8, the
    // last 4 slots still own signal arrays that would leak if the loop stopped at the count.
    for (std::int64_t i = 0; i < p->sv.capacity; ++i) {
        rec35_array_t meas = static_cast<rec35_sub19_sv_t *>(p->sv.d)[i].meas;
        rec35_array_release(&meas);
    }
    // The header is copied out and the copy released. The one in the structure is then stale, but
    // it is not read again before the structure itself is freed.
    rec35_array_t a = p->sv;
    rec35_array_release(&a);
    a = p->system;
    rec35_array_release(&a);
    std::free(p);
}

} // namespace

// The members are given by position, so the null entries hold the places of hooks this subtype
// does not use. Dropping one would shift the relabelling function into another role.
constexpr rec35_subtype_desc rec35_sub2_desc = {2, rec35_record(sub2_fields), nullptr, nullptr, nullptr, relabel_sub2,
                                                rec35_deliver_sub2_as_29, &k01_expand_t::convertRec35Sub2};
static_assert(rec35_lays_out<rec35_sub2_t>(rec35_sub2_desc));
// With no hooks given, subtype 16 is neither relabelled nor converted, although its satellites use
// the same record as those of subtype 2.
constexpr rec35_subtype_desc rec35_sub16_desc = {16, rec35_record(sub16_fields)};
static_assert(rec35_lays_out<rec35_sub16_t>(rec35_sub16_desc));
// The last two functions set this subtype apart: a walk compiled from the root, and a conversion
// that reads the decoded structure directly. Together they let the plain structure be left unbuilt
// until it is asked for. The relabelling function still needs the plain form.
constexpr rec35_subtype_desc rec35_sub9_desc = {9,
                                                rec35_sub9_root,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                relabel_sub9,
                                                rec35_deliver_sub9_as_27,
                                                &k01_expand_t::convertRec35Sub9,
                                                nullptr,
                                                &rec35_compile<rec35_sub9_root>,
                                                rec35_deliver_sub9_decoded_as_27};
// Subtype 19 has no such check, because its flat schema and its nested structure differ by design;
// the checks on sub19_plain take its place.
static_assert(rec35_lays_out<rec35_sub9_t>(rec35_sub9_desc));
// Subtype 19's plain structure is the nested epoch, built from the flat one.
constexpr rec35_subtype_desc rec35_sub19_desc = {19,
                                                 rec35_record(sub19_fields),
                                                 nullptr,
                                                 build_sub19,
                                                 release_sub19,
                                                 nullptr,
                                                 rec35_deliver_sub19_as_27,
                                                 &k01_expand_t::convertRec35Sub19,
                                                 &sub19_plain};
