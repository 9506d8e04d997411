// Sample sub-records of the decoded Record 35 subtypes, encoded as Avro data.
#include "tests/gen/rec35_subtypes_writer.h"

#include "tests/gen/rec35_writer.h"

#include <array>
#include <cmath>
#include <cstring>

namespace rec35gen {

// Builds Record 35 sub-records as trees of Value nodes and turns them into Avro bytes. L, D, F, Y,
// A and R make the nodes; the sample and twin functions assemble them with fields in schema order,
// and encode walks a finished tree through put. The samples pair a key record with records of
// differences, mostly for the fuzz seeds. The twins go another way: one set of physical values,
// held in Twin or TwinPosition, is written both as sub-records and as the type-27 or type-29 form,
// so a value changed there changes in each form at once.
Value L(std::int64_t v) { Value x; x.kind = Value::Long; x.l = v; return x; }
Value D(double v) { Value x; x.kind = Value::Double; x.d = v; return x; }
Value F(float v) { Value x; x.kind = Value::Float; x.f = v; return x; }
// Takes the characters without a terminator; the text becomes one byte-string field, not an array
// of numbers.
Value Y(const std::string &text)
{
    Value x;
    x.kind = Value::ByteString;
    x.bytes.assign(text.begin(), text.end());
    return x;
}
Value A(std::vector<Value> items) { Value x; x.kind = Value::Array; x.items = std::move(items); return x; }
Value R(std::vector<Value> fields) { Value x; x.kind = Value::Record; x.items = std::move(fields); return x; }

// Gives n separate fields to be spliced into a record with cat. For a single field that holds an
// array, use longs_array instead; the two encode differently.
std::vector<Value> longs(std::size_t n, std::int64_t v) { return std::vector<Value>(n, L(v)); }

// Joins groups of fields into the one flat list that R expects. A group holding a single record or
// array, such as {cov}, adds one field, not the members of that record.
std::vector<Value> cat(std::initializer_list<std::vector<Value>> parts)
{
    std::vector<Value> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

namespace {

// Writes the tree depth first, with nothing in the output to say which kind a value was. A field
// of the wrong kind or in the wrong place therefore goes unnoticed here and shifts the meaning of
// what follows it for a reader using the schema.
void put(Bytes &out, const Value &v)
{
    switch (v.kind) {
    case Value::Long: put_long(out, v.l); break;
    case Value::Double: put_double(out, v.d); break;
    case Value::Float: put_float(out, v.f); break;
    case Value::ByteString: put_bytes(out, v.bytes); break;
    case Value::Array:
        // The item count goes ahead of the items and a closing mark after them, so the array must
        // be complete before it is encoded.
        begin_array(out, v.items.size());
        for (const Value &i : v.items)
            put(out, i);
        end_array(out);
        break;
    // An Avro record has no framing of its own: its bytes are just those of its fields in order.
    // Nesting a record inside another adds nothing to the output.
    case Value::Record:
        for (const Value &f : v.items)
            put(out, f);
        break;
    }
}

// One unit of a fixed-point field with k fractional bits: P(40) is 1.0 in a field counted in steps
// of 2^-40, and P(38) in a field of 2^-39 steps is 0.5. k has to stay below 63 for the result to
// fit.
constexpr std::int64_t P(int k) { return std::int64_t(1) << k; }

// ------------------------------------------------------------- subtype 2

Value sub2(bool key)
{
    // Multiplying by k leaves the key record's values as written and turns them to zero in the
    // delta record, where zero means no change. Arrays keep the same number of items in both.
    // Terms without k are the differences sent on purpose: 100 ms of time, one unit of latitude
    // and 8/16 = 0.5 of hdop on top of the key's 24/16 = 1.5.
    const std::int64_t k = key ? 1 : 0;
    const Value hdr = R({L(key ? 2000 : 0), L(key ? 1000 : 100)});
    const Value clk = R({L(k), L(k * P(28)), L(k * P(16)), A({R({L(2 * k), L(k * P(27))})})});
    const Value cov = R(cat({{L(k * P(17)), L(k * P(16)), L(k * P(15))}, longs(3, 0)}));
    const Value att = R({L(k), L(k * P(11)), L(k * P(17)), L(k * P(17)), L(k * P(17)), L(k * P(17)), L(k * P(20)),
                         L(k * P(20)), L(k * P(20)), L(k * P(20)), L(k * P(20)), L(k * P(20))});
    // The groups follow the field order that twin_sub2 also uses: status values, a first
    // coordinate triple, the position, its covariance, velocity, the quality figures, the
    // satellite list, attitude and a last count. Adding or dropping a field in one place means
    // doing the same in the other.
    const Value pos = R(cat({
        {L(2 * k), L(k), L(4 * k), L(5 * k), L(6 * k), L(k), L(3 * k)},
        {L(k * P(40)), L(k * P(39)), L(k * 4096)},
        {L(P(40)), L(k * P(38)), L(k * 409600)}, // latPos 1.0, then +1.0
        {cov},
        {L(k * P(21)), L(0), L(-k * P(20))},
        {A({R(longs(6, k * P(17)))})},
        {L(key ? 24 : 8), L(k * 32), L(k * 16), L(k * P(14)), L(k * P(12)), L(k * 3 * P(10)), L(8 * k)},
        {A({R({L(5 * k), L(7 * k), L(k)}), R({L(12 * k), L(0), L(3 * k)})})},
        {A({att})},
        {L(9 * k)},
    }));
    const Value geoid = R({L(k * 10 * P(5)), L(2 * k)});
    // Has three more leading longs than ins2 below (18 fields against 15); the rest of the two
    // records is the same.
    const Value ins = R(cat({longs(3, k * P(21)), longs(3, k * P(13)), longs(9, k * P(17)), {L(4 * k), L(k), L(2 * k)}}));
    const Value ins2 = R(cat({longs(3, k * P(13)), longs(9, k * P(17)), {L(4 * k), L(k), L(2 * k)}}));
    return R({hdr, clk, A({pos}), geoid, A({ins}), A({ins2})});
}

// ------------------------------------------------------------ subtype 16

Value sub16(bool key)
{
    const std::int64_t k = key ? 1 : 0;
    // As in sub2, only the time and the first coordinate are nonzero in the delta record. This
    // position record is shorter and ordered differently, so its groups can't be shared with sub2.
    const Value pos = R(cat({
        {L(2 * k), L(k), L(0)},
        {L(P(40)), L(k * P(39)), L(k * 4096)},
        {R(longs(6, k * P(17)))},
        longs(3, k * P(21)),
        {L(k * 24), L(k * 16), L(k * 8), L(k * P(10)), L(4 * k)},
        {A({R({L(3 * k), L(7 * k), L(k)})})},
    }));
    return R({R({L(key ? 2000 : 0), L(key ? 1000 : 100)}), R({L(k), L(k * P(28)), L(k * P(16)), A({R({L(2 * k), L(k * P(27))})})}),
              A({pos})});
}

// ------------------------------------------------------------- subtype 9

Value sub9_signal(std::int64_t blockType, std::int64_t trackType, std::int64_t flags, std::int64_t snr,
                  std::int64_t range, std::int64_t phase, std::int64_t doppler)
{
    // The range is written twice, since the record has two range fields, and both samples and
    // twins give them the same value. Range is in steps of 2^-10, phase of 2^-15 and Doppler of
    // 2^-8; callers pass values already scaled.
    return R({L(blockType), L(trackType), L(0), L(0), L(flags), L(snr), L(0), L(range), L(range), L(phase), L(doppler)});
}

Value sub9_sat(std::int64_t svId, std::int64_t sattype, std::int64_t rxChannel, std::int64_t az, std::int64_t el,
               std::vector<Value> sigs)
{
    // Azimuth comes before elevation, both in sixteenths of a degree: 90 degrees is passed as
    // 1440.
    return R({L(svId), L(sattype), L(0), L(0), L(rxChannel), L(0), L(0), L(0), L(az), L(el), A(std::move(sigs))});
}

Value sub9(bool key)
{
    const std::int64_t k = key ? 1 : 0;
    // The key has a range of 20000000 and a phase of 100; the delta adds exactly 1 to each (P(10)
    // and P(15)) and leaves Doppler alone.
    const Value sig = key ? sub9_signal(6, 26, 0x1020, 450, 20000000 * P(10), 100 * P(15), -5 * P(8))
                          : sub9_signal(0, 0, 0, 0, P(10), P(15), 0);
    return R({R({L(2000 * k), L(key ? 5000 : 1000), L(0), L(0)}), R({L(k), L(k * P(28)), L(k * P(17)), A({R({L(0), L(k * P(28))})})}),
              A({sub9_sat(3 * k, 7 * k, 5 * k, k * 16 * 90, k * 16 * 45, {sig})})});
}

// ------------------------------------------------------------ subtype 19

Value sub19(bool key)
{
    const std::int64_t k = key ? 1 : 0;
    auto arr = [](std::initializer_list<std::int64_t> v) {
        std::vector<Value> items;
        for (std::int64_t x : v)
            items.push_back(L(x));
        return A(items);
    };
    // This subtype stores columns instead of nested records: nine header fields, ten arrays with
    // one item per satellite, an array of signal counts, then nine arrays with one item per
    // signal. The counts 1 and 2 split the three signals, so item 0 belongs to the first satellite
    // and items 1 and 2 to the second. The delta record sends zero counts but keeps the lengths 2
    // and 3, so the counts must not be read as array sizes there.
    return R({L(key ? 5000 : 1000), L(2000 * k), L(0), L(k), L(k * P(19)), L(k),
              arr({3 * k}), arr({k * P(28)}), L(2 * k),
              arr({1 * k, 2 * k}), arr({0, 0}), arr({0, 0}), arr({0, 0}), arr({k, 2 * k}), arr({0, 0}), arr({0, 0}),
              arr({0, 0}), arr({k * 40, k * 80}), arr({k * 120, k * 160}),
              arr({k, 2 * k}),
              arr({0, 0, k}), arr({0, 0, 0}), arr({0, 0, 0}), arr({k * 0x400, k * 0x400, k * 0x400}), arr({0, 0, 0}),
              arr({400 * k, 410 * k, 420 * k}), arr({k * 20000000 * P(7), k * 21000000 * P(7), k * 21000000 * P(7)}),
              arr({0, k * 100 * P(15), 0}), arr({0, k * P(8), 0})});
}

// ---------------------------------------------------- inertial, odometer

Value longs_array(std::initializer_list<std::int64_t> v)
{
    // Makes one array field, unlike longs, which makes several fields.
    std::vector<Value> items;
    for (std::int64_t x : v)
        items.push_back(L(x));
    return A(items);
}

Value doubles(std::initializer_list<double> v)
{
    std::vector<Value> items;
    for (double x : v)
        items.push_back(D(x));
    return A(items);
}

} // namespace

// Gives the bare datum only. The subtype, the key or delta marking and any splitting into pieces
// are added by the caller.
Bytes encode(const Value &v)
{
    Bytes out;
    put(out, v);
    return out;
}

// A key-style epoch of any size, with values that differ by satellite and signal so that a mix-up
// shows. For i = 2 and j = 1 the range is 20002000, the phase 100075 and the Doppler 21. The first
// signal of each satellite carries the extra 0x400 flag, and j serves as the band, so the signals
// of one satellite never share a band.
Value sub9_epoch(unsigned nsv, unsigned nsig, std::uint32_t time_ms)
{
    std::vector<Value> sats;
    for (unsigned i = 0; i < nsv; ++i) {
        std::vector<Value> sigs;
        for (unsigned j = 0; j < nsig; ++j)
            sigs.push_back(sub9_signal(j, 0, j == 0 ? 0x1400 : 0x1000, 400 + j, (20000000 + 1000 * i) * P(10),
                                       (100000 + 37 * i + j) * P(15), (i * 10 + j) * P(8)));
        sats.push_back(sub9_sat(i + 1, 0, 5, 16 * (i * 7 % 360), 16 * (10 + i % 80), std::move(sigs)));
    }
    return R({R({L(2100), L(time_ms), L(0), L(0)}), R({L(1), L(P(20)), L(0), A({R({L(0), L(P(10))})})}), A(std::move(sats))});
}

namespace {

// The twin epoch, once.
struct TwinSignal {
    // Physical values before scaling: range in metres and complete for each signal, phase in
    // cycles. Each writer below applies its own scale, and twin_type27 also makes the later ranges
    // relative.
    std::int64_t blockType, trackType, snr, slip;
    bool primary;
    double range, phase, doppler;
};
struct TwinSat {
    // Elevation stands before azimuth here, while the sub-records write azimuth first. Keep to
    // this order when adding a satellite to the list in Twin.
    std::int64_t svId, sattype, rxChannel, elevation, azimuth, geomSlip;
    std::vector<TwinSignal> sigs;
};
struct Twin {
    // The fractions are sums of a few powers of two, so they scale to whole numbers without
    // rounding: a clkOffset of 0.25 is 2^26 in steps of 2^-28, and a clockValue of 2^-16 is 4096.
    // A new value with more fractional bits would make the forms differ by rounding. The exception
    // is the combined range in twin_sub19, which is rounded anyway.
    std::int64_t week = 2100, time = 345600000, raimFault = 2, referenceSystem = 1, clockType = 1;
    double clkOffset = 0.25, clockValue = 0x1p-16;
    std::vector<TwinSat> sats = {
        {3, 0, 7, 45, 180, 0,
         {{0, 0, 450, 3, true, 21000000.5, 110000000.25, -1200.5}, {1, 2, 400, 0, false, 21000003.25, 85000000.5, 0.0}}},
        {11, 3, 9, 30, 270, 1, {{0, 1, 420, 0, true, 24000000.75, 126000000.5, 300.25}}},
    };
};

// Carrier wavelength of bands 0 (1575.42 MHz) and 1 (1227.6 MHz), the only
// bands the twin uses.
double wavelength(std::int64_t band)
{
    // Every band but 0 gets the second frequency, so a signal on a further band needs its own case
    // here first.
    return 299792458.0 / (band == 0 ? 1575.42e6 : 1227.6e6);
}

// Multiplies by 2^k and rounds to the nearest whole number, halves away from zero: scaled(1.5, 4)
// is 24. The product must fit in 64 bits.
std::int64_t scaled(double v, int k) { return std::llround(std::ldexp(v, k)); }

} // namespace

k0xgen::MeasEpoch twin_type27()
{
    const Twin t;
    k0xgen::MeasEpoch e;
    e.weekNum = std::uint16_t(t.week);
    e.receiveTime = std::uint32_t(t.time);
    e.clkOffset = t.clkOffset;
    e.epochFlags = 0x30; // raimFault and the clock block
    e.raimFault = std::uint8_t(t.raimFault);
    e.referenceSystem = std::uint8_t(t.referenceSystem);
    e.clock = {{std::uint8_t(t.clockType), 4, t.clockValue}};
    for (const TwinSat &s : t.sats) {
        k0xgen::MeasSv sv;
        sv.svId = std::uint8_t(s.svId);
        sv.sattype = std::uint8_t(s.sattype);
        sv.fdmaChannel = std::uint8_t(s.rxChannel);
        sv.elevation = std::int8_t(s.elevation);
        sv.azimuth = std::uint16_t(s.azimuth);
        // The slip byte and its two flag bits are set together and only for a nonzero slip, which
        // in the twin means the second satellite.
        if (s.geomSlip) {
            sv.svFlags = 0x80;
            sv.svFlags2 = 0x01;
            sv.slip[0] = std::uint8_t(s.geomSlip);
        }
        for (const TwinSignal &g : s.sigs) {
            k0xgen::MeasSignal m;
            m.blockType = std::uint8_t(g.blockType);
            m.trackType = std::uint8_t(g.trackType);
            m.snr = std::uint16_t(g.snr);
            // The list is still empty only for a satellite's first signal, so that one keeps its
            // full range and the later ones become differences from it: 21000003.25 becomes 2.75.
            // This test has to run before the push_back below.
            m.range = sv.signals.empty() ? g.range : g.range - s.sigs[0].range;
            m.phase = g.phase;
            m.doppler = g.doppler;
            m.slipCount = std::uint8_t(g.slip);
            // The primary mark is bit 0x04 here, 0x400 in twin_sub9 and 0x200 in twin_sub19.
            m.measFlags = g.primary ? 0x07 : 0x03;
            sv.signals.push_back(m);
        }
        e.svs.push_back(sv);
    }
    return e;
}

Value twin_sub9()
{
    const Twin t;
    std::vector<Value> sats;
    for (const TwinSat &s : t.sats) {
        std::vector<Value> sigs;
        // Unlike the type-27 form, each signal carries its full range, so nothing is subtracted
        // here.
        for (const TwinSignal &g : s.sigs)
            sigs.push_back(R({L(g.blockType), L(g.trackType), L(g.slip), L(0), L(g.primary ? 0x1400 : 0x1000), L(g.snr),
                              L(0), L(scaled(g.range, 10)), L(scaled(g.range, 10)), L(scaled(g.phase, 15)),
                              L(scaled(g.doppler, 8))}));
        sats.push_back(R({L(s.svId), L(s.sattype), L(0), L(0), L(s.rxChannel), L(0), L(s.geomSlip), L(0),
                          L(16 * s.azimuth), L(16 * s.elevation), A(sigs)}));
    }
    return R({R({L(t.week), L(t.time), L(0), L(t.raimFault)}),
              R({L(t.referenceSystem), L(scaled(t.clkOffset, 28)), L(0), A({R({L(t.clockType), L(scaled(t.clockValue, 28))})})}),
              A(sats)});
}

Value twin_sub19()
{
    const Twin t;
    // One list per column: satellite fields, signals per satellite, signal fields. They are filled
    // side by side in one pass, which keeps the signals in satellite order, as the counts require.
    // For the twin the counts are 2 and 1 and each signal column has three items.
    std::vector<Value> sv[10], counts, sig[9];
    for (const TwinSat &s : t.sats) {
        // Angles are in quarter degrees here, against sixteenths in subtype 9: an azimuth of 180
        // is 720, not 2880.
        const std::int64_t v[10] = {s.svId, s.sattype, 0, 0, s.rxChannel, 0, s.geomSlip, 0, 4 * s.azimuth, 4 * s.elevation};
        for (int i = 0; i < 10; ++i)
            sv[i].push_back(L(v[i]));
        counts.push_back(L(std::int64_t(s.sigs.size())));
        for (const TwinSignal &g : s.sigs) {
            // The flags come before the slip count, the reverse of subtype 9. The range column
            // holds the range plus the phase turned into metres, about 21000000.5 + 20932304.1 =
            // 41932304.6 for the first signal, in steps of 2^-7. The range is recovered by
            // subtracting wavelength times phase, so the wavelength has to match the signal's
            // band.
            const std::int64_t w[9] = {g.blockType, g.trackType, 0, g.primary ? 0x600 : 0x400, g.slip, g.snr,
                                       scaled(g.range + wavelength(g.blockType) * g.phase, 7),
                                       scaled(g.phase, 15), scaled(g.doppler, 8)};
            for (int i = 0; i < 9; ++i)
                sig[i].push_back(L(w[i]));
        }
    }
    // The clock offset has 19 fractional bits here against 28 in subtype 9, while the clock value
    // keeps 28. The 1 after the offset is the number of clock items and must agree with the two
    // arrays that follow.
    std::vector<Value> f = {L(t.time), L(t.week), L(t.raimFault), L(t.referenceSystem), L(scaled(t.clkOffset, 19)), L(1),
                            A({L(t.clockType)}), A({L(scaled(t.clockValue, 28))}), L(std::int64_t(t.sats.size()))};
    for (auto &a : sv)
        f.push_back(A(a));
    f.push_back(A(counts));
    for (auto &a : sig)
        f.push_back(A(a));
    return R(f);
}

namespace {

struct TwinPosition {
    std::int64_t week = 2100, time = 345600000;
    // numSVsUsed is a value of its own and isn't derived from svs, which lists three satellites.
    std::int64_t valid = 0x02, flags = 0x13, fixType = 4, fixMode = 1, fixInfo = 2, raimInfo = 3, numSVsUsed = 6;
    double lat = 0.5, lon = 1.25, hgt = 123.5, vel[3] = {0.5, -0.25, 0.125};
    double clkOffset = 0.25, clkDrift = 0.5, hdop = 1.5, vdop = 2.0, tdop = 1.0;
    // usd is kept as a plain figure: the sub-record stores it scaled, whereas the DAT record
    // stores its square, 2.25.
    double sigma[3] = {0.5, 0.25, 1.0}, rms = 0.125, usd = 1.5, corrAge = 2.5;
    std::int64_t referenceSystem = 2;
    // The second value is negative, so the sign is tested too: -2^-20 becomes -256 in steps of
    // 2^-28.
    std::vector<std::pair<std::int64_t, double>> clock = {{1, 0x1p-16}, {3, -0x1p-20}};
    std::vector<std::array<std::int64_t, 3>> svs = {{3, 0, 1}, {11, 3, 0}, {7, 2, 1}};
};

// Copies the value as it lies in memory, so the bytes are little-endian only on a little-endian
// machine. The argument's type sets the width, which is why callers cast first.
template <class T>
void put_raw(Bytes &out, T v)
{
    std::uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
}

} // namespace

Bytes twin_type29_dat()
{
    const TwinPosition t;
    Bytes b = {116, 0, 0, 29};
    // Each block's length byte counts itself: 1 + 2 + 4 + 8 = 15 for this one. Adding a field to a
    // block means raising its length.
    b.push_back(15);
    put_raw(b, std::uint16_t(t.week));
    put_raw(b, std::uint32_t(t.time));
    b.insert(b.end(), {1, std::uint8_t(t.svs.size()), std::uint8_t(t.numSVsUsed), std::uint8_t(t.raimInfo), 0x14,
                       std::uint8_t(t.fixMode), std::uint8_t(t.fixType), std::uint8_t(t.fixInfo)});
    // 1 + 6 doubles of 8 + 11 floats of 4 = 93.
    b.push_back(93);
    for (double v : {t.lat, t.lon, t.hgt, t.vel[0], t.vel[1], t.vel[2]})
        put_raw(b, v);
    // The third value, the combined figure of hdop and vdop, has no field in twin_sub2 and is
    // computed here: sqrt(1.5² + 2.0²) = 2.5.
    for (double v : {t.clkOffset, t.clkDrift, std::sqrt(t.hdop * t.hdop + t.vdop * t.vdop), t.hdop, t.vdop, t.tdop,
                     t.sigma[0], t.sigma[1], t.sigma[2], t.rms, t.usd * t.usd})
        put_raw(b, float(v));
    b.insert(b.end(), {7, 1}); // correction block: bit 4 of the flags alone gives 1
    put_raw(b, float(t.corrAge));
    // Closes the correction block: 1 + 1 + 4 + 1 makes its length of 7.
    b.push_back(0);
    // Three fixed bytes and nine for each clock item, a type byte and a double, so 21 for two
    // items.
    b.insert(b.end(), {std::uint8_t(3 + 9 * t.clock.size()), std::uint8_t(t.referenceSystem), std::uint8_t(t.clock.size())});
    for (const auto &[type, value] : t.clock) {
        b.push_back(std::uint8_t(type));
        put_raw(b, value);
    }
    b.push_back(std::uint8_t(3 * t.svs.size() + 1));
    for (const auto &sv : t.svs)
        b.insert(b.end(), {std::uint8_t(sv[0]), std::uint8_t(sv[1]), std::uint8_t(sv[2])});
    // The total, low byte first, can only be filled in once the blocks are written, and it
    // includes the four leading bytes: 4 + 15 + 93 + 7 + 21 + 10 = 150.
    b[1] = std::uint8_t(b.size());
    b[2] = std::uint8_t(b.size() >> 8);
    return b;
}

Value twin_sub2()
{
    const TwinPosition t;
    std::vector<Value> system, svs;
    for (const auto &[type, value] : t.clock)
        system.push_back(R({L(type), L(scaled(value, 28))}));
    for (const auto &sv : t.svs)
        svs.push_back(R({L(sv[0]), L(sv[1]), L(sv[2])}));
    // Makes both entries of the position array from the same values, so that they differ in their
    // flags alone.
    auto pos = [&](std::int64_t flags) {
        return R(cat({{L(t.valid), L(flags), L(t.fixType), L(t.fixMode), L(t.fixInfo), L(0), L(t.raimInfo)},
                      longs(3, 0),
                      {L(scaled(t.lat, 40)), L(scaled(t.lon, 39)), L(scaled(t.hgt, 12))},
                      {R({L(scaled(t.sigma[0], 17)), L(scaled(t.sigma[1], 17)), L(scaled(t.sigma[2], 17)), L(0), L(0), L(0)})},
                      {L(scaled(t.vel[0], 21)), L(scaled(t.vel[1], 21)), L(scaled(t.vel[2], 21)), A({})},
                      {L(scaled(t.hdop, 4)), L(scaled(t.vdop, 4)), L(scaled(t.tdop, 4)), L(scaled(t.rms, 14)),
                       L(scaled(t.usd, 11)), L(scaled(t.corrAge, 10)), L(t.numSVsUsed)},
                      {A(svs), A({}), L(0)}}));
    };
    return R({R({L(t.week), L(t.time)}),
              R({L(t.referenceSystem), L(scaled(t.clkOffset, 28)), L(scaled(t.clkDrift, 17)), A(system)}),
              A({pos(0x12), pos(t.flags)}), // the first entry is not usable (flags bit 0 clear)
              R({L(0), L(0)}), A({}), A({})});
}

// Each sample holds at least one record, because the seed writers take records[0] to cut into
// three pieces. The number before each datum is 1 for a key record and 2 for a delta record, and
// the records are listed in the order in which they are to be read.
std::vector<Sample> samples()
{
    std::vector<Sample> s;
    s.push_back({2, {{1, sub2(true)}, {2, sub2(false)}}});
    s.push_back({16, {{1, sub16(true)}, {2, sub16(false)}}});
    s.push_back({9, {{1, sub9(true)}, {2, sub9(false)}}});
    s.push_back({19, {{1, sub19(true)}, {2, sub19(false)}}});

    // Subtypes 3 and 4: two samples; the second record predicts gps_secs
    // linearly and the sample arrays by their previous values.
    for (std::int64_t st : {3, 4})
        s.push_back({st,
                     {{1, R({L(2000), L(1), L(0),
                             A({R({L(P(21)), longs_array({10, 20, 30})}), R({L(P(22)), longs_array({11, 21, 31})})})})},
                      {2, R({L(0), L(0), L(0),
                             A({R({L(P(21)), longs_array({1, 1, 1})}), R({L(P(21)), longs_array({0, 0, 0})})})})}}});
    s.push_back({5,
                 {{1, R({L(3), Y(""), longs_array({0, 1, 2}), longs_array({3, 4, 5}), longs_array({6}),
                         longs_array({7}), Y("factory"), D(0.005), doubles({1.5, 2.5}), doubles({}), doubles({0.25}),
                         doubles({}), doubles({}), doubles({-1.0}),
                         A({R({doubles({20.0, 30.0}), doubles({0.1}), doubles({1.0})})}), A({}), doubles({0.5}),
                         doubles({}), Y("zz")})}}});
    s.push_back({6, {{1, R({L(2), doubles({1.0, 2.0, 3.0}), doubles({4.0}), doubles({}), doubles({0.5, 0.25}),
                            doubles({9.0})})}}});
    // A configuration record sent as a delta record is decoded in full.
    s.push_back({10, {{2, R({L(1), L(1), D(0.01), L(0), D(1.25), D(0.5), doubles({1.0, -1.0, 0.5}), doubles({0.01})})}}});
    s.push_back({11, {{1, R({L(2000), A({R({L(10 * P(21)), L(100), L(-5)})})})},
                      {2, R({L(0), A({R({L(P(21)), L(10), L(0)})})})}}});
    // A second delta record follows the first, so that a reader's state is used beyond the first
    // step.
    s.push_back({12, {{1, R({L(2000), L(1000), L(1)})}, {2, R({L(0), L(100), L(0)})}, {2, R({L(0), L(0), L(1)})}}});
    s.push_back({13, {{1, R({L(2000), L(1), A({R({L(P(21)), L(1), L(2), L(10), longs_array({1, 2, 3}), longs_array({4, 5, 6})})})})},
                      {2, R({L(0), L(0), A({R({L(P(20)), L(0), L(0), L(5), longs_array({1, 1, 1}), longs_array({0, 0, 0})})})})},
                      {2, R({L(0), L(0), A({R({L(0), L(0), L(0), L(0), longs_array({0, 0, 0}), longs_array({0, 0, 0})})})})}}});

    // ----------------------------------------------------------- sensors
    s.push_back({8, {{1, R({A({R({L(2000), L(1000), L(1), L(16384), L(128)}), R({L(2000), L(1100), L(1), L(2 * 16384), L(128 * 25)})})})},
                     {2, R({A({R({L(0), L(100), L(0), L(0), L(0)}), R({L(0), L(100), L(0), L(16384), L(0)})})})}}});
    s.push_back({14, {{1, R({L(2000), A({R({L(1000), L(1), longs_array({1, 2, 3}), longs_array({4, 5, 6}), L(20), L(21), L(22)})}), L(7)})},
                      {2, R({L(0), A({R({L(10), L(0), longs_array({1, 1, 1}), longs_array({0, 0, 0}), L(1), L(0), L(0)})}), L(0)})}}});
    s.push_back({15, {{1, R({L(2000), A({R({L(1000), doubles({1.0, 2.0, 3.0}), doubles({0.1}), L(1), doubles({4.0}), doubles({})})}),
                             A({R({L(2000), doubles({5.0}), doubles({}), L(2), doubles({}), doubles({0.5})})})})},
                      {2, R({L(0), A({R({L(100), doubles({7.0, 8.0, 9.0}), doubles({0.2}), L(0), doubles({}), doubles({})})}),
                             A({R({L(0), doubles({}), doubles({}), L(0), doubles({}), doubles({})})})})}}});
    s.push_back({129, {{1, R({A({R({L(2000), L(1000), L(1), L(3), L(9), L(256), L(512), L(256), L(128), L(64), L(32)})})})},
                       {2, R({A({R({L(0), L(1000), L(0), L(0), L(0), L(0), L(0), L(256), L(0), L(0), L(0)})})})}}});
    s.push_back({130, {{1, R({A({R({L(2000), L(1000), L(5), L(1), L(124), L(0), F(0.5f), F(-0.25f), F(9.75f), F(21.5f)})})})},
                       {2, R({A({R({L(0), L(10), L(1), L(0), L(0), L(0), F(0.75f), F(0.0f), F(9.5f), F(22.0f)})})})}}});
    // The matrix is an array of arrays, one inner array per row. The second record sends a matrix
    // of another size and a complete new string.
    s.push_back({131, {{1, R({L(2000), L(100), L(1), Y("SN42"), doubles({1.0, 2.0, 3.0}), doubles({1.0}),
                              A({doubles({1.0, 0.0}), doubles({0.0, 1.0})}), doubles({0.5})})},
                       {2, R({L(0), L(10), L(0), Y("SN43"), doubles({4.0}), doubles({}), A({doubles({2.0})}), doubles({})})}}});

    // ------------------------------------------------------ housekeeping
    s.push_back({7, {{2, R({L(1), L(0),
                            A({R({L(5), L(1), L(0x1000), L(0x2000), L(3), L(6), L(2026), L(12), L(15), L(4), L(1234),
                                  L(2000), L(99), L(0x3000), longs_array({1, 2, 3}), Y("ab"), L(1), longs_array({7})})})})}}});
    // The longs drop to small steps in the second record, but its floats and doubles are values of
    // their own (1.2e9 after 1575.42e6). The last array shrinks from three items to two, so its
    // length may change between records.
    s.push_back({24, {{1, R({L(1000), D(1575.42e6), F(0.5f), D(1575.5e6), F(30.5f), L(100), longs_array({1, 2, 3})})},
                      {2, R({L(100), D(1.2e9), F(0.25f), D(1.3e9), F(10.0f), L(5), longs_array({7, 8})})}}});
    s.push_back({25, {{1, R({L(10), L(1575), F(0.5f), L(60), longs_array({4, 5})})},
                      {2, R({L(1), L(5), F(1.0f), L(0), longs_array({9})})}}});
    s.push_back({128, {{1, R({F(1.5f), L(2), F(0.25f), D(3.5), L(1), L(0xFF)})}}});
    auto cal_entry = [](double value, std::int64_t slot, std::int64_t qual, std::int64_t ant, std::int64_t band,
                        std::int64_t sig, std::int64_t sys, std::int64_t fdma) {
        // The value, slot and quality sit in an array of one record, which adds array framing to
        // the bytes; the pair of band and signal is a plain nested record and adds none.
        return R({A({R({D(value), L(slot), L(qual)})}), L(ant), R({L(band), L(sig)}), L(sys), L(fdma)});
    };
    s.push_back({132, {{1, R({A({R({A({cal_entry(1.5, 1, 2, 0, 1, 2, 0, 0)}), A({R({D(0.5), L(1), R({L(3), L(4)})})}),
                                     longs_array({-7, 6}), L(1), L(2), D(0.125)})}),
                              A({R({L(1), L(2), L(3)})}), A({R({L(2000), L(1000), L(1), L(1), L(1), A({R({L(0), L(1)})})})})})},
                       // One more table entry than the key record: its longs are taken as sent.
                       {2, R({A({R({A({cal_entry(2.5, 1, 0, 0, 0, 0, 0, 0)}), A({R({D(0.75), L(0), R({L(0), L(0)})})}),
                                     longs_array({1, 0}), L(0), L(0), D(0.25)}),
                                  R({A({cal_entry(9.0, 5, 6, 7, 8, 9, 2, 1)}), A({}), longs_array({3}), L(4), L(5), D(1.0)})}),
                              A({R({L(0), L(0), L(0)})}), A({R({L(0), L(100), L(0), L(0), L(0), A({R({L(0), L(0)})})})})})}}});
    return s;
}

} // namespace rec35gen
