// Record 35 position and measurement sub-records converted to records of
// types 29 and 27.
#include "expand/rec35_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "expand/k0x_decode.h"
#include "expand/meas_expand.h"
#include "expand/satellite_systems.h"
#include "reader/k01_bytes.h"
#include "reader/rec_layouts.h"
#include "rec35/subrecord_compiled.h"
#include "rec35/subtype9_desc.h"

namespace {

// --------------------------------------------------------------- type 29

constexpr std::uint8_t kRec29HeaderLen = 15;
constexpr std::uint8_t kRec29PositionLen = 93;
constexpr std::uint8_t kRec29CorrectionLen = 7;

// Bits of a subtype-2 position entry's `flags` and `valid`.
constexpr std::int32_t kPosUsable = 0x01;
constexpr std::int32_t kPosMisc = 0x02;          // copied to header byte 7
constexpr std::int32_t kPosBlockFlag20 = 0x04;   // header block flags 0x34 instead of 0x14
constexpr std::int32_t kPosCorrection1 = 0x10;
constexpr std::int32_t kPosCorrection2 = 0x20;
constexpr std::int32_t kPosVelocityValid = 0x02; // in `valid`

template <class T>
const T *elements(const rec35_array_t &a)
{
    return static_cast<const T *>(a.d);
}

// Writes a clock block (count, types and offsets) from a plain `system`
// array; items beyond the block's eight are dropped, and the block length
// counts the items stored.
void fillClock(k01_meas_clock_t &clock, std::int32_t referenceSystem, const rec35_array_t &system)
{
    const auto n = unsigned(std::clamp<std::int64_t>(rec35_count(system), 0, K01_MEAS_MAX_CLOCK_ITEMS));
    clock.referenceSystem = std::uint8_t(referenceSystem);
    clock.count = std::uint8_t(n);
    const rec35_sub2_system_t *items = elements<rec35_sub2_system_t>(system);
    for (unsigned i = 0; i < n; ++i) {
        clock.rt_clktype[i] = std::uint8_t(items[i].rt_clktype);
        clock.systemClockOffset[i] = items[i].systemClockOffset;
    }
    clock.blockLen = std::uint8_t(9 * n + 3);
}

} // namespace

const rec35_sub2_position_t *findValidPosition(const rec35_sub2_t *src, k01_status *status)
{
    const std::int64_t n = rec35_count(src->pos);
    const rec35_sub2_position_t *pos = elements<rec35_sub2_position_t>(src->pos);
    for (std::int64_t i = 0; i < n; ++i)
        if (pos[i].flags & kPosUsable)
            return &pos[i];
    *status = K01_NO_POSITION;
    return nullptr;
}

k01_status convertSub2Position(const rec35_sub2_t *src, rec29_t *dst, k01_status *status)
{
    const rec35_sub2_position_t *pp = findValidPosition(src, status);
    if (!pp)
        return *status;
    const rec35_sub2_position_t &p = *pp;
    rec29_t &r = *dst;

    const auto nsv = unsigned(std::clamp<std::int64_t>(rec35_count(p.svs), 0, K01_REC29_MAX_SVS));
    r.hdrLen = kRec29HeaderLen;
    r.week = std::uint16_t(src->hdr.week);
    r.time = std::uint32_t(src->hdr.time);
    r.misc = (p.flags & kPosMisc) ? 1 : 0;
    r.numSvEntries = std::uint8_t(nsv);
    r.numSVsUsed = std::uint8_t(p.numSVsUsed);
    r.raimInfo = std::uint8_t(p.raimInfo);
    // The clock block is always announced, the extra block never.
    r.blockFlags = (p.flags & kPosBlockFlag20) ? 0x34 : 0x14;
    r.fixMode = std::uint8_t(p.fixMode);
    r.fixType = std::uint8_t(p.fixType);
    r.fixInfo = std::uint8_t(p.fixInfo);

    r.posLen = kRec29PositionLen;
    r.latPos = p.latPos;
    r.lonPos = p.lonPos;
    r.hgtPos = p.hgtPos;
    const bool vel = (p.valid & kPosVelocityValid) != 0;
    r.latVel = vel ? p.latVel : 0.0;
    r.lonVel = vel ? p.lonVel : 0.0;
    r.hgtVel = vel ? p.hgtVel : 0.0;
    r.clkOffset = float(src->clk.clkOffset);
    r.clkDrift = float(src->clk.clkDrift);
    r.pdop = float(std::sqrt(p.hdop * p.hdop + p.vdop * p.vdop));
    r.hdop = float(p.hdop);
    r.vdop = float(p.vdop);
    r.tdop = float(p.tdop);
    r.sigmaN = float(p.poscov.sigmaN);
    r.sigmaE = float(p.poscov.sigmaE);
    r.sigmaU = float(p.poscov.sigmaU);
    r.rms = float(p.rms);
    r.unitVariance = float(p.unitStandardDeviation * p.unitStandardDeviation);

    if (k01_rec29_has_corr(unsigned(p.fixType))) {
        r.corrLen = kRec29CorrectionLen;
        r.corrMisc = std::uint8_t(((p.flags & kPosCorrection1) ? 1 : 0) | ((p.flags & kPosCorrection2) ? 2 : 0));
        r.corrAge = float(p.corrAge);
        r.corrFlags = 0;
    } else {
        r.corrLen = 0;
    }
    r.extraLen = 0;

    fillClock(r.clock, src->clk.referenceSystem, src->clk.system);

    const rec35_sub2_sv_t *svs = elements<rec35_sub2_sv_t>(p.svs);
    for (unsigned i = 0; i < nsv; ++i)
        r.sv[i] = rec29_sv_t{std::uint8_t(svs[i].svId), std::uint8_t(svs[i].rt_sattype), std::uint8_t(svs[i].flags)};
    r.svListLen = std::uint8_t(3 * nsv + 1);
    return *status;
}

std::uint16_t rec29_dat_length(const rec29_t &r)
{
    // The satellite list's length byte wraps above 84 entries; the list itself counts.
    return std::uint16_t(r.hdrLen + r.posLen + r.corrLen + r.extraLen + r.clock.blockLen + 3 * r.numSvEntries + 1 + 4);
}

// --------------------------------------------------------------- type 27

namespace {

// Where the signal flag word of a measurement sub-record holds each flag:
// subtypes 9 and 19 number the same flags differently.
struct MeasFlagBits {
    std::uint32_t valid;
    std::uint32_t primary;
    std::uint32_t noDifference;  // -> measFlags 0x08
    std::uint32_t halfCycle1;    // -> measFlags 0x20
    std::uint32_t halfCycle2;    // -> measFlags 0x40
    std::uint32_t flags3_04;     // -> measFlags3 0x04
    std::uint32_t flags3_hi[4];  // -> measFlags3 0x08, 0x10, 0x20, 0x40
    std::uint32_t detail2[2];    // with detail: -> measFlags2 0x20, 0x40
    std::uint32_t detail3[2];    // with detail: -> measFlags3 0x01, 0x02
    std::uint32_t satelliteSlip; // of the first signal: -> svFlags 0x02
};

constexpr MeasFlagBits kSub9Bits{0x1000, 0x400, 0x200, 0x10, 0x20, 0x80, {0x2000, 0x4000, 0x8000, 0x10000},
                                 {0x01, 0x02}, {0x04, 0x40}, 0x100};
constexpr MeasFlagBits kSub19Bits{0x400, 0x200, 0x100, 0x08, 0x10, 0x40, {0x800, 0x1000, 0x2000, 0x4000},
                                  {0x01, 0x02}, {0x04, 0x20}, 0x80};

template <class Sig> constexpr const MeasFlagBits &bitsOf();
template <> constexpr const MeasFlagBits &bitsOf<rec35_sub9_meas_data_t>() { return kSub9Bits; }
template <> constexpr const MeasFlagBits &bitsOf<rec35_sub19_meas_data_t>() { return kSub19Bits; }

// A range above this needs 2^25 m added back in the DAT form.
constexpr double kRangeAdd2p25Above = 33554431.0;
// A secondary signal further than this from the first signal's range is sent
// with a 24-bit range difference.
constexpr double kRange24BitBeyond = 100.0;

// Tracking class of a primary signal (measFlags2 bits 2 to 4) from its
// tracking status.
unsigned trackingClass(std::int32_t trackingStatus)
{
    switch (trackingStatus) {
    case 10: case 11: return 1;
    case 13: return 2;
    case 12: case 22: return 3;
    case 16: return 4;
    case 20: return 5;
    default: return 0;
    }
}

// std::lround (half away from zero) without the library call for the angles
// of every satellite: below 2^52 the fraction v - trunc(v) is exact.
long roundHalfAway(double v)
{
    if (!(std::fabs(v) < 0x1p52))
        return std::lround(v);
    const auto t = static_cast<long>(v);
    const double f = v - double(t);
    return f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t;
}

template <class Sig>
bool isValid(std::uint32_t f, bool detail)
{
    const MeasFlagBits &b = bitsOf<Sig>();
    return (f & b.valid) || (detail && (f & b.primary));
}

// A signal of a satellite whose first signal has the range `firstRange`.
template <class Sig, class Sat>
[[gnu::always_inline]] inline bool signalToEpoch(const Sig &sig, const Sat &sat, double firstRange,
                                                 k01_meas_data_t &out, bool detail)
{
    const MeasFlagBits &b = bitsOf<Sig>();
    const auto f = std::uint32_t(sig.measFlags);
    if (!isValid<Sig>(f, detail))
        return false;
    const bool primary = (f & b.primary) != 0;
    const bool detailed = detail && primary;

    out.measLen = 27;
    out.blockType = std::uint8_t(sig.blockType);
    out.trackType = std::uint8_t(sig.trackType);
    out.snr = std::uint16_t(sig.snr);
    out.range = sig.range;
    out.phase = sig.phase;
    out.doppler = float(sig.doppler);
    out.slipCount = std::uint8_t(sig.slipCount);

    std::uint8_t m1 = primary ? 0x07 : 0x03;
    if (f & b.noDifference) m1 |= K01_MEAS_NO_PHASE_DIFF;
    if (f & b.halfCycle1) m1 |= K01_MEAS_HALF_CYCLE_KNOWN;
    if (f & b.halfCycle2) m1 |= K01_MEAS_HALF_CYCLE_ADDED;

    std::uint8_t m2 = 0;
    if (primary) {
        if (sat.rt_sattype != 1 && sat.rt_sattype != 4 && sig.range > kRangeAdd2p25Above)
            m2 |= K01_MEAS2_RANGE_ADD_2P25;
    } else {
        if (std::fabs(sig.range - firstRange) > kRange24BitBeyond)
            m2 |= K01_MEAS2_RANGE_24BIT;
    }
    if (detailed) {
        m2 |= std::uint8_t(trackingClass(sig.trackingStatus) << 2);
        if (f & b.detail2[0]) m2 |= 0x20;
        if (f & b.detail2[1]) m2 |= 0x40;
    }
    if (m2) {
        m1 |= K01_MEAS_HAS_FLAGS2;
        out.measLen = 28;
    }

    std::uint8_t m3 = 0;
    if (f & b.flags3_04) m3 |= 0x04;
    for (unsigned k = 0; k < 4; ++k)
        if (f & b.flags3_hi[k]) m3 |= std::uint8_t(0x08 << k);
    if (detailed) {
        if (f & b.detail3[0]) m3 |= 0x01;
        if (f & b.detail3[1]) m3 |= 0x02;
    }
    if (m3 || detailed) {
        m1 |= K01_MEAS_HAS_FLAGS2;
        m2 |= K01_MEAS_EXTENDED;
        out.measLen = 29;
    }
    out.measFlags = m1;
    out.measFlags2 = m2;
    out.measFlags3 = m3;
    return true;
}

// The satellite's own fields, when its first signal (flags `f0`) is valid.
template <class Sig, class Sat>
[[gnu::always_inline]] inline bool satelliteHeader(const Sat &sat, std::uint32_t f0, k01_meas_sv_t &out, bool detail)
{
    const MeasFlagBits &b = bitsOf<Sig>();
    if (!isValid<Sig>(f0, detail))
        return false;

    out.svLen = 10;
    out.svId = std::uint8_t(sat.svId);
    out.rt_sattype = std::uint8_t(sat.rt_sattype);
    out.antennaNumber = std::uint8_t(sat.antennaNumber);
    out.fdmaChannel = std::uint8_t(sat.rt_sattype == 2 ? sat.fdmaChannel : sat.receiverChannel);
    out.elevation = std::int16_t(roundHalfAway(sat.elevation));
    out.azimuth = std::uint16_t(roundHalfAway(sat.azimuth));
    out.geomSlipCount = std::uint8_t(sat.geomSlipCount);
    out.ionoSlipCount = std::uint8_t(sat.ionoSlipCount);
    out.spare = 0;

    std::uint8_t fl = (f0 & b.satelliteSlip) ? 0x02 : 0x00;
    if (sat.svFlags & 0x10) fl |= 0x04;
    if (sat.svFlags & 0x08) fl |= 0x08;
    if (sat.svFlags & 0x02) fl |= 0x10;
    if (sat.svFlags & 0x04) fl |= 0x20;
    if (sat.geomSlipCount != 0 || sat.ionoSlipCount != 0) {
        fl |= K01_SV_HAS_FLAGS2;
        out.svFlags2 = K01_SV2_HAS_SLIP_COUNTS;
        out.svLen = 14;
    } else {
        out.svFlags2 = 0;
    }
    out.svFlags = fl;
    return true;
}

template <class Sig, class Sat>
bool satelliteToEpoch(const Sat &sat, k01_meas_sv_t &out, bool detail)
{
    const std::int64_t nsig = rec35_count(sat.meas);
    const Sig *sigs = static_cast<const Sig *>(sat.meas.d);
    // A satellite without signals has no first signal to be valid by.
    if (nsig <= 0 || !satelliteHeader<Sig>(sat, std::uint32_t(sigs[0].measFlags), out, detail))
        return false;
    unsigned kept = 0;
    for (std::int64_t j = 0; j < nsig && kept < K01_MEAS_MAX_SIGNALS; ++j)
        if (signalToEpoch(sigs[j], sat, sigs[0].range, out.meas[kept], detail))
            ++kept;
    out.numMeas = std::uint8_t(kept);
    return true;
}

// The epoch fields that both measurement sub-records carry, under the same names.
template <class Sig, class Sat>
void satellitesToEpoch(const rec35_array_t &sv, k01_meas_epoch_t &ep, bool detail)
{
    const std::int64_t n = rec35_count(sv);
    const Sat *sats = static_cast<const Sat *>(sv.d);
    unsigned kept = 0;
    for (std::int64_t i = 0; i < n && kept < K01_MEAS_MAX_SVS; ++i)
        if (satelliteToEpoch<Sig>(sats[i], ep.sv[kept], detail))
            ++kept;
    ep.numSvs = std::uint8_t(kept);
}

template <class Sat>
bool firstSvFlag20(const rec35_array_t &sv)
{
    return rec35_count(sv) > 0 && (static_cast<const Sat *>(sv.d)[0].svFlags & 0x20);
}

std::uint8_t epochFlags(bool flag20)
{
    // raimFault and the clock block are always present, clkDrift never.
    constexpr std::uint8_t base = K01_EPOCH_HAS_RAIM_FAULT | K01_EPOCH_HAS_CLOCK_BLOCK;
    return flag20 ? base | 0x40 : base;
}

void epochHeader(k01_meas_epoch_t &ep, std::int32_t weekNum, std::int32_t receiveTime, double clkOffset,
                 std::int32_t raimFault, std::uint8_t flags)
{
    ep.hdrLen = 18;
    ep.weekNum = std::uint16_t(weekNum);
    ep.receiveTime = double(std::uint32_t(receiveTime));
    ep.clkOffset = float(clkOffset);
    ep.clkDrift = 0.0f;
    ep.raimFault = std::uint8_t(raimFault);
    ep.epochFlags = flags;
}

} // namespace

bool convertSignal(const rec35_sub9_meas_data_t &sig, const rec35_sub9_meas_t &sat, k01_meas_data_t &out, bool detail)
{
    // The satellite has at least this signal, so its first one exists.
    return signalToEpoch(sig, sat, static_cast<const rec35_sub9_meas_data_t *>(sat.meas.d)[0].range, out, detail);
}

bool convertSignal(const rec35_sub19_meas_data_t &sig, const rec35_sub19_sv_t &sat, k01_meas_data_t &out,
                   bool detail)
{
    return signalToEpoch(sig, sat, static_cast<const rec35_sub19_meas_data_t *>(sat.meas.d)[0].range, out, detail);
}

static void convertSub9Header(const rec35_sub9_epoch_t &epoch, const rec35_sub9_clock_t &clock, bool firstSvFlag20,
                       k01_meas_epoch_t *dst)
{
    epochHeader(*dst, epoch.weekNum, epoch.receiveTime, clock.clkOffset, epoch.raimFault, epochFlags(firstSvFlag20));
    fillClock(dst->clock, clock.referenceSystem, clock.system);
}

bool convertSatellite(const rec35_sub9_meas_t &sat, k01_meas_sv_t &out, bool detail)
{
    return satelliteToEpoch<rec35_sub9_meas_data_t>(sat, out, detail);
}

bool convertSatellite(const rec35_sub19_sv_t &sat, k01_meas_sv_t &out, bool detail)
{
    return satelliteToEpoch<rec35_sub19_meas_data_t>(sat, out, detail);
}

void convertSub9Epoch(const rec35_sub9_t *src, k01_meas_epoch_t *dst, bool detail, k01_status *status)
{
    convertSub9Header(src->epoch, src->clock, firstSvFlag20<rec35_sub9_meas_t>(src->sv), dst);
    satellitesToEpoch<rec35_sub9_meas_data_t, rec35_sub9_meas_t>(src->sv, *dst, detail);
    *status = K01_OK;
}

void convertSub19Epoch(const rec35_sub19_t *src, k01_meas_epoch_t *dst, bool detail, k01_status *status)
{
    epochHeader(*dst, src->weekNum, src->receiveTime, src->clkOffset, src->raimFault,
                epochFlags(firstSvFlag20<rec35_sub19_sv_t>(src->sv)));
    fillClock(dst->clock, src->referenceSystem, src->system);
    satellitesToEpoch<rec35_sub19_meas_data_t, rec35_sub19_sv_t>(src->sv, *dst, detail);
    *status = K01_OK;
}

// --------------------------------------------------------------- post-step

std::uint16_t rec35_deliver_sub2_as_29(k01_reader *reader, const void *plain, std::uint16_t *type_out,
                                       k01_status *status)
{
    rec29_t &r = *k01_rec<rec29_t>(reader->rec.rec29);
    *type_out = 29;
    if (convertSub2Position(static_cast<const rec35_sub2_t *>(plain), &r, status) != K01_OK)
        return 0;
    return k01_k0x_put_long_header(reader, rec29_dat_length(r), 29);
}

namespace {

std::uint16_t deliver_epoch(k01_reader *reader, std::uint16_t *type_out)
{
    *type_out = 27;
    reader->rec27_svs_used = K01_MEAS_MAX_SVS; // any entry may have been written
    return k01_k0x_put_long_header(reader, k01_meas_dat_length(*k01_rec<k01_meas_epoch_t>(reader->rec.rec27)), 27);
}

} // namespace

std::uint16_t rec35_deliver_sub9_as_27(k01_reader *reader, const void *plain, std::uint16_t *type_out,
                                       k01_status *status)
{
    convertSub9Epoch(static_cast<const rec35_sub9_t *>(plain), k01_rec<k01_meas_epoch_t>(reader->rec.rec27),
                     reader->options.rec35MeasFlagsDetail != 0, status);
    return deliver_epoch(reader, type_out);
}

std::uint16_t rec35_deliver_sub19_as_27(k01_reader *reader, const void *plain, std::uint16_t *type_out,
                                        k01_status *status)
{
    convertSub19Epoch(static_cast<const rec35_sub19_t *>(plain), k01_rec<k01_meas_epoch_t>(reader->rec.rec27),
                      reader->options.rec35MeasFlagsDetail != 0, status);
    return deliver_epoch(reader, type_out);
}

// ------------------------------------------ subtype 9 from its decoded form
//
// Read only as type-27 epochs, subtype 9 is converted straight from its
// decoded structure (its delta coding undone): each element's plain members
// are built where the conversion takes them, by the plain pass compiled
// from the subtype's descriptor, relabelled as its relabelling does, and
// converted by the steps of convertSub9Epoch. The plain structure is built
// only if it is asked for; the epoch is the same byte for byte.

void rec35_relabel_sub9_signal(std::int32_t svId, rec35_sub9_meas_data_t &m)
{
    if (m.blockType != 6 || m.trackType != 26)
        return;
    auto flags = std::uint32_t(m.measFlags);
    m.phase = adjustHalfCycle(m.phase, &flags, std::uint32_t(0x20), std::uint8_t(svId));
    m.measFlags = std::int32_t(flags);
}

namespace {

constexpr const rec35_type &kSub9 = rec35_sub9_root;
constexpr std::size_t kSystemAt = rec35_decoded_offset(kSub9, 1) + rec35_decoded_offset(rec35_sub2_clock_record, 3);
constexpr std::size_t kSvAt = rec35_decoded_offset(kSub9, 2);
constexpr std::size_t kSystemSize = rec35_decoded_size(rec35_sub2_system_record);
constexpr std::size_t kSatSize = rec35_decoded_size(rec35_sub9_meas_record);
constexpr std::size_t kSatFlagsAt = rec35_decoded_offset(rec35_sub9_meas_record, 5);
constexpr std::size_t kSatMeasAt = rec35_decoded_offset(rec35_sub9_meas_record, 10);
constexpr std::size_t kSignalSize = rec35_decoded_size(rec35_sub9_meas_data_record);
// BeiDou in its second numbering (system 7) and the current one (10).
constexpr std::int32_t kBeidouSecond = 7;
constexpr std::int32_t kBeidouCurrent = 10;

template <class T>
std::uint8_t *bytes_of(T &t)
{
    return reinterpret_cast<std::uint8_t *>(&t);
}

const std::uint8_t *elements_of(const rec35_array_t &a)
{
    return static_cast<const std::uint8_t *>(a.d);
}

// A decoded signal's plain members, relabelled when `second`.
[[gnu::always_inline]] inline void plain_signal(const std::uint8_t *sig, std::int32_t svId, bool second,
                                                rec35_sub9_meas_data_t &out)
{
    rec35_compiled::plain_fields<kSub9, 11, 2, 0, 10, 0>(sig, bytes_of(out));
    if (second)
        rec35_relabel_sub9_signal(svId, out);
}

} // namespace

std::uint16_t rec35_deliver_sub9_decoded_as_27(k01_reader *reader, const std::uint8_t *decoded, bool relabel,
                                               std::uint16_t *type_out, k01_status *status)
{
    using rec35_compiled::plain_fields;
    const std::uint8_t *m = decoded + REC35_VERSION_SIZE;
    const bool detail = reader->options.rec35MeasFlagsDetail != 0;
    k01_meas_epoch_t *ep = k01_rec<k01_meas_epoch_t>(reader->rec.rec27);

    rec35_sub9_epoch_t epoch;
    plain_fields<kSub9, 4, 0>(m + rec35_decoded_offset(kSub9, 0), bytes_of(epoch));
    rec35_sub9_clock_t clock;
    plain_fields<kSub9, 3, 1>(m + rec35_decoded_offset(kSub9, 1), bytes_of(clock));
    // The clock items the record can hold.
    const auto system = k01_fetch<rec35_array_t>(m, kSystemAt);
    const std::int64_t nsys = std::min<std::int64_t>(rec35_count(system), K01_MEAS_MAX_CLOCK_ITEMS);
    rec35_sub9_system_t items[K01_MEAS_MAX_CLOCK_ITEMS];
    for (std::int64_t i = 0; i < nsys; ++i)
        plain_fields<kSub9, 2, 1, 3, 0>(elements_of(system) + std::size_t(i) * kSystemSize, bytes_of(items[i]));
    clock.system = rec35_array_t{nsys, nsys, items};

    const auto sv = k01_fetch<rec35_array_t>(m, kSvAt);
    const std::int64_t nsv = rec35_count(sv);
    const std::uint8_t *sat = elements_of(sv);
    convertSub9Header(epoch, clock, nsv > 0 && (k01_fetch<std::int64_t>(sat, kSatFlagsAt) & 0x20), ep);
    unsigned kept = 0;
    for (std::int64_t i = 0; i < nsv && kept < K01_MEAS_MAX_SVS; ++i, sat += kSatSize) {
        const auto meas = k01_fetch<rec35_array_t>(sat, kSatMeasAt);
        const std::int64_t nsig = rec35_count(meas);
        // A satellite without signals has no first signal to be valid by.
        if (nsig <= 0)
            continue;
        rec35_sub9_meas_t s;
        plain_fields<kSub9, 10, 2, 0>(sat, bytes_of(s));
        s.meas = rec35_array_t{}; // the signals are taken one by one below
        const bool second = relabel && s.rt_sattype == kBeidouSecond;
        const std::uint8_t *sig = elements_of(meas);
        rec35_sub9_meas_data_t first;
        plain_signal(sig, s.svId, second, first);
        if (second)
            s.rt_sattype = kBeidouCurrent;
        k01_meas_sv_t &out = ep->sv[kept];
        if (!satelliteHeader<rec35_sub9_meas_data_t>(s, std::uint32_t(first.measFlags), out, detail))
            continue;
        unsigned nm = 0;
        if (signalToEpoch(first, s, first.range, out.meas[nm], detail))
            ++nm;
        for (std::int64_t j = 1; j < nsig && nm < K01_MEAS_MAX_SIGNALS; ++j) {
            rec35_sub9_meas_data_t one;
            plain_signal(sig + std::size_t(j) * kSignalSize, s.svId, second, one);
            if (signalToEpoch(one, s, first.range, out.meas[nm], detail))
                ++nm;
        }
        out.numMeas = std::uint8_t(nm);
        ++kept;
    }
    ep->numSvs = std::uint8_t(kept);
    *status = K01_OK;
    return deliver_epoch(reader, type_out);
}
