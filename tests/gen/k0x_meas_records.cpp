#include "tests/gen/k0x_meas_records.h"

#include <cmath>

namespace k0xgen {
namespace {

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
        put(std::uint64_t(std::llround(std::ldexp(value, -exponent))), width);
    }
};

// Full form around a body: lead byte, length low byte, type, [length high
// byte], body, checksum, end byte. `two_byte_length` puts the length's high
// byte after the type; otherwise the type byte is 117 for lengths above 255.
Bytes full_record(std::uint8_t type, bool two_byte_length, const Bytes &body)
{
    const std::size_t length = body.size() + (two_byte_length ? 4 : 3) + 3;
    Bytes r{0x02, std::uint8_t(length)};
    if (two_byte_length) {
        r.push_back(type);
        r.push_back(std::uint8_t(length >> 8));
    } else {
        r.push_back(length > 255 ? std::uint8_t(117) : type);
    }
    r.insert(r.end(), body.begin(), body.end());
    std::uint16_t sum = 0;
    for (std::uint8_t b : r)
        sum = std::uint16_t(sum + b);
    r.push_back(std::uint8_t(sum >> 8));
    r.push_back(std::uint8_t(sum));
    r.push_back(0x03);
    return r;
}

void write_signal(BeWriter &w, const MeasSignal &s, unsigned j, std::uint8_t sattype)
{
    const Bytes::size_type start = w.out.size();
    w.u8(0); // block length, patched below
    w.u8(s.blockType);
    w.u8(s.trackType);
    w.put(s.snr, 2);
    std::uint64_t range_raw = 0;
    if (j == 0) {
        const int exponent = sattype == 1 || sattype == 4 ? -6 : sattype == 8 ? -10 : -7;
        w.scaled(s.range, exponent, 4);
    } else {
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
    body[0] = std::uint8_t(body.size());
    if (e.epochFlags & 0x20) {
        const Bytes::size_type start = body.size();
        w.u8(0);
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
        body[start] = std::uint8_t(body.size() - start);
        for (unsigned j = 0; j < sv.signals.size(); ++j)
            write_signal(w, sv.signals[j], j, sv.sattype);
    }
    return full_record(27, true, body);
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
    return full_record(17, false, body);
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
        sv.fdmaChannel = sv.sattype == 2 ? std::uint8_t(std::int8_t(int(i % 14) - 7)) : 0;
        sv.elevation = std::int8_t(5 + (i * 7) % 80);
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
