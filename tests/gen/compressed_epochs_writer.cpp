/*
 * Encodes measurement epochs as compressed records of types 36 to 39, and builds the epoch series
 * and files that tests read back. Each epoch is first reduced to its stored integers, then coded
 * as changes against a prediction that continues the two epochs before it in a straight line. The
 * encoder keeps the same reference and prediction as a reader and advances them with the epoch the
 * reader rebuilds, so records must be read in the order they were encoded, starting at a key
 * record of type 38. The generators work in stored steps and pair each compressed record with its
 * plain epoch, so both forms can be written to files and compared.
 */
#include "tests/gen/compressed_epochs_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace k0xgen {

// The stored field values of one epoch, as the format's raw epoch holds them
// (numbers instead of byte strings; wrap-around arithmetic on their widths).
namespace {

// Four bytes in steps of 2^-7 m end just below 2^25 m. Longer first-signal ranges are stored less
// this amount, with bit 1 of measFlags2 set to have it added back.
constexpr double kRangeExtension = 33554431.0; // 2^25 - 1 m

// One signal in stored form. Optional fields that the flags rule out stay 0, which lets later code
// test mf2 without first testing mf.
struct Sig {
    std::uint8_t len = 0, block = 0, track = 0;
    std::uint16_t snr = 0;
    // Left alignment puts the top byte of a two-byte and a three-byte range in the same place, and
    // lets arithmetic modulo 2^32 wrap at the field's own width.
    std::uint32_t range = 0;   // the 4 range bytes as one big-endian number (later signals left-aligned)
    std::uint64_t phase = 0;   // 48 bits
    std::uint8_t slip = 0, mf = 0, mf2 = 0, mf3 = 0;
    std::uint32_t doppler = 0; // 24 bits
};

// One satellite in stored form. len counts the bytes of its own fields, not those of its signals,
// which carry their own len.
struct Sv {
    std::uint8_t len = 0, id = 0, sattype = 0, antenna = 0, fdma = 0, numMeas = 0;
    std::uint8_t elevation = 0, azimuth = 0, flags = 0, flags2 = 0;
    std::uint8_t slip[3] = {};
    Sig sig[6];
};

// The clock block. refCount holds the reference system in bits 0 to 3 and the item count in bits 4
// to 6, so at most 7 slots are in use.
struct Clock {
    std::uint8_t len = 0, refCount = 0;
    std::uint8_t header[8] = {};
    std::uint64_t slot[8] = {}; // 56 bits, sign-extended
};

} // namespace

// The state shared by encoder and reader. Everything in it is a plain value, so assigning an epoch
// copies all its satellites and signals.
struct EncoderModel {
    struct Epoch {
        std::uint8_t hdrLen = 0;
        std::uint16_t week = 0;
        std::uint32_t time = 0, clk = 0; // clk: 24 bits
        std::uint8_t numSvs = 0, flags = 0;
        std::uint32_t drift = 0;         // 24 bits
        std::uint8_t raim = 0;
        Clock clock;
        // Satellites are matched by position, not by id. Slots past numSvs are zero in a freshly
        // converted epoch, so an added satellite is coded against zeros.
        Sv sv[116];
        bool compressible = true; // every stored byte can travel in types 36, 37 and 39
    };
    Epoch ref, pred; // what a reader holds: the last epoch and the prediction
};

namespace {

using Epoch = EncoderModel::Epoch;

// The test for 8 bytes is needed because shifting a 64-bit value by 64 is undefined. 3 bytes give
// 0xFFFFFF.
std::uint64_t mask_of(unsigned bytes) { return bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1; }

// Sign-extends the low bytes of v and drops whatever lies above them: 0x80 with 1 byte gives -128.
// The width must be 1 to 8, since 0 would shift by 64.
std::int64_t signed_of(std::uint64_t v, unsigned bytes)
{
    const unsigned unused = 64 - 8 * bytes;
    return std::int64_t(v << unused) >> unused;
}

// Rounds to the nearest step of 2^exponent and wraps to the width, negatives in two's complement:
// -0.5 with exponent -2 and 2 bytes is -2 steps, stored as 0xFFFE. A value too large for the field
// wraps without an error.
std::uint64_t steps_of(double value, int exponent, unsigned bytes)
{
    return std::uint64_t(std::llround(std::ldexp(value, -exponent))) & mask_of(bytes);
}

// The power of two of one range step in metres. Signals after the first hold a difference to it
// and share one step; the first signal's step depends on the satellite type.
int range_exponent(std::uint8_t sattype, unsigned j)
{
    if (j > 0)
        return -8;
    return sattype == 1 || sattype == 4 ? -6 : sattype == 8 ? -10 : -7;
}

// Bytes of a value that only repeat the sign, as the rebuilt clock block drops them.
unsigned minimal_width(std::uint64_t slot56)
{
    std::uint8_t b[7];
    for (unsigned i = 0; i < 7; ++i)
        b[i] = std::uint8_t(slot56 >> (8 * (6 - i)));
    unsigned drop = 0;
    // A leading byte goes only if the next one still shows the same sign. Step value 128 needs the
    // two bytes 00 80, because 80 alone would read as -128. Stopping at 6 leaves one byte for zero
    // and keeps drop + 1 inside the array.
    while (drop < 6 && ((b[drop] == 0 && !(b[drop + 1] & 0x80)) || (b[drop] == 0xFF && (b[drop + 1] & 0x80))))
        ++drop;
    return 7 - drop;
}

// Converts an epoch to stored integers without touching encoder state. It throws on input the
// writer does not support, and clears compressible where types 36, 37 and 39 could not reproduce
// the plain record byte for byte.
std::unique_ptr<Epoch> epoch_of(const MeasEpoch &e)
{
    auto t = std::make_unique<Epoch>();
    // A count given explicitly is refused; the number of satellites comes from the list itself, as
    // the number of signals does below.
    if (e.numSvs >= 0 || e.svs.size() > 116)
        throw std::invalid_argument("the encoder writes the satellites it is given, at most 116");
    // The drift takes three bytes and the raim value one, so epochFlags 0x12 gives a header of 16
    // bytes.
    t->hdrLen = std::uint8_t(12 + (e.epochFlags & 0x02 ? 3 : 0) + (e.epochFlags & 0x10 ? 1 : 0));
    t->week = e.weekNum;
    t->time = e.receiveTime;
    t->clk = std::uint32_t(steps_of(e.clkOffset, -19, 3));
    t->numSvs = std::uint8_t(e.svs.size());
    t->flags = e.epochFlags;
    if (e.epochFlags & 0x02)
        t->drift = std::uint32_t(steps_of(e.clkDrift, -22, 3));
    if (e.epochFlags & 0x10)
        t->raim = e.raimFault;
    if (e.epochFlags & 0x20) {
        Clock &c = t->clock;
        c.refCount = std::uint8_t((e.referenceSystem & 0x0F) | (e.clock.size() & 7) << 4);
        // Two bytes for len and refCount; each item then adds one header byte and its width.
        c.len = 2;
        for (unsigned k = 0; k < e.clock.size() && k < 7; ++k) {
            const MeasClockItem &item = e.clock[k];
            if (item.width == 0)
                throw std::invalid_argument("clock items of width 0 are not written");
            c.header[k] = std::uint8_t((item.clockType & 0x0F) | (item.width & 7) << 4);
            // The value wraps to the item's own width first and is then sign-extended to 56 bits,
            // so items of different widths can be subtracted. One step below zero at width 1 is FF
            // and becomes seven FF bytes.
            c.slot[k] = std::uint64_t(signed_of(steps_of(item.value, -28, item.width), item.width)) & mask_of(7);
            c.len = std::uint8_t(c.len + 1 + item.width);
            // A rebuilt clock block holds each value in the fewest bytes.
            if (minimal_width(c.slot[k]) != item.width)
                t->compressible = false;
        }
    }
    for (unsigned i = 0; i < e.svs.size(); ++i) {
        const MeasSv &m = e.svs[i];
        Sv &sv = t->sv[i];
        if (m.numMeas >= 0 || m.signals.size() > 6)
            throw std::invalid_argument("the encoder writes the signals it is given, at most 6");
        if ((m.svFlags & 0x80) && (m.svFlags2 & 0x80))
            throw std::invalid_argument("svFlags2 extension bytes are not written");
        // Bit 7 of svFlags announces svFlags2, and bit 0 of that announces the three slip bytes.
        // With both present, len is 8 + 1 + 3 = 12.
        const bool f2 = m.svFlags & 0x80, slips = f2 && (m.svFlags2 & 0x01);
        sv.len = std::uint8_t(8 + (f2 ? 1 : 0) + (slips ? 3 : 0));
        sv.id = m.svId;
        sv.sattype = m.sattype & 0x3F;
        sv.antenna = m.antennaNumber & 3;
        sv.fdma = m.fdmaChannel;
        sv.numMeas = std::uint8_t(m.signals.size());
        // The cast keeps the two's complement byte, so a move from 0 to -1 is a change of -1 for
        // code_small even though the bytes go from 00 to FF.
        sv.elevation = std::uint8_t(m.elevation);
        // Stored in units of two degrees, so an odd azimuth loses its last degree.
        sv.azimuth = std::uint8_t(m.azimuth / 2);
        sv.flags = m.svFlags;
        sv.flags2 = f2 ? m.svFlags2 : 0;
        if (slips)
            std::memcpy(sv.slip, m.slip, 3);
        for (unsigned j = 0; j < m.signals.size(); ++j) {
            const MeasSignal &s = m.signals[j];
            Sig &g = sv.sig[j];
            // Each flag byte announces the next with its bit 7, so a later one counts only when
            // all those before it are present.
            const bool has2 = s.measFlags & 0x80, has3 = has2 && (s.measFlags2 & 0x80);
            const bool ext = has3 && (s.measFlags3 & 0x80);
            const bool wide = has2 && (s.measFlags2 & 0x01);
            if (wide && j == 0)
                throw std::invalid_argument("signal 0 has no 24-bit range");
            // A first signal with Doppler and no second flag byte takes 13 + 4 + 3 = 20 bytes; a
            // later one with nothing optional takes 15.
            g.len = std::uint8_t(13 + (j == 0 ? 4 : 2) + (has2 ? 1 : 0) + (has3 ? 1 : 0) + (ext ? s.extension.size() : 0) +
                                 (s.measFlags & 0x04 ? 3 : 0) + (wide ? 1 : 0));
            g.block = s.blockType;
            g.track = s.trackType;
            g.snr = s.snr;
            // Four bytes for the first signal, three or two for the others, shifted up to the top
            // of the word. A two-byte difference of -1 step is held as 0xFFFF0000.
            if (j == 0)
                g.range = std::uint32_t(steps_of(s.range, range_exponent(sv.sattype, 0), 4));
            else if (wide)
                g.range = std::uint32_t(steps_of(s.range, -8, 3) << 8);
            else
                g.range = std::uint32_t(steps_of(s.range, -8, 2) << 16);
            g.phase = steps_of(s.phase, -15, 6);
            g.slip = s.slipCount;
            g.mf = s.measFlags;
            g.mf2 = has2 ? s.measFlags2 : 0;
            g.mf3 = has3 ? s.measFlags3 : 0;
            if (s.measFlags & 0x04)
                g.doppler = std::uint32_t(steps_of(s.doppler, -8, 3));
            // Extension bytes have no place in a compressed epoch.
            if (ext)
                t->compressible = false;
        }
    }
    return t;
}

// The prediction after `now`: itself, with time, clock offset and every
// present signal's range, phase and Doppler continued linearly from `before`.
void move_references(EncoderModel &m, const Epoch &now)
{
    // Modular arithmetic carries the line across a wrap: in one byte, 0xFE followed by 0x01
    // predicts 0x04.
    auto line = [](std::uint64_t older, std::uint64_t newer, unsigned bytes) {
        return (2 * newer - older) & mask_of(bytes);
    };
    // This is a reference into the model, not a copy, so m.ref may be replaced only after the
    // prediction is finished.
    const Epoch &before = m.ref;
    Epoch next = now;
    next.time = std::uint32_t(line(before.time, now.time, 4));
    next.clk = std::uint32_t(line(before.clk, now.clk, 3));
    for (unsigned i = 0; i < now.numSvs; ++i)
        for (unsigned j = 0; j < now.sv[i].numMeas; ++j) {
            // The older value comes from the same position, whatever satellite was there. If that
            // slot was empty the older value is 0 and the prediction is twice the new one.
            const Sig &o = before.sv[i].sig[j], &n = now.sv[i].sig[j];
            Sig &p = next.sv[i].sig[j];
            p.range = std::uint32_t(line(o.range, n.range, 4));
            p.phase = line(o.phase, n.phase, 6);
            p.doppler = std::uint32_t(line(o.doppler, n.doppler, 3));
        }
    m.pred = next;
    m.ref = now;
}

// Codes the change of an n-byte field from `ref` to `target`: the fewest
// bytes of sign and magnitude (codes below `full`), else the whole field
// (code `full`). Appends the bytes and returns the code.
unsigned code_delta(Bytes &out, std::uint64_t ref, std::uint64_t target, unsigned n, unsigned full)
{
    const std::uint64_t m = mask_of(n);
    // The difference is taken modulo the field width, so a change across the wrap stays small.
    const std::uint64_t diff = (target - ref) & m;
    if (diff == 0)
        return 0;
    const bool negative = (diff >> (8 * n - 1)) & 1;
    const std::uint64_t magnitude = negative ? (~diff + 1) & m : diff;
    // The top bit of the first byte is the sign, so k bytes hold magnitudes below 2^(8k-1). A
    // change of 300 is too large for one byte and goes out as 01 2C with code 2; -300 goes out as
    // 81 2C.
    for (unsigned k = 1; k < full && k <= n; ++k)
        if (magnitude < (1ull << (8 * k - 1))) {
            for (unsigned i = 0; i < k; ++i) {
                std::uint8_t b = std::uint8_t(magnitude >> (8 * (k - 1 - i)));
                if (i == 0 && negative)
                    b |= 0x80;
                out.push_back(b);
            }
            return k;
        }
    // The fallback sends the target itself, so the reader needs no prediction for this field.
    for (unsigned i = 0; i < n; ++i)
        out.push_back(std::uint8_t(target >> (8 * (n - 1 - i))));
    return full;
}

// A small change in a code of b + 1 bits (S = 2^b): -S + 1 to S - 1, else the
// escape S and the whole field.
unsigned code_small(Bytes &out, std::uint64_t ref, std::uint64_t target, unsigned n, unsigned S)
{
    // With S = 4, codes 0 to 3 are changes of 0 to 3, codes 5 to 7 are -3 to -1, and 4 is the
    // escape. A change of -1 gives 8 - 1 = 7 and appends no bytes; -4 already needs the whole
    // field.
    const std::int64_t d = signed_of((target - ref) & mask_of(n), n);
    if (d >= 0 && d < std::int64_t(S))
        return unsigned(d);
    if (d < 0 && d > -std::int64_t(S))
        return unsigned(std::int64_t(2 * S) + d);
    for (unsigned i = 0; i < n; ++i)
        out.push_back(std::uint8_t(target >> (8 * (n - 1 - i))));
    return S;
}

// Appends the low n bytes of v, most significant first; higher bits are dropped.
void push_be(Bytes &out, std::uint64_t v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        out.push_back(std::uint8_t(v >> (8 * (n - 1 - i))));
}

void encode_clock(const Clock &t, const Clock &p, Bytes &out)
{
    const unsigned count = (t.refCount >> 4) & 7;
    // Bits 4 to 6, the item width, are masked out because the reader derives the width from the
    // rebuilt value. The test on k keeps a last item without a partner from being compared with an
    // unused slot.
    auto differs = [&](unsigned k) { return k < count && (t.header[k] & 0x8F) != (p.header[k] & 0x8F); };
    // An index and not a reference, since appending to out may move its storage. The control byte
    // is reserved here and filled in as the codes become known.
    std::size_t control = out.size();
    out.push_back(0);
    // The first control byte covers the block's len and refCount as well as items 0 and 1, so a
    // change in any of them sets bit 7 and sends both headers.
    if (t.len != p.len || t.refCount != p.refCount || differs(0) || differs(1)) {
        out[control] |= 0x80;
        out.push_back(t.len);
        out.push_back(t.refCount);
    }
    for (unsigned k = 0; k < count; ++k) {
        // From the third item on, each pair opens its own control byte, whose bit 7 says that the
        // headers of that pair follow.
        if (k % 2 == 0 && k > 0) {
            control = out.size();
            out.push_back(differs(k) || differs(k + 1) ? 0x80 : 0);
        }
        if (out[control] & 0x80)
            out.push_back(t.header[k]);
        // Codes 1 to 6 are the byte count of a change and 7 is the whole slot. The even item's
        // code sits in bits 4 to 6 and the odd one's in bits 1 to 3, so codes 2 and 1 give 0x22.
        const unsigned code = code_delta(out, p.slot[k], t.slot[k], 7, 7);
        out[control] = std::uint8_t(out[control] | (k % 2 == 0 ? code << 4 : code << 1));
    }
}

// Types 36 (full) and 37: `w` becomes what the reader rebuilds.
bool encode_delta(const Epoch &t, const Epoch &p, bool full, Bytes &out, Epoch &w)
{
    // Starts from the target, and fields the record leaves out are put back to the prediction
    // below. On a false return out and w are half written, and the caller must discard both.
    w = t;
    const std::size_t c0 = out.size();
    out.push_back(0);
    // Drift and raim count only when their flags are set. Time, clock offset and satellite count
    // have their own codes below and do not force a header.
    const bool header = t.hdrLen != p.hdrLen || t.week != p.week || t.flags != p.flags ||
                        ((t.flags & 0x02) && t.drift != p.drift) || ((t.flags & 0x10) && t.raim != p.raim);
    if (header) {
        out[c0] |= 0x80;
        out.push_back(t.hdrLen);
        push_be(out, t.week, 2);
        out.push_back(t.flags);
        if (t.flags & 0x02)
            push_be(out, t.drift, 3);
        if (t.flags & 0x10)
            out.push_back(t.raim);
    } else {
        // Without a header the reader keeps its predicted values, even for fields the flags mark
        // as absent. Copying the target's zeros would make the two models drift apart.
        w.drift = p.drift;
        w.raim = p.raim;
    }
    // Control byte: bit 7 header, bits 5 and 6 time, bits 3 and 4 clock offset, bits 0 to 2
    // satellite count. The extra bytes follow in the order of these calls, so swapping two calls
    // changes the format.
    out[c0] = std::uint8_t(out[c0] | code_delta(out, p.time, t.time, 4, 3) << 5);
    out[c0] = std::uint8_t(out[c0] | code_delta(out, p.clk, t.clk, 3, 3) << 3);
    out[c0] = std::uint8_t(out[c0] | code_small(out, p.numSvs, t.numSvs, 1, 4));
    if (t.flags & 0x20)
        encode_clock(t.clock, p.clock, out);
    for (unsigned i = 0; i < t.numSvs; ++i) {
        const Sv &ts = t.sv[i], &ps = p.sv[i];
        // Type 37 has no room for svFlags2, so one such satellite rules it out even when nothing
        // about it has changed.
        if (!full && (ts.flags & 0x80))
            return false;
        // Control byte per satellite: bit 7 lengths and flags, bits 4 to 6 elevation, bits 1 to 3
        // azimuth, bit 0 identity.
        const std::size_t c2 = out.size();
        out.push_back(0);
        const bool satHeader = ts.len != ps.len || ts.flags != ps.flags ||
                               ((ts.flags & 0x80) && (ts.flags2 != ps.flags2 ||
                                                      ((ts.flags2 & 1) && std::memcmp(ts.slip, ps.slip, 3) != 0)));
        if (satHeader) {
            out[c2] |= 0x80;
            out.push_back(ts.len);
            out.push_back(ts.flags);
            if (ts.flags & 0x80) {
                out.push_back(ts.flags2);
                if (ts.flags2 & 1)
                    out.insert(out.end(), ts.slip, ts.slip + 3);
            }
        }
        // Since satellites are compared by position, removing one shifts those after it, and each
        // shifted slot that now differs sends its identity again.
        if (ts.id != ps.id || ts.sattype != ps.sattype || ts.antenna != ps.antenna || ts.fdma != ps.fdma ||
            ts.numMeas != ps.numMeas) {
            out[c2] |= 0x01;
            out.push_back(ts.id);
            out.push_back(std::uint8_t(ts.antenna << 6 | ts.sattype));
            out.push_back(ts.fdma);
            out.push_back(ts.numMeas);
        }
        out[c2] = std::uint8_t(out[c2] | code_small(out, ps.elevation, ts.elevation, 1, 4) << 4);
        out[c2] = std::uint8_t(out[c2] | code_small(out, ps.azimuth, ts.azimuth, 1, 4) << 1);
        for (unsigned j = 0; j < ts.numMeas; ++j) {
            const Sig &tg = ts.sig[j], &pg = ps.sig[j];
            Sig &wg = w.sv[i].sig[j];
            const std::size_t c3 = out.size();
            // Type 36 has a third control byte for the Doppler code; type 37 does without it.
            out.insert(out.end(), full ? 3 : 2, 0);
            if (tg.len != pg.len || tg.block != pg.block || tg.track != pg.track || tg.mf != pg.mf ||
                tg.mf2 != pg.mf2 || tg.mf3 != pg.mf3) {
                // An unchanged second flag byte is no obstacle for type 37, as the reader has it
                // from the prediction. A changed signal header would have to send it, which the
                // short form cannot.
                if (!full && (tg.mf & 0x80))
                    return false;
                out[c3] |= 0x80;
                out.insert(out.end(), {tg.len, tg.block, tg.track, tg.mf});
                if (tg.mf & 0x80) {
                    out.push_back(tg.mf2);
                    if (tg.mf2 & 0x80)
                        out.push_back(tg.mf3);
                }
            }
            // Bits 0 and 1 hold the slip code, bits 2 to 6 the snr code, and bit 7 marks the
            // signal header. An snr one lower gives 32 - 1 = 31, placed as 0x7C.
            out[c3] = std::uint8_t(out[c3] | code_small(out, pg.slip, tg.slip, 1, 2));
            out[c3] = std::uint8_t(out[c3] | code_small(out, pg.snr, tg.snr, 2, 16) << 2);
            // Brings the left-aligned range down to its own width, so that a change is counted in
            // steps of the stored field. The target's flags decide the width for both sides.
            const unsigned n = j == 0 ? 4 : (tg.mf2 & 1) ? 3 : 2, shift = 32 - 8 * n;
            // The second control byte has the range code in its high half and the phase code, at
            // most 6, in its low half.
            out[c3 + 1] = std::uint8_t(code_delta(out, pg.range >> shift, tg.range >> shift, n, n) << 4);
            out[c3 + 1] = std::uint8_t(out[c3 + 1] | code_delta(out, pg.phase, tg.phase, 6, 6));
            if (tg.mf & 0x04) {
                if (full)
                    out[c3 + 2] = std::uint8_t(code_delta(out, pg.doppler, tg.doppler, 3, 3) << 6);
                else if (tg.doppler != pg.doppler)
                    return false;
            } else {
                wg.doppler = pg.doppler; // not stored; the reader keeps the prediction's
            }
        }
    }
    return true;
}

// Returns the frequency in Hz, or 0 for a band without one, which the caller has to test before
// dividing. For sattype 2 the channel is a signed byte that shifts bands 0 and 1: channel 0xFF is
// -1 and puts band 0 at 1601.4375 MHz.
double carrier_frequency(std::uint8_t sattype, std::uint8_t band, std::uint8_t channel)
{
    if (sattype == 2) {
        const double k = double(std::int8_t(channel));
        return band == 0 ? 1602e6 + k * 562.5e3 : band == 1 ? 1246e6 + k * 437.5e3 : band == 9 ? 1202.025e6 : 0.0;
    }
    static constexpr double kBands[11] = {1575.42e6, 1227.6e6, 1176.45e6, 1207.14e6, 1191.795e6, 1278.75e6,
                                          1561.098e6, 1268.52e6, 1589.742e6, 0.0, 9752e6};
    return band < 11 ? kBands[band] : 0.0;
}

double range_metres(const Sv &sv, unsigned j)
{
    const Sig &g = sv.sig[j];
    // The first signal's range is unsigned; the later ones are signed differences, in three or two
    // bytes as bit 0 of mf2 says.
    std::int64_t steps = j == 0 ? std::int64_t(g.range) : (g.mf2 & 1) ? signed_of(g.range >> 8, 3) : signed_of(g.range >> 16, 2);
    double m = std::ldexp(double(steps), range_exponent(sv.sattype, j));
    if (g.mf2 & 2)
        m += kRangeExtension;
    return m;
}

// Writes metres back as stored steps, wrapped to the field width. A value that is not finite
// returns false and leaves the range as it was.
bool store_range(Sv &sv, unsigned j, double metres, bool is24)
{
    const double steps = std::round(std::ldexp(metres, -range_exponent(sv.sattype, j)));
    if (!std::isfinite(steps))
        return false;
    const unsigned bytes = j == 0 ? 4 : is24 ? 3 : 2;
    // The reduction is done in floating point because converting a double outside the integer's
    // range is undefined. A result of -1 step in two bytes becomes 65535.
    const double modulus = std::ldexp(1.0, int(8 * bytes));
    double v = std::fmod(steps, modulus);
    if (v < 0)
        v += modulus;
    const std::uint32_t u = std::uint32_t(v);
    if (j == 0) {
        sv.sig[0].range = u;
    } else {
        const unsigned shift = 32 - 8 * bytes;
        // The bytes below the field keep their predicted content, so a comparison with another
        // range has to shift them out first.
        sv.sig[j].range = (u << shift) | (sv.sig[j].range & ((1u << shift) - 1));
    }
    return true;
}

// The range a phase epoch rebuilds: the last epoch's range moved by the
// carrier-phase change in wavelengths; kept as predicted when it cannot be.
void phase_range(const Epoch &ref, Epoch &w, unsigned i, unsigned j)
{
    const Sv &rs = ref.sv[i];
    Sv &sv = w.sv[i];
    // Starts from the last epoch's range, not the predicted one. A later signal is stored as a
    // difference, so the first signal's range is added to get the full distance.
    double range = range_metres(rs, j);
    if (j > 0)
        range += range_metres(rs, 0);
    // The phase change in cycles. Each phase is made signed before the subtraction, so a wrap of
    // the 48 bits counts as a jump of 2^33 cycles.
    const double dphi = std::ldexp(double(signed_of(sv.sig[j].phase, 6)), -15) -
                        std::ldexp(double(signed_of(rs.sig[j].phase, 6)), -15);
    const double f = carrier_frequency(sv.sattype, sv.sig[j].block, sv.fdma);
    // For sattype 2 an unlisted band leaves the predicted range. Other types without a frequency
    // go on with a wavelength of 0, which stores the last epoch's range again.
    if (sv.sattype == 2 && f == 0.0)
        return;
    // A growing phase shortens the range: 1000 cycles at 1575.42 MHz, about 0.1903 m each, take
    // off some 190.3 m.
    range -= (f > 0.0 ? 299792458.0 / f : 0.0) * dphi;
    if (j > 0) {
        // Subtracts the first signal's new range, so signal 0 must have been handled before the
        // later ones.
        store_range(sv, j, range - range_metres(sv, 0), rs.sig[j].mf2 & 1);
    } else if (sv.sattype == 1 || sv.sattype == 4) {
        store_range(sv, 0, range, false);
    } else {
        // The range is stored only when its size agrees with the extension flag, which a phase
        // epoch cannot change. With the flag set, 36000000 m is stored as 2445569 m; if they
        // disagree the prediction stays.
        const bool extended = sv.sig[0].mf2 & 2;
        if (range > kRangeExtension && extended)
            store_range(sv, 0, range - kRangeExtension, false);
        else if (range <= kRangeExtension && !extended)
            store_range(sv, 0, range, false);
    }
}

// Whether everything a phase epoch takes from the prediction is the epoch's.
bool same_frame(const Epoch &t, const Epoch &p)
{
    // Week, time, clock offset and drift are left out of the comparison because a phase epoch can
    // send them. Ranges, phases and Doppler values are checked or coded later in encode_phase.
    if (t.hdrLen != p.hdrLen || t.flags != p.flags || t.numSvs != p.numSvs || ((t.flags & 0x10) && t.raim != p.raim))
        return false;
    if (t.flags & 0x20) {
        const Clock &a = t.clock, &b = p.clock;
        if (a.len != b.len || a.refCount != b.refCount)
            return false;
        // Clock values must match the prediction exactly, including the width bits that
        // encode_clock ignores, as this form has no clock block.
        for (unsigned k = 0; k < ((a.refCount >> 4) & 7u); ++k)
            if (a.header[k] != b.header[k] || a.slot[k] != b.slot[k])
                return false;
    }
    for (unsigned i = 0; i < t.numSvs; ++i) {
        const Sv &a = t.sv[i], &b = p.sv[i];
        if (a.len != b.len || a.id != b.id || a.sattype != b.sattype || a.antenna != b.antenna || a.fdma != b.fdma ||
            a.numMeas != b.numMeas || a.elevation != b.elevation || a.azimuth != b.azimuth || a.flags != b.flags ||
            a.flags2 != b.flags2 || std::memcmp(a.slip, b.slip, 3) != 0)
            return false;
        for (unsigned j = 0; j < a.numMeas; ++j) {
            const Sig &x = a.sig[j], &y = b.sig[j];
            if (x.len != y.len || x.block != y.block || x.track != y.track || x.snr != y.snr || x.slip != y.slip ||
                x.mf != y.mf || x.mf2 != y.mf2 || x.mf3 != y.mf3)
                return false;
        }
    }
    return true;
}

// The prediction with the phases of `t` and the ranges they give.
void phase_epoch_frame(const EncoderModel &m, const Epoch &t, Epoch &w)
{
    // Structure, flags and Doppler values all come from the prediction. The loops follow its
    // counts, and a signal that t lacks supplies a phase of 0 from its empty slot.
    w = m.pred;
    // Signals run upwards from 0, which phase_range relies on for the differences.
    for (unsigned i = 0; i < w.numSvs; ++i)
        for (unsigned j = 0; j < w.sv[i].numMeas; ++j) {
            w.sv[i].sig[j].phase = t.sv[i].sig[j].phase;
            phase_range(m.ref, w, i, j);
        }
}

bool encode_phase(const EncoderModel &m, const Epoch &t, Bytes &out, Epoch &w)
{
    const Epoch &p = m.pred;
    if (!same_frame(t, p))
        return false;
    phase_epoch_frame(m, t, w);
    const std::size_t c0 = out.size();
    out.push_back(0);
    // The distance to the predicted time, not to the last one. Up to 2550 in multiples of 10 fit
    // one byte; a time just before the prediction wraps to a huge number and takes the long form
    // with week and time.
    const std::uint32_t dt = t.time - p.time;
    if (t.week != p.week || dt % 10 != 0 || dt / 10 > 255) {
        out[c0] |= 0x80;
        push_be(out, t.week, 2);
        push_be(out, t.time, 4);
    } else {
        out.push_back(std::uint8_t(dt / 10));
    }
    w.week = t.week;
    w.time = t.time;
    // Bits 5 and 6 of the first control byte hold the clock offset code, and bits 3 and 4 the
    // drift code when the epoch has a drift.
    out[c0] = std::uint8_t(out[c0] | code_delta(out, p.clk, t.clk, 3, 3) << 5);
    w.clk = t.clk;
    if (p.flags & 0x02) {
        out[c0] = std::uint8_t(out[c0] | code_delta(out, p.drift, t.drift, 3, 3) << 3);
        w.drift = t.drift;
    }
    for (unsigned i = 0; i < t.numSvs; ++i)
        for (unsigned j = 0; j < t.sv[i].numMeas; ++j) {
            const Sig &tg = t.sv[i].sig[j], &pg = p.sv[i].sig[j];
            Sig &wg = w.sv[i].sig[j];
            const unsigned n = j == 0 ? 4 : (tg.mf2 & 1) ? 3 : 2, shift = 32 - 8 * n;
            // A phase epoch sends no range, so the rebuilt one must match to the last step. The
            // shift leaves out the low bytes, which may still hold predicted content.
            if ((wg.range >> shift) != (tg.range >> shift))
                return false; // the ranges are not those the phases predict
            const std::size_t c1 = out.size();
            out.push_back(0);
            // The phase code, at most 6, takes bits 5 to 7 and the Doppler code bits 3 and 4, so
            // codes 3 and 1 give 0x68.
            out[c1] = std::uint8_t(code_delta(out, pg.phase, tg.phase, 6, 6) << 5);
            if (tg.mf & 0x04) {
                out[c1] = std::uint8_t(out[c1] | code_delta(out, pg.doppler, tg.doppler, 3, 3) << 3);
                wg.doppler = tg.doppler;
            }
        }
    return true;
}

// Reads the two bytes in front of the end byte, high byte first. Compressed records carry this
// checksum of the plain record, so a reader can test what it rebuilt.
std::uint16_t record_checksum(const Bytes &rec27)
{
    return std::uint16_t(rec27[rec27.size() - 3] << 8 | rec27[rec27.size() - 2]);
}

} // namespace

// Frames the record for a stream and puts its own checksum, high byte first, into the last two
// bytes. For type 38 that checksum is 0.
Bytes full_compressed(const CompressedRecord &r)
{
    Bytes out = full_record(Record{r.type, r.body});
    out[out.size() - 2] = std::uint8_t(r.checksum >> 8);
    out[out.size() - 1] = std::uint8_t(r.checksum);
    return out;
}

// Drops the checksum; what remains is the type and body that records_block takes.
Record as_record(const CompressedRecord &r) { return Record{r.type, r.body}; }

// An interval of 0 is treated as 1, which makes every record from encode a key record.
CompressedEncoder::CompressedEncoder(unsigned keyInterval)
    : model_(std::make_unique<EncoderModel>()), keyInterval_(keyInterval ? keyInterval : 1)
{
}

// Defined here, where EncoderModel is complete, because a unique_ptr needs the full type to delete
// it.
CompressedEncoder::~CompressedEncoder() = default;

// Forgets both epochs, so the next call of encode starts again with a key record.
void CompressedEncoder::reset()
{
    model_ = std::make_unique<EncoderModel>();
    sinceKey_ = 0;
}

// Encodes e as the given type, or returns nullopt if that type cannot carry it. The model changes
// only on success, so a caller may try another type for the same epoch.
std::optional<CompressedRecord> CompressedEncoder::encode_as(const MeasEpoch &e, std::uint8_t type)
{
    const std::unique_ptr<Epoch> t = epoch_of(e);
    const Bytes plain = rec27(e);
    if (type == 38) {
        // The plain record without its end byte; the reader recomputes the checksum.
        CompressedRecord r{38, Bytes(plain.begin() + 4, plain.end() - 3), 0};
        // After a key record both epochs are the same, so the next epoch is predicted as
        // unchanged. The straight line starts with the one after it.
        model_->ref = *t;
        model_->pred = *t;
        sinceKey_ = 1;
        return r;
    }
    if (!t->compressible || type < 36 || type > 39)
        return std::nullopt;
    auto w = std::make_unique<Epoch>();
    CompressedRecord r{type, {}, record_checksum(plain)};
    const bool ok = type == 39 ? encode_phase(*model_, *t, r.body, *w) : encode_delta(*t, model_->pred, type == 36, r.body, *w);
    if (!ok)
        return std::nullopt;
    // Advances with the rebuilt epoch w and not with t: the two can differ in values the record
    // does not carry, and the next prediction must match the reader's.
    move_references(*model_, *w);
    ++sinceKey_;
    return r;
}

CompressedRecord CompressedEncoder::encode(const MeasEpoch &e)
{
    // With an interval of 5, one key record is followed by at most four others. The most
    // restricted form, 39, is tried first and the most general, 36, last.
    if (sinceKey_ != 0 && sinceKey_ < keyInterval_)
        for (std::uint8_t type : {39, 37, 36})
            if (std::optional<CompressedRecord> r = encode_as(e, type))
                return *r;
    // Type 38 has no condition that returns nullopt, so the result can be dereferenced. Epochs
    // with extension bytes end up here.
    return *encode_as(e, 38);
}

// Replaces the ranges in e with those a phase epoch would rebuild from its phases, without
// advancing the model. Call it before encode for the same epoch. It returns false and leaves e
// alone when there is no key yet or the satellite counts differ.
bool CompressedEncoder::predict_ranges(MeasEpoch &e) const
{
    if (sinceKey_ == 0 || e.svs.size() != model_->pred.numSvs)
        return false;
    const std::unique_ptr<Epoch> t = epoch_of(e);
    auto w = std::make_unique<Epoch>();
    phase_epoch_frame(*model_, *t, *w);
    for (unsigned i = 0; i < e.svs.size(); ++i) {
        const Sv &sv = w->sv[i];
        for (unsigned j = 0; j < e.svs[i].signals.size() && j < sv.numMeas; ++j) {
            const Sig &g = sv.sig[j];
            std::int64_t steps = j == 0 ? std::int64_t(g.range) : (t->sv[i].sig[j].mf2 & 1) ? signed_of(g.range >> 8, 3) : signed_of(g.range >> 16, 2);
            // Gives the stored value without the range extension, because epoch_of takes
            // MeasSignal::range in that form.
            e.svs[i].signals[j].range = std::ldexp(double(steps), range_exponent(sv.sattype, j));
        }
    }
    return true;
}

namespace {

// Random epochs built from stored integers, so that every value is exactly
// what the record holds.
struct SeriesGen {
    // Every choice draws from this one generator, so a seed fixes the whole series, and an added
    // or reordered draw changes everything after it.
    datgen::Rng rng;
    bool wide; // satellites with svFlags2 and signals with measFlags2; without, short delta epochs can occur

    // Both ends are included, and lo must not be above hi: -7 to 6 gives 14 possible values.
    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        return lo + std::int64_t(rng.next() % std::uint64_t(hi - lo + 1));
    }
    bool chance(unsigned percent) { return rng.below(100) < percent; }
    template <class T, std::size_t N> T pick(const T (&options)[N]) { return options[rng.below(N)]; }

    // Half the span of a signed field: one byte holds -128 to 127, so the limit is 128.
    static std::int64_t width_limit(unsigned bytes) { return std::int64_t(1) << (8 * bytes - 1); }

    // The random width only sets the size of the value; the item then gets the fewest bytes that
    // hold it. A value of 200 drawn for three bytes gets width 2, which keeps the epoch
    // compressible.
    MeasClockItem clock_item()
    {
        const unsigned w = unsigned(between(1, 7));
        const std::int64_t v = between(-width_limit(w), width_limit(w) - 1);
        unsigned minimal = 1;
        while (v < -width_limit(minimal) || v >= width_limit(minimal))
            ++minimal;
        return MeasClockItem{std::uint8_t(rng.below(16)), std::uint8_t(minimal), std::ldexp(double(v), -28)};
    }

    // Draws all flags of a signal afresh and clears the optional ones first. Bit 0 of measFlags2
    // can change the range width, so later signals need a new range afterwards.
    void signal_flags(MeasSignal &s, unsigned j, bool geo)
    {
        s.measFlags = std::uint8_t((chance(60) ? 0x04 : 0) | (chance(5) ? 0x08 : 0) | (chance(20) ? 0x01 : 0) |
                                   (chance(10) ? 0x60 : 0));
        s.measFlags2 = s.measFlags3 = 0;
        s.extension.clear();
        if (!wide || (!geo && !chance(60)))
            return;
        s.measFlags |= 0x80;
        static constexpr std::uint8_t kClasses[] = {0, 0, 0, 4, 5, 2};
        s.measFlags2 = std::uint8_t(pick(kClasses) << 2);
        // Left out for the first signal, whose range has four bytes and for which epoch_of throws
        // on this bit.
        if (j > 0 && chance(30))
            s.measFlags2 |= 0x01;
        if (geo)
            s.measFlags2 |= 0x02;
        if (chance(10)) {
            s.measFlags2 |= 0x80;
            s.measFlags3 = std::uint8_t(rng.below(0x80));
            if (chance(10)) { // extension bytes: such an epoch can only be a key epoch
                s.measFlags3 |= 0x80;
                s.extension = {0x81, 0x05};
            }
        }
    }

    // A later signal's difference to the first, in 2^-8 m.
    void difference(MeasSignal &s)
    {
        // Narrow differences stay within 3000 steps, about 11.7 m, well inside two bytes. Wide
        // ones use the full 24 bits.
        const std::int64_t steps = s.measFlags2 & 0x01 ? between(-width_limit(3), width_limit(3) - 1) : between(-3000, 3000);
        s.range = std::ldexp(double(steps), -8);
    }

    MeasSignal signal(std::uint8_t sattype, unsigned j, bool geo)
    {
        // Band 5 has no frequency for sattype 2, so these signals also reach the case where
        // phase_range keeps the prediction.
        static constexpr std::uint8_t kGlonassBands[] = {0, 1, 9, 0, 1, 5};
        static constexpr std::uint8_t kBands[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
        MeasSignal s;
        s.blockType = sattype == 2 ? pick(kGlonassBands) : pick(kBands);
        s.trackType = std::uint8_t(rng.below(30));
        s.snr = std::uint16_t(between(100, 600));
        // Must come before the range, because difference reads the width from measFlags2.
        signal_flags(s, j, geo);
        if (j == 0) {
            const int e = range_exponent(sattype, 0);
            const double lo = sattype == 8 ? 1e6 : geo || sattype == 1 ? 36e6 : 19.5e6;
            const double hi = sattype == 8 ? 4e6 : geo || sattype == 1 ? 41e6 : 26e6;
            std::int64_t steps = between(std::int64_t(std::ldexp(lo, -e)), std::int64_t(std::ldexp(hi, -e)));
            // A distance of 36000000 m would not fit four bytes at this step; less the extension
            // it is stored as 2445569 m.
            if (geo)
                steps -= std::int64_t(std::ldexp(kRangeExtension, -e));
            s.range = std::ldexp(double(steps), e);
        } else {
            difference(s);
        }
        s.phase = std::ldexp(double(signed_of(rng.next(), 6)), -15);
        s.doppler = std::ldexp(double(between(-width_limit(3), width_limit(3) - 1)), -8);
        s.slipCount = rng.byte();
        return s;
    }

    MeasSv satellite()
    {
        static constexpr std::uint8_t kSystems[] = {0, 0, 2, 2, 3, 10, 5, 7, 1, 4, 9, 8, 6};
        MeasSv sv;
        sv.sattype = pick(kSystems);
        switch (sv.sattype) {
        case 1: sv.svId = std::uint8_t(between(120, 158)); break;
        case 4: sv.svId = std::uint8_t(between(193, 199)); break;
        case 5: sv.svId = std::uint8_t(between(1, 12)); break;
        case 7: case 10: sv.svId = std::uint8_t(between(1, 63)); break;
        default: sv.svId = std::uint8_t(between(1, 32)); break;
        }
        sv.fdmaChannel = sv.sattype == 2 ? std::uint8_t(std::int8_t(between(-7, 6))) : std::uint8_t(chance(10) ? rng.byte() : 0);
        sv.antennaNumber = std::uint8_t(rng.below(4));
        sv.elevation = std::int8_t(between(-10, 90));
        // Even degrees only, as the stored unit of two degrees would lose an odd one.
        sv.azimuth = std::uint16_t(2 * between(0, 179));
        satellite_flags(sv);
        const bool geo = wide && (sv.sattype == 5 || sv.sattype == 7 || sv.sattype == 10) && chance(30);
        const unsigned n = unsigned(between(1, 6));
        for (unsigned j = 0; j < n; ++j)
            sv.signals.push_back(signal(sv.sattype, j, geo));
        return sv;
    }

    void satellite_flags(MeasSv &sv)
    {
        sv.svFlags = std::uint8_t(rng.below(0x80));
        sv.svFlags2 = 0;
        if (wide && chance(50)) {
            sv.svFlags |= 0x80;
            // The mask clears bit 7, which epoch_of refuses together with bit 7 of svFlags. Bit 0
            // is drawn separately, since it decides whether the slip bytes are stored.
            sv.svFlags2 = std::uint8_t((rng.below(0x80) & 0x7E) | (chance(60) ? 1 : 0));
            for (std::uint8_t &b : sv.slip)
                b = rng.byte();
        }
    }

    // Draws 0 to 7 items whether or not the flag for the clock block is set; epoch_of ignores them
    // without it.
    void clock_block(MeasEpoch &e)
    {
        e.referenceSystem = std::uint8_t(rng.below(16));
        e.clock.clear();
        for (unsigned k = unsigned(between(0, 7)); k > 0; --k)
            e.clock.push_back(clock_item());
    }

    void epoch_flags(MeasEpoch &e)
    {
        e.epochFlags = std::uint8_t((chance(50) ? 0x02 : 0) | (chance(30) ? 0x10 : 0) | (chance(50) ? 0x20 : 0) |
                                    (chance(20) ? 0x01 : 0) | (chance(10) ? 0x40 : 0));
        e.clkDrift = std::ldexp(double(between(-width_limit(3), width_limit(3) - 1)), -22);
        e.raimFault = rng.byte();
        clock_block(e);
    }

    MeasEpoch first()
    {
        MeasEpoch e;
        e.weekNum = std::uint16_t(between(2000, 2400));
        e.receiveTime = std::uint32_t(between(0, 604799) * 1000);
        e.clkOffset = std::ldexp(double(between(-width_limit(3), width_limit(3) - 1)), -19);
        epoch_flags(e);
        for (unsigned i = unsigned(between(1, 14)); i > 0; --i)
            e.svs.push_back(satellite());
        return e;
    }

    // Changes are in steps of 2^-15 cycle: seven in ten stay within 128 cycles, one in ten within
    // 2^23 cycles, one is any 48-bit value and one is zero, so different code lengths occur.
    std::int64_t phase_change()
    {
        switch (rng.below(10)) {
        case 0: return 0;
        case 1: return signed_of(rng.next(), 6); // anything
        case 2: return between(-(std::int64_t(1) << 38), std::int64_t(1) << 38);
        default: return between(-(std::int64_t(1) << 22), std::int64_t(1) << 22);
        }
    }

    void move_phases(MeasEpoch &e, bool dopplers)
    {
        for (MeasSv &sv : e.svs)
            for (MeasSignal &s : sv.signals) {
                // Goes back to whole steps, adds the change and wraps at 48 bits, so the new phase
                // is again exactly a stored value.
                s.phase = std::ldexp(double(signed_of(std::uint64_t(std::llround(std::ldexp(s.phase, 15)) + phase_change()), 6)), -15);
                if (dopplers && chance(50))
                    s.doppler = std::ldexp(double(signed_of(std::uint64_t(std::llround(std::ldexp(s.doppler, 8)) + between(-300, 300)), 3)), -8);
            }
    }

    void move_clock(MeasEpoch &e)
    {
        // One time in five the offset jumps by up to half the 24-bit span. The sum may leave the
        // field, so the next line wraps it.
        const std::int64_t clk = std::llround(std::ldexp(e.clkOffset, 19)) + (chance(80) ? between(-100, 100) : between(-width_limit(3), width_limit(3) - 1));
        e.clkOffset = std::ldexp(double(signed_of(std::uint64_t(clk), 3)), -19);
        if (chance(50))
            e.clkDrift = std::ldexp(double(between(-width_limit(3), width_limit(3) - 1)), -22);
    }

    // Only time, clock, phases and Doppler values move: what a phase epoch
    // carries (the ranges are then set to what the phases predict).
    void phase_step(MeasEpoch &e)
    {
        // This step counts from the current time, while the encoder measures from the predicted
        // one, which already includes the previous step. Both time forms of a phase epoch can
        // therefore occur.
        e.receiveTime += chance(90) ? std::uint32_t(10 * between(0, 255)) : std::uint32_t(between(1, 100000));
        if (chance(3))
            ++e.weekNum;
        move_clock(e);
        move_phases(e, true);
    }

    void general_step(MeasEpoch &e)
    {
        e.receiveTime += chance(60) ? 1000u : std::uint32_t(between(0, 3000));
        if (chance(3))
            ++e.weekNum;
        move_clock(e);
        if (chance(10))
            epoch_flags(e);
        else if (chance(20) && !e.clock.empty())
            e.clock[rng.below(std::uint32_t(e.clock.size()))] = clock_item();
        const bool dopplers = chance(60);
        move_phases(e, dopplers);
        for (MeasSv &sv : e.svs) {
            if (chance(30))
                sv.elevation = std::int8_t(std::clamp<int>(sv.elevation + int(between(-3, 3)), -90, 90));
            if (chance(10))
                sv.elevation = std::int8_t(between(-10, 90));
            // Works in units of two degrees; adding 180 keeps the operand of the remainder from
            // going negative near north.
            if (chance(20))
                sv.azimuth = std::uint16_t(2 * ((sv.azimuth / 2 + between(-6, 6) + 180) % 180));
            if (chance(5))
                satellite_flags(sv);
            else if (chance(10) && (sv.svFlags & 0x80))
                ++sv.slip[rng.below(3)];
            for (unsigned j = 0; j < sv.signals.size(); ++j) {
                MeasSignal &s = sv.signals[j];
                const int e0 = range_exponent(sv.sattype, j);
                const unsigned bytes = j == 0 ? 4 : s.measFlags2 & 0x01 ? 3 : 2;
                std::int64_t steps = std::llround(std::ldexp(s.range, -e0));
                // Four in five changes are small. Half of the rest reach up to 2^30 steps and wrap
                // at the field width in the next line, and the other half are zero.
                steps += chance(80) ? between(-20000, 20000) : chance(50) ? between(-(1 << 30), 1 << 30) : 0;
                s.range = std::ldexp(double(j == 0 ? std::int64_t(std::uint64_t(steps) & mask_of(4)) : signed_of(std::uint64_t(steps), bytes)), e0);
                if (chance(20))
                    s.snr = std::uint16_t(s.snr + between(-15, 15));
                else if (chance(5))
                    s.snr = std::uint16_t(between(0, 65535));
                if (chance(10))
                    s.slipCount = std::uint8_t(s.slipCount + 1);
                else if (chance(3))
                    s.slipCount = rng.byte();
                if (chance(4)) {
                    // The extension bit is passed on so that it survives the redraw, as the stored
                    // range was computed with it in mind.
                    signal_flags(s, j, (s.measFlags2 & 0x02) != 0);
                    if (j > 0)
                        difference(s);
                }
            }
            if (chance(4) && sv.signals.size() < 6)
                sv.signals.push_back(signal(sv.sattype, unsigned(sv.signals.size()), false));
            else if (chance(4) && sv.signals.size() > 1)
                sv.signals.pop_back();
        }
        // Removing from or inserting into the middle shifts the satellites behind it, which tests
        // coding by position. The last satellite can go too, so empty epochs occur.
        if (chance(15) && !e.svs.empty())
            e.svs.erase(e.svs.begin() + rng.below(std::uint32_t(e.svs.size())));
        if (chance(15) && e.svs.size() < 40)
            e.svs.insert(e.svs.begin() + rng.below(std::uint32_t(e.svs.size() + 1)), satellite());
        // Keeps the framed plain record within 3800 bytes by dropping satellites from the end, but
        // leaves at least one.
        while (e.svs.size() > 1 && rec27(e).size() > 3800)
            e.svs.pop_back();
    }
};

} // namespace

CompressedSeries random_compressed_series(std::uint64_t seed, unsigned count, unsigned keyInterval)
{
    SeriesGen g{datgen::Rng(seed), false};
    // Settled once for the whole series: without wide, no satellite or signal has a second flag
    // byte, the condition under which type 37 can occur.
    g.wide = g.chance(60);
    CompressedEncoder encoder(keyInterval);
    CompressedSeries out;
    MeasEpoch e = g.first();
    for (unsigned k = 0; k < count; ++k) {
        if (k > 0) {
            if (g.chance(35)) {
                g.phase_step(e);
                // Has to run before encode moves the model on. If it returns false the ranges stay
                // as they are and encode picks whichever form fits.
                encoder.predict_ranges(e);
            } else {
                g.general_step(e);
            }
        }
        out.records.push_back(encoder.encode(e));
        out.plain.push_back(e);
    }
    return out;
}

// Epochs 1000 time units apart from realistic_epoch, coded without adjusting their ranges, so
// encode decides each type from the data as it comes.
CompressedSeries realistic_compressed_series(unsigned nsv, unsigned nsig, unsigned count, unsigned keyInterval)
{
    CompressedEncoder encoder(keyInterval);
    CompressedSeries out;
    for (unsigned k = 0; k < count; ++k) {
        out.plain.push_back(realistic_epoch(nsv, nsig, 1000u * (k + 1)));
        out.records.push_back(encoder.encode(out.plain.back()));
    }
    return out;
}

// Strips the four leading bytes and the checksum and end byte, the same cut that type 38 uses for
// its body.
Record plain_record(const MeasEpoch &e)
{
    const Bytes full = rec27(e);
    return Record{27, Bytes(full.begin() + 4, full.end() - 3)};
}

namespace {

// A header block followed by blocks of perBlock records each. The last block may be shorter, a
// count of 0 leaves just the header, and a perBlock of 0 puts all records into one block.
template <class Make>
Bytes k04_of(std::size_t count, unsigned perBlock, Make make)
{
    Bytes file = header_block(8, 77);
    std::vector<Record> chunk;
    for (std::size_t k = 0; k < count; ++k) {
        chunk.push_back(make(k));
        if (chunk.size() == perBlock || k + 1 == count) {
            const Bytes b = records_block(ZLIB, chunk);
            file.insert(file.end(), b.begin(), b.end());
            chunk.clear();
        }
    }
    return file;
}

} // namespace

// Uses the same blocking as plain_k04, so with equal perBlock record k sits at the same place in
// both files.
Bytes compressed_k04(const CompressedSeries &s, unsigned perBlock)
{
    return k04_of(s.records.size(), perBlock, [&](std::size_t k) { return as_record(s.records[k]); });
}

Bytes plain_k04(const CompressedSeries &s, unsigned perBlock)
{
    return k04_of(s.plain.size(), perBlock, [&](std::size_t k) { return plain_record(s.plain[k]); });
}

// Records follow one another without blocks or a header, each framed with the checksum of its
// plain form.
Bytes compressed_k00(const CompressedSeries &s)
{
    Bytes file;
    for (const CompressedRecord &r : s.records) {
        const Bytes b = full_compressed(r);
        file.insert(file.end(), b.begin(), b.end());
    }
    return file;
}

// The counterpart of compressed_k00: the same epochs in the same order as complete type 27
// records.
Bytes plain_k00(const CompressedSeries &s)
{
    Bytes file;
    for (const MeasEpoch &e : s.plain) {
        const Bytes b = rec27(e);
        file.insert(file.end(), b.begin(), b.end());
    }
    return file;
}

} // namespace k0xgen
