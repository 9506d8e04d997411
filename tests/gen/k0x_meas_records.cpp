/*
 * Turns the description of a measurement epoch into two byte strings to compare: the framed K01
 * record from rec27 and the DAT record from dat27. rec27 stores rounded big-endian integers, while
 * dat27 applies the same rounding and writes floating-point numbers. Both walk header, clock
 * block, satellites and signals in one order, so a layout change in one needs its counterpart in
 * the other. K01 blocks start with a zero length byte, overwritten once the block is complete;
 * dat27 computes its lengths beforehand. rec17 and realistic_epoch stand apart and supply type-17
 * records and benchmark input.
 */
#include "tests/gen/k0x_meas_records.h"

#include <cmath>

#include "tests/gen/k0x_writer.h"

namespace k0xgen {
namespace {

// `value` as the K01 form stores it with 2^exponent steps.
double quantize(double value, int exponent)
{
    // Rounds as BeWriter::scaled does, so the DAT side shows what the stored integer can hold: 1.3
    // with exponent -2 becomes 5.2, then 5, then 1.25.
    return std::ldexp(double(std::llround(std::ldexp(value, -exponent))), exponent);
}

// Step of a satellite's first range. rec27 and dat27 both take it from here, or the two forms
// would round the same metres differently.
int first_range_exponent(std::uint8_t sattype)
{
    return sattype == 1 || sattype == 4 ? -6 : sattype == 8 ? -10 : -7;
}

// Big-endian record builder.
struct BeWriter {
    Bytes &out;
    void u8(std::uint64_t v) { out.push_back(std::uint8_t(v)); }
    void put(std::uint64_t v, unsigned width)
    {
        std::uint8_t b[8];
        k01_put_uint(b, v, width, k01_order::big);
        out.insert(out.end(), b, b + width);
    }
    // value * 2^-exponent rounded, as a two's-complement integer of `width` bytes.
    void scaled(double value, int exponent, unsigned width)
    {
        // The cast wraps a negative result to 64-bit two's complement, whose low bytes are stored:
        // -1.0 with exponent -8 and width 3 is -256, or FF FF 00.
        put(std::uint64_t(std::llround(std::ldexp(value, -exponent))), width);
    }
};

void write_signal(BeWriter &w, const MeasSignal &s, unsigned j, std::uint8_t sattype)
{
    // An index rather than a pointer, because the appends below may reallocate the vector.
    const Bytes::size_type start = w.out.size();
    w.u8(0); // block length, patched below
    w.u8(s.blockType);
    w.u8(s.trackType);
    w.put(s.snr, 2);
    std::uint64_t range_raw = 0;
    if (j == 0) {
        w.scaled(s.range, first_range_exponent(sattype), 4);
    } else {
        // Kept whole because the 24-bit form is split: -1.5 m is -384, which puts FE 80 here and,
        // when measFlags2 bit 0 asks for it, the upper byte FF at the end of the block.
        range_raw = std::uint64_t(std::llround(std::ldexp(s.range, 8)));
        w.put(range_raw, 2);
    }
    w.scaled(s.phase, -15, 6);
    w.u8(s.slipCount);
    w.u8(s.measFlags);
    if (s.measFlags & 0x80)
        w.u8(s.measFlags2);
    if ((s.measFlags & 0x80) && (s.measFlags2 & 0x80))
        w.u8(s.measFlags3);
    if ((s.measFlags & 0x80) && (s.measFlags2 & 0x80) && (s.measFlags3 & 0x80))
        for (std::uint8_t e : s.extension)
            w.u8(e);
    if (s.measFlags & 0x04)
        w.scaled(s.doppler, -8, 3);
    if ((s.measFlags & 0x80) && (s.measFlags2 & 0x01))
        w.u8(range_raw >> 16);
    w.out[start] = std::uint8_t(w.out.size() - start);
}

} // namespace

Record record27(const MeasEpoch &e)
{
    const Bytes full = rec27(e);
    return {27, Bytes(full.begin() + 4, full.end() - 3)};
}

Bytes rec27(const MeasEpoch &e)
{
    Bytes body;
    BeWriter w{body};
    w.u8(0); // header length, patched below
    w.put(e.weekNum, 2);
    w.put(e.receiveTime, 4);
    w.scaled(e.clkOffset, -19, 3);
    w.u8(e.numSvs >= 0 ? unsigned(e.numSvs) : e.svs.size());
    w.u8(e.epochFlags);
    if (e.epochFlags & 0x02)
        w.scaled(e.clkDrift, -22, 3);
    if (e.epochFlags & 0x10)
        w.u8(e.raimFault);
    // Patched before the clock block, which has its own length. The fixed fields make 12, so drift
    // and raimFault together give 16.
    body[0] = std::uint8_t(body.size());
    if (e.epochFlags & 0x20) {
        const Bytes::size_type start = body.size();
        w.u8(0);
        // The count has three bits, so at most 7 items can be declared; 2 items with reference
        // system 1 give 0x21.
        w.u8((e.referenceSystem & 0x0F) | (e.clock.size() & 7) << 4);
        for (const MeasClockItem &c : e.clock) {
            w.u8((c.clockType & 0x0F) | (c.width & 7) << 4);
            w.scaled(c.value, -28, c.width);
        }
        body[start] = std::uint8_t(body.size() - start);
    }
    for (const MeasSv &sv : e.svs) {
        const Bytes::size_type start = body.size();
        w.u8(0);
        w.u8(sv.svId);
        w.u8((sv.sattype & 0x3F) | (sv.antennaNumber & 3) << 6);
        w.u8(sv.fdmaChannel);
        w.u8(sv.numMeas >= 0 ? unsigned(sv.numMeas) : sv.signals.size());
        w.u8(std::uint8_t(sv.elevation));
        w.u8(sv.azimuth / 2);
        w.u8(sv.svFlags);
        if (sv.svFlags & 0x80)
            w.u8(sv.svFlags2);
        if ((sv.svFlags & 0x80) && (sv.svFlags2 & 0x01))
            for (std::uint8_t b : sv.slip)
                w.u8(b);
        // Closed before the signals are written, so the satellite length excludes them.
        body[start] = std::uint8_t(body.size() - start);
        for (unsigned j = 0; j < sv.signals.size(); ++j)
            write_signal(w, sv.signals[j], j, sv.sattype);
    }
    return full_record(Record{27, body});
}

Bytes dat27(const MeasEpoch &e)
{
    Bytes body;
    body.reserve(256); // also keeps GCC 12's array-bounds analysis of the first inserts quiet
    datgen::Writer w{body};
    const bool drift = e.epochFlags & 0x02, raim = e.epochFlags & 0x10, clock = e.epochFlags & 0x20;
    // 17 is the length byte itself plus 2 + 8 + 4 + 1 + 1 bytes of fixed fields; the clock block
    // is again counted apart.
    w.u8(17 + (drift ? 4 : 0) + (raim ? 1 : 0));
    w.u16(e.weekNum);
    w.f64(double(e.receiveTime));
    w.f32(float(quantize(e.clkOffset, -19)));
    w.u8(e.numSvs >= 0 ? unsigned(e.numSvs) : e.svs.size());
    w.u8(e.epochFlags);
    if (drift)
        w.f32(float(quantize(e.clkDrift, -22)));
    if (raim)
        w.u8(e.raimFault);
    if (clock) {
        w.u8(3 + 9 * e.clock.size());
        w.u8(e.referenceSystem & 0x0F);
        w.u8(e.clock.size());
        for (const MeasClockItem &c : e.clock) {
            w.u8(c.clockType & 0x0F);
            w.f64(c.width ? quantize(c.value, -28) : 0.0);
        }
    }
    for (const MeasSv &sv : e.svs) {
        const bool flags2 = sv.svFlags & 0x80, slips = flags2 && (sv.svFlags2 & 0x01);
        w.u8(10 + (flags2 ? 1 : 0) + (slips ? 3 : 0));
        w.u8(sv.svId);
        w.u8((sv.sattype & 0x3F) | (sv.antennaNumber & 3) << 6);
        w.u8(sv.fdmaChannel);
        w.u8(sv.signals.size());
        // Widened through int16_t to keep the sign: an elevation of -5 is stored as 0xFFFB, not
        // 0x00FB.
        w.u16(std::uint16_t(std::int16_t(sv.elevation)));
        w.u16(sv.azimuth / 2 * 2);
        w.u8(sv.svFlags);
        if (flags2)
            w.u8(sv.svFlags2 & 0x7F);
        if (slips)
            for (std::uint8_t b : sv.slip)
                w.u8(b);
        double range0 = 0.0;
        for (unsigned j = 0; j < sv.signals.size(); ++j) {
            const MeasSignal &s = sv.signals[j];
            const bool f2 = s.measFlags & 0x80, f3 = f2 && (s.measFlags2 & 0x80);
            const std::uint8_t flags2_value = f2 ? s.measFlags2 : 0;
            double range = quantize(s.range, j == 0 ? first_range_exponent(sv.sattype) : -8);
            // The K01 record carries just the flag for this offset. It is added before range0 is
            // taken, so an offset on the first signal also moves the later ones.
            if (flags2_value & 0x02)
                range += 33554431.0;
            if (j == 0)
                range0 = range;
            else
                range += range0;
            // These bytes count in the block length although they are not written below, so the
            // length byte can exceed what follows.
            const std::size_t ext = f3 && (s.measFlags3 & 0x80) ? s.extension.size() : 0;
            w.u8(27 + (f2 ? 1 : 0) + (f3 ? 1 : 0) + ext);
            w.u8(s.blockType);
            w.u8(s.trackType);
            w.u16(s.snr);
            w.f64(range);
            w.f64(quantize(s.phase, -15));
            w.f32(s.measFlags & 0x04 ? float(quantize(s.doppler, -8)) : 0.0f);
            w.u8(s.slipCount);
            w.u8(s.measFlags);
            if (f2)
                w.u8(s.measFlags2);
            if (f3)
                w.u8(s.measFlags3);
        }
    }
    Bytes out;
    datgen::append_record(out, 27, 0, body);
    return out;
}

Bytes rec17(std::uint32_t timeMs, double value, const std::vector<Rec17Entry> &entries)
{
    Bytes body;
    BeWriter w{body};
    w.put(timeMs, 4);
    w.scaled(value, -19, 3);
    for (const Rec17Entry &x : entries) {
        for (std::uint8_t b : {x.sat, x.flagsA, x.flagsB, x.byte3, x.byte4, x.byte5})
            w.u8(b);
        w.put(x.value, 4);
        w.scaled(x.phase, -15, 6);
        w.scaled(x.doppler, -6, 3);
        w.u8(0); // spare
        if (x.flagsA & 0x01) {
            w.u8(x.byte20);
            w.scaled(x.phase2, -15, 6);
            w.scaled(x.value2, -8, 2);
        }
    }
        // The length exceeds the body by 6. Twelve entries without the second part make a body of
        // 247 and a length of 253, which is plain; thirteen make 273, stored as 17 with type 117.
        if (body.size() + 6 <= 255)
        return full_record(Record{17, body});
    // A record rebuilt from a packed form longer than 255 bytes has type byte
    // 117 and its length less 256 in the length byte; its checksum and end
    // byte are those of any plain record.
    Bytes r{0x02, std::uint8_t(body.size() + 6 - 256), 117};
    r.insert(r.end(), body.begin(), body.end());
    // The sum runs over lead byte, length and type too, and has to be finished before the tail is
    // appended.
    std::uint16_t sum = 0;
    for (std::uint8_t b : r)
        sum = std::uint16_t(sum + b);
    r.insert(r.end(), {std::uint8_t(sum >> 8), std::uint8_t(sum), 0x03});
    return r;
}

MeasEpoch realistic_epoch(unsigned nsv, unsigned nsig, std::uint32_t timeMs)
{
    static constexpr std::uint8_t kSystems[] = {0, 2, 3, 10, 0, 3, 2, 10, 4, 1};
    static constexpr std::uint8_t kBands[] = {0, 1, 2, 6, 7, 5};
    MeasEpoch e;
    e.receiveTime = timeMs;
    e.clkOffset = 0.0001 * double(timeMs % 1000);
    e.epochFlags = 0x02;
    e.clkDrift = 0.01;
    for (unsigned i = 0; i < nsv; ++i) {
        MeasSv sv;
        sv.svId = std::uint8_t(1 + i % 32);
        sv.sattype = kSystems[i % 10];
        // A signed channel from -7 to 6 held in an unsigned byte: satellite index 1 gives -6,
        // stored as 0xFA.
        sv.fdmaChannel = sv.sattype == 2 ? std::uint8_t(std::int8_t(int(i % 14) - 7)) : 0;
        sv.elevation = std::int8_t(5 + (i * 7) % 80);
        // Kept even so that storing it in units of 2 loses nothing; index 1 gives 37, cut to 36.
        sv.azimuth = std::uint16_t((i * 37) % 360 & ~1u);
        sv.svFlags = 0x80;
        sv.svFlags2 = 0x01;
        const double rate = 800.0 * (double(i % 7) - 3.0); // Hz
        for (unsigned j = 0; j < nsig; ++j) {
            MeasSignal s;
            s.blockType = kBands[j % 6];
            s.trackType = std::uint8_t(j);
            s.snr = std::uint16_t(350 + 10 * i + j);
            s.range = j == 0 ? 20000000.0 + 100000.0 * i + 0.1 * timeMs : -1.5 * j;
            s.phase = 100000000.0 + rate * (timeMs / 1000.0) + j;
            s.doppler = -rate;
            s.measFlags = 0x80 | (j == 0 ? 0x04 : 0x00);
            s.measFlags2 = 0x00;
            s.slipCount = std::uint8_t(i);
            sv.signals.push_back(s);
        }
        e.svs.push_back(sv);
    }
    return e;
}

} // namespace k0xgen
