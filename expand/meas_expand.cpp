// The K01 measurement epoch.
//
// In K0x files a type-27 epoch is stored compactly: big-endian integers of the
// smallest sufficient width scaled by powers of two, optional fields announced
// by flag bits, and the ranges of a satellite's later signals as differences
// to its first. Every block opens with a length byte that the decoder skips:
// it recomputes each length as the block has it in the DAT form, so the epoch
// is delivered exactly as a DAT type-27 record of the same content would be.
#include "expand/meas_expand.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "expand/field_readers.h"
#include "expand/k0x_decoders.h"
#include "expand/satellite_systems.h"
#include "reader/diagnostics.h"

namespace {

// A read position that walks through the record. Reads past the end of the
// record give zero, so counts and flags that promise more than the record
// holds decode zeros instead of reading outside it.
//
// While eight bytes are left in the record, a field of up to eight bytes is
// one load of eight, byte-swapped and shifted. Nearer the end (and past it)
// the checked readers give the same values with the missing bytes as zeros.
// A block whose every field the caller knows to lie at least eight bytes
// before the end is read by an Inside cursor, which tests nothing.
enum class Bounds { checked, inside };

template <Bounds B = Bounds::checked>
struct Cursor {
    k01_bytes rec;
    std::size_t pos;

    std::uint16_t at() const { return pos < 0xFFFF ? std::uint16_t(pos) : std::uint16_t(0xFFFF); }
    void skip(std::size_t n) { pos += n; }
    std::uint8_t u8()
    {
        if (fast()) [[likely]]
            return rec.data()[pos++];
        return k01_get_u8(rec, at_then(1));
    }
    std::uint32_t uint(unsigned width)
    {
        if (fast() && width >= 1 && width <= 4) [[likely]]
            return std::uint32_t(take(width));
        return k01_get_uint(rec, at_then(width), width);
    }
    double scaled(unsigned width, int exponent, bool is_signed)
    {
        if (fast() && width >= 1 && width <= 8) [[likely]] {
            // The integer is exact in 64 bits and the double is its one
            // rounding, as the checked reader's sum of two exact products is.
            const std::uint64_t v = take(width);
            if (!is_signed)
                return double(v) * k01_pow2(exponent);
            const unsigned shift = 64 - 8 * width;
            return double(std::int64_t(v << shift) >> shift) * k01_pow2(exponent);
        }
        return k01_get_scaled(rec, at_then(width), width, exponent, is_signed);
    }

  private:
    // Eight bytes from pos are inside the record. The record is at most
    // 0xFFFF bytes, so such positions never reach the clamp of at().
    bool fast() const
    {
        if constexpr (B == Bounds::inside) {
            assert(pos + 8 <= rec.size());
            return true;
        } else {
            return rec.size() >= 8 && pos <= rec.size() - 8;
        }
    }
    // `width` bytes (1 to 8) at pos as a big-endian number; needs fast().
    std::uint64_t take(unsigned width)
    {
        std::uint64_t v;
        std::memcpy(&v, rec.data() + pos, 8);
        pos += width;
        return k01_big_endian(v) >> (64 - 8 * width);
    }
    std::uint16_t at_then(std::size_t advance)
    {
        std::uint16_t p = at();
        pos += advance;
        return p;
    }
};

// The most bytes a satellite block without its signals and a signal block
// without extension bytes can take: an Inside cursor reads either when these
// and eight more are left.
constexpr std::size_t kSatelliteBytes = 12;
constexpr std::size_t kSignalBytes = 23;
static_assert(kSatelliteBytes <= kSignalBytes, "one bound serves both blocks");

// Epoch header fields; the header length byte is recomputed.
void readEpochHeader(Cursor<> &c, k01_meas_epoch_t &ep)
{
    c.skip(1);
    ep.hdrLen = 17;
    ep.weekNum = std::uint16_t(c.uint(2));
    ep.receiveTime = double(c.uint(4));
    ep.clkOffset = float(c.scaled(3, -19, true));
    ep.numSvs = c.u8();
    ep.epochFlags = c.u8();
    if (ep.epochFlags & K01_EPOCH_HAS_CLK_DRIFT) {
        ep.clkDrift = float(c.scaled(3, -22, true));
        ep.hdrLen = 21;
    }
    if (ep.epochFlags & K01_EPOCH_HAS_RAIM_FAULT) {
        ep.raimFault = c.u8();
        ++ep.hdrLen;
    }
}

// The clock-systems block: reference system and item count in one byte, then
// per item its clock type and value width in one byte and the value as a
// signed integer of that many bytes in units of 2^-28.
void readClockBlock(Cursor<> &c, k01_meas_clock_t &clock)
{
    c.skip(1);
    const std::uint8_t b = c.u8();
    clock.referenceSystem = b & 0x0F;
    const unsigned n = (b >> 4) & 7;
    clock.count = std::uint8_t(n);
    for (unsigned k = 0; k < n; ++k) {
        const std::uint8_t item = c.u8();
        clock.rt_clktype[k] = item & 0x0F;
        clock.systemClockOffset[k] = c.scaled((item >> 4) & 7, -28, true);
    }
    clock.blockLen = std::uint8_t(3 + 9 * n);
}

// Satellite block without its signals.
template <class C>
void readSatellite(C &c, k01_meas_sv_t &sv)
{
    c.skip(1);
    sv.svLen = 10;
    sv.svId = c.u8();
    const std::uint8_t b = c.u8();
    sv.rt_sattype = b & 0x3F;
    sv.antennaNumber = b >> 6;
    sv.fdmaChannel = c.u8();
    sv.numMeas = c.u8();
    sv.elevation = std::int8_t(c.u8());
    sv.azimuth = std::uint16_t(2 * c.u8());
    sv.svFlags = c.u8();
    if (sv.svFlags & K01_SV_HAS_FLAGS2) {
        sv.svFlags2 = c.u8() & 0x7F;
        ++sv.svLen;
    }
    if (sv.svFlags2 & K01_SV2_HAS_SLIP_COUNTS) {
        sv.geomSlipCount = c.u8();
        sv.ionoSlipCount = c.u8();
        sv.spare = c.u8();
        sv.svLen += 3;
    }
}

// The range of signal j: the first signal's full range, with a finer scale
// for the systems whose ranges need it, or a later signal's difference to it.
template <class C>
double readRangeField(C &c, unsigned j, std::uint8_t sattype)
{
    if (j >= 1)
        return c.scaled(2, -8, true);
    int exponent = -7;
    if (sattype == K01_SYS_SBAS || sattype == K01_SYS_QZSS)
        exponent = -6;
    else if (sattype == K01_SYS_FINE_RANGE)
        exponent = -10;
    return c.scaled(4, exponent, false);
}

// Signal block j of a satellite of system `sattype`; the range is left as
// stored (a difference for j >= 1). An Inside cursor stops at extension
// bytes, whose number the block does not bound, and returns false.
template <class C>
bool readSignal(C &c, k01_meas_data_t &m, unsigned j, std::uint8_t sattype)
{
    c.skip(1);
    m.measLen = 27;
    m.blockType = c.u8();
    m.trackType = c.u8();
    m.snr = std::uint16_t(c.uint(2));
    const std::uint16_t range_at = c.at();
    double range = readRangeField(c, j, sattype);
    m.phase = c.scaled(6, -15, true);
    m.slipCount = c.u8();
    m.measFlags = c.u8();
    if (m.measFlags & K01_MEAS_HAS_FLAGS2) {
        m.measFlags2 = c.u8();
        ++m.measLen;
    }
    if (m.measFlags2 & K01_MEAS_EXTENDED) {
        m.measFlags3 = c.u8();
        ++m.measLen;
    }
    if (m.measFlags3 & K01_MEAS_EXTENDED) {
        if constexpr (std::is_same_v<C, Cursor<Bounds::inside>>)
            return false;
        // Extension bytes this decoder does not interpret; the last has bit 7
        // clear (past the record's end a zero byte ends the run).
        std::uint8_t ext;
        do {
            ext = c.u8();
            ++m.measLen;
        } while (ext & K01_MEAS_EXTENDED);
    }
    if (m.measFlags & K01_MEAS_DOPPLER_VALID)
        m.doppler = float(c.scaled(3, -8, true));
    if (m.measFlags2 & K01_MEAS2_RANGE_24BIT) {
        // A third, most significant byte widens the first two bytes of the
        // range field to a signed 24-bit value.
        std::int32_t v = std::int32_t(std::uint32_t(c.u8()) << 16 | k01_get_uint(c.rec, range_at, 2));
        if (v & 0x800000)
            v -= 0x1000000;
        range = std::ldexp(double(v), -8);
    }
    m.range = range;
    return true;
}

[[noreturn]] void invalidDopplerControl(unsigned value)
{
    k01_diag_fatal(2, "The dopplerControl in k01_expand_t is set to an invalid value %d\n", int(value));
}

// Where a satellite or signal of this epoch stood in the previous one: the
// same index first (an unchanged order costs one comparison), then the first
// match from the start; -1 when absent.
template <class Entry, class Same>
int findPrevious(const Entry *entries, unsigned count, unsigned index, Same same)
{
    if (index < count && same(entries[index]))
        return int(index);
    for (unsigned k = 0; k < count; ++k)
        if (same(entries[k]))
            return int(k);
    return -1;
}

// Doppler values from the change of carrier phase since the previous epoch.
//
// A receiver that steers its clock in whole milliseconds makes clkOffset jump
// by about one millisecond; the phases of that epoch then differ by the
// cycles of one millisecond and the time difference by one millisecond, and
// both are corrected by the jump sign J. A cycle slip (a changed slip counter,
// or a phase marked as not to be differenced) gives no usable difference: the
// signal takes the value carried forward in the store, the linear
// extrapolation 2*d1 - d0 of its last two Doppler values.
void deriveDoppler(k01_meas_epoch_t &ep, k01_meas_work27 &work, std::uint8_t dopplerControl)
{
    if (dopplerControl == 1)
        return; // values are kept as decoded
    const k01_meas_epoch_t &prev = work.prevEpoch;
    const double dt = ep.receiveTime - prev.receiveTime;
    const double dclk = double(ep.clkOffset) - double(prev.clkOffset);
    const int jump = dclk > 0.5 ? 1 : (-dclk > 0.5 ? -1 : 0);
    const double seconds = (dt - jump) / 1000.0;
    if (seconds == 0.0 || !std::isfinite(seconds))
        return; // two epochs at the same time: nothing to derive from

    // Reads of the store see it as it was before this epoch; writes go to it.
    // Only the entries of signals the previous epoch had are ever read back.
    // (The loops below keep the fields they use in locals: every store into
    // the byte-packed epoch could otherwise alias them all.)
    const unsigned nprev = prev.numSvs < K01_MEAS_MAX_SVS ? prev.numSvs : K01_MEAS_MAX_SVS;
    float carried[K01_MEAS_MAX_SVS][K01_MEAS_MAX_SIGNALS];
    bool carried_valid[K01_MEAS_MAX_SVS][K01_MEAS_MAX_SIGNALS];
    for (unsigned k = 0; k < nprev; ++k) {
        const unsigned pn = std::min<unsigned>(prev.sv[k].numMeas, K01_MEAS_MAX_SIGNALS);
        for (unsigned m = 0; m < pn; ++m) {
            const k01_meas_data_t &s = work.dopplerStore.sv[k].meas[m];
            carried[k][m] = s.doppler;
            carried_valid[k][m] = (s.measFlags & K01_MEAS_DOPPLER_VALID) != 0;
        }
    }

    const unsigned nsv = ep.numSvs;
    for (unsigned i = 0; i < nsv; ++i) {
        k01_meas_sv_t &sv = ep.sv[i];
        const std::uint8_t svId = sv.svId;
        const std::uint8_t sattype = sv.rt_sattype;
        const unsigned nmeas = sv.numMeas;
        const int k = findPrevious(prev.sv, nprev, i, [&](const k01_meas_sv_t &p) {
            return p.svId == svId && p.rt_sattype == sattype;
        });
        const unsigned pn = k >= 0 ? std::min<unsigned>(prev.sv[k].numMeas, K01_MEAS_MAX_SIGNALS) : 0;
        for (unsigned j = 0; j < nmeas; ++j) {
            k01_meas_data_t &m = sv.meas[j];
            std::uint8_t flags = m.measFlags;
            const bool derive = dopplerControl == 2 || !(flags & K01_MEAS_DOPPLER_VALID);
            if (!derive)
                continue;
            const std::uint8_t blockType = m.blockType;
            const std::uint8_t trackType = m.trackType;
            const int mi = k < 0 ? -1 : findPrevious(prev.sv[k].meas, pn, j, [&](const k01_meas_data_t &p) {
                return p.blockType == blockType && p.trackType == trackType;
            });
            k01_meas_data_t &store = work.dopplerStore.sv[i].meas[j];
            float doppler = 0.0f;
            if (mi < 0) {
                m.doppler = doppler;
                m.measFlags = flags & std::uint8_t(~K01_MEAS_DOPPLER_VALID);
                store.doppler = doppler;
                store.measFlags &= std::uint8_t(~K01_MEAS_DOPPLER_VALID);
                continue;
            }
            const k01_meas_data_t &pm = prev.sv[k].meas[mi];
            const std::uint8_t pflags = pm.measFlags;
            if (m.slipCount != pm.slipCount || (flags & K01_MEAS_NO_PHASE_DIFF)) {
                if (carried_valid[k][mi]) {
                    doppler = carried[k][mi];
                    flags |= K01_MEAS_DOPPLER_VALID;
                } else {
                    flags &= std::uint8_t(~K01_MEAS_DOPPLER_VALID);
                }
            } else {
                double dphase = m.phase - pm.phase;
                // Half a cycle was added to this phase and not to the previous one.
                const std::uint8_t half = K01_MEAS_HALF_CYCLE_KNOWN | K01_MEAS_HALF_CYCLE_ADDED;
                if ((flags & half) == half && !(pflags & K01_MEAS_HALF_CYCLE_KNOWN))
                    dphase -= 0.5;
                if (jump != 0 && std::fabs(dphase) > 1000000.0)
                    dphase += jump * carrierFrequency(sattype, blockType, sv.fdmaChannel) * 0.001;
                doppler = float(dphase / seconds);
                flags |= K01_MEAS_DOPPLER_VALID;
            }
            m.doppler = doppler;
            m.measFlags = flags;
            if (flags & K01_MEAS_DOPPLER_VALID) {
                store.measFlags |= K01_MEAS_DOPPLER_VALID;
                store.doppler = (pflags & K01_MEAS_DOPPLER_VALID) ? float(2.0 * double(doppler) - double(pm.doppler))
                                                                   : doppler;
            } else {
                store.doppler = 0.0f;
                store.measFlags &= std::uint8_t(~K01_MEAS_DOPPLER_VALID);
            }
        }
    }
}

} // namespace

std::uint16_t k01_meas_dat_length(const k01_meas_epoch_t &ep)
{
    std::uint16_t len = std::uint16_t(ep.hdrLen + ep.clock.blockLen + 4);
    for (unsigned i = 0; i < ep.numSvs; ++i) {
        const k01_meas_sv_t &sv = ep.sv[i];
        len = std::uint16_t(len + sv.svLen);
        for (unsigned j = 0; j < sv.numMeas; ++j)
            len = std::uint16_t(len + sv.meas[j].measLen);
    }
    return len;
}

void dropUnwantedTrackingClasses(k01_meas_epoch_t &ep)
{
    unsigned i = 0;
    while (i < ep.numSvs) {
        const unsigned cls = (ep.sv[i].meas[0].measFlags2 & K01_MEAS2_TRACK_CLASS_MASK) >> 2;
        if (cls == 0 || cls == 4 || cls == 5) {
            ++i;
            continue;
        }
        std::memmove(&ep.sv[i], &ep.sv[i + 1], (ep.numSvs - i - 1) * sizeof(k01_meas_sv_t));
        --ep.numSvs;
        std::memset(&ep.sv[ep.numSvs], 0, sizeof(k01_meas_sv_t));
    }
}

bool parseRec27(k01_bytes rec, const k01_expand_t &opt, k01_meas_epoch_t &ep, unsigned &used)
{
    if (rec.size() > 0xFFFF)
        rec = rec.first(0xFFFF); // positions are 16-bit; 0xFFFF itself reads as zero
    // The whole structure is 22 KB; beyond the entries an earlier epoch used
    // it holds zeros already.
    std::memset(&ep, 0, offsetof(k01_meas_epoch_t, sv) + std::min(used, K01_MEAS_MAX_SVS) * sizeof(k01_meas_sv_t));
    used = 0;
    Cursor<> c{rec, 4};
    // Blocks that start before this position are read without tests.
    const std::size_t inside_before = rec.size() >= kSignalBytes + 8 ? rec.size() - kSignalBytes - 8 : 0;
    readEpochHeader(c, ep);
    if (ep.epochFlags & K01_EPOCH_HAS_CLOCK_BLOCK)
        readClockBlock(c, ep.clock);
    if (ep.numSvs > K01_MEAS_MAX_SVS) {
        ep.numSvs = 0; // the structure never claims more than it holds
        return false;
    }

    for (unsigned i = 0; i < ep.numSvs; ++i) {
        k01_meas_sv_t &sv = ep.sv[i];
        used = i + 1;
        if (c.pos < inside_before) {
            Cursor<Bounds::inside> in{rec, c.pos};
            readSatellite(in, sv);
            c.pos = in.pos;
        } else {
            readSatellite(c, sv);
        }
        if (opt.sys5ToSys7 && sv.rt_sattype == K01_SYS_BEIDOU_FIRST) {
            sv.svId = remapSys5Prn(sv.svId);
            sv.rt_sattype = K01_SYS_BEIDOU_SECOND;
        }
        if (sv.numMeas > K01_MEAS_MAX_SIGNALS) {
            // The epoch keeps the satellites decoded so far.
            sv.numMeas = 0;
            ep.numSvs = std::uint8_t(i);
            return false;
        }
        for (unsigned j = 0; j < sv.numMeas; ++j) {
            k01_meas_data_t &m = sv.meas[j];
            bool read = false;
            if (c.pos < inside_before) {
                Cursor<Bounds::inside> in{rec, c.pos};
                read = readSignal(in, m, j, sv.rt_sattype);
                if (read)
                    c.pos = in.pos;
                else
                    m = k01_meas_data_t{}; // read again, extension bytes and all
            }
            if (!read)
                readSignal(c, m, j, sv.rt_sattype);
            if (m.measFlags2 & K01_MEAS2_RANGE_ADD_2P25)
                m.range += 33554431.0;
            // The band-2 type-7 range difference of GPS satellite 1 is stored
            // 256 m low when the epoch has no clock block.
            if (!(ep.epochFlags & K01_EPOCH_HAS_CLOCK_BLOCK) && sv.rt_sattype == K01_SYS_GPS && sv.svId == 1 &&
                m.blockType == 2 && m.trackType == 7 && m.range < -30.0)
                m.range += 256.0;
            if (j >= 1)
                m.range += sv.meas[0].range;
        }
        if (opt.sys7ToSys10 && sv.rt_sattype == K01_SYS_BEIDOU_SECOND) {
            for (unsigned j = 0; j < sv.numMeas; ++j) {
                k01_meas_data_t &m = sv.meas[j];
                if (m.blockType == 6 && m.trackType == 26)
                    m.phase = adjustHalfCycle(m.phase, &m.measFlags, K01_MEAS_HALF_CYCLE_ADDED, sv.svId);
            }
            sv.rt_sattype = K01_SYS_BEIDOU;
        }
    }
    return true;
}

std::uint16_t expandRec27(k01_reader *reader, k01_bytes rec)
{
    k01_meas_epoch_t &ep = *k01_rec<k01_meas_epoch_t>(reader->rec.rec27);
    k01_meas_work27 &work = *k01_meas_work(reader);
    const k01_expand_t &opt = reader->options;

    unsigned used = reader->rec27_svs_used;
    const bool complete = parseRec27(rec, opt, ep, used);
    reader->rec27_svs_used = std::uint8_t(used); // entries that may hold values
    // The option is looked at once a satellite with a valid signal count
    // has been read.
    if (ep.numSvs > 0 && (opt.dopplerControl == 0 || opt.dopplerControl > 3))
        invalidDopplerControl(opt.dopplerControl);
    if (!complete)
        return 0; // nothing delivered

    deriveDoppler(ep, work, opt.dopplerControl);
    // The next epoch looks only at the satellites this one has.
    std::memcpy(&work.prevEpoch, &ep, offsetof(k01_meas_epoch_t, sv) + ep.numSvs * sizeof(k01_meas_sv_t));
    if (!opt.keepAllSatellites)
        dropUnwantedTrackingClasses(ep);

    const std::uint16_t len = k01_meas_dat_length(ep);
    reader->header[0] = 0x74;
    reader->header[1] = std::uint8_t(len & 0xFF);
    reader->header[2] = std::uint8_t(len >> 8);
    reader->header[3] = 27;
    return ep.numSvs ? len : 0;
}

std::uint16_t k01_k0x_rec27(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    // Types 36 to 39 arrive here rebuilt as plain type-27 records.
    return expandRec27(reader, rec);
}
