// pyfixtures: writes the files the Python package's tests read, and what
// was encoded in them, into DIRECTORY.
//
//   pyfixtures DIRECTORY
//
// Measurement epochs (two minutes at 1 Hz of GPS, GLONASS, Galileo, BeiDou,
// QZSS and SBAS satellites that come and go, each system keeping the same
// signals throughout) stored four ways: multi.k04 (plain type-27 records),
// multi.dat (DAT type-27 records behind a position record), multi_c.k04 (the
// same epochs as compressed records) and multi_r35.k04 (Record 35 subtype-9
// measurement sub-records of the same satellites). dup.k04 and nodup.k04:
// a few epochs with one repeated and one earlier epoch, and the same file
// without them. positions.dat (type-29 records) and positions.k04 (Record 35
// subtype-2 sub-records); subs.k04 (Record 35 subtypes 12 and 3, key
// records). expected.json lists the encoded position and sub-record values.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rec35/subrecord_desc.h"
#include "tests/gen/compressed_epochs_writer.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/k0x_writer.h"
#include "tests/gen/rec35_subtypes_writer.h"
#include "tests/gen/rec35_writer.h"

namespace {

using Bytes = datgen::Bytes;
using rec35gen::A;
using rec35gen::L;
using rec35gen::R;
using rec35gen::Value;

// One signal: band and tracking type (which decide its RINEX codes).
struct Signal {
    std::uint8_t block, track;
};
constexpr Signal kL1{0, 0}, kL2W{1, 2}, kE1{0, 22}, kE5a{2, 8}, kB1{6, 26};

// A satellite of the plan and the seconds in which it is seen: [from, to).
struct Sat {
    std::uint8_t sattype, svId;
    std::vector<Signal> signals;
    unsigned from, to;
};

// Each system has an anchor seen throughout with all of its system's
// signals, so that every epoch has the same observation codes per system;
// the others come and go.
const std::vector<Sat> &plan()
{
    static const std::vector<Sat> p = {
        {0, 3, {kL1, kL2W}, 0, 999},   {0, 8, {kL1, kL2W}, 0, 80},   {0, 21, {kL1}, 30, 999},
        {0, 14, {kL1}, 45, 90},        {2, 4, {kL1}, 0, 999},        {2, 17, {kL1}, 0, 60},
        {3, 11, {kE1, kE5a}, 0, 999},  {3, 30, {kE1}, 20, 999},      {10, 7, {kB1}, 0, 999},
        {10, 33, {kB1}, 0, 70},        {4, 193, {kL1}, 0, 999},      {1, 120, {kL1}, 0, 999},
        {1, 126, {kL1}, 50, 100},
    };
    return p;
}

constexpr unsigned kEpochs = 120;
constexpr std::uint16_t kWeek = 1896;
constexpr std::uint32_t kStartMs = 5 * 86400000u + 36000000u;

double range_of(unsigned k, unsigned t) { return 20000000.0 + 350000.0 * k + 612.25 * t + 0.001 * (t % 7); }

// Epoch t: values move smoothly, G08's phase slips now and then.
k0xgen::MeasEpoch epoch_at(unsigned t)
{
    k0xgen::MeasEpoch e;
    e.weekNum = kWeek;
    e.receiveTime = kStartMs + t * 1000u;
    e.clkOffset = -0.40000123 + 0.0000371 * t;
    unsigned k = 0;
    for (const Sat &s : plan()) {
        ++k;
        if (t < s.from || t >= s.to)
            continue;
        k0xgen::MeasSv sv;
        sv.svId = s.svId;
        sv.sattype = s.sattype;
        sv.fdmaChannel = s.sattype == 2 ? std::uint8_t(std::int8_t(k % 7) - 3) : 0;
        unsigned j = 0;
        for (const Signal &g : s.signals) {
            k0xgen::MeasSignal m;
            m.blockType = g.block;
            m.trackType = g.track;
            m.snr = std::uint16_t(300 + 13 * k + 7 * j + (t % 50));
            const double range = range_of(k, t);
            m.range = j == 0 ? range : 1.75 + 0.5 * j;
            m.phase = range / (0.19 + 0.05 * j) + 0.25 * (t % 3);
            m.slipCount = std::uint8_t(s.svId == 8 ? t / 25 : 0);
            sv.signals.push_back(m);
            ++j;
        }
        e.svs.push_back(sv);
    }
    return e;
}

std::int64_t scaled(double v, int k) { return std::llround(std::ldexp(v, k)); }

// The same satellites as a subtype-9 key record (primary signals flagged as
// the first of their satellite, every range in full).
Value sub9_at(unsigned t)
{
    std::vector<Value> sats;
    unsigned k = 0;
    for (const Sat &s : plan()) {
        ++k;
        if (t < s.from || t >= s.to)
            continue;
        std::vector<Value> sigs;
        unsigned j = 0;
        for (const Signal &g : s.signals) {
            const double range = range_of(k, t) + (j ? 1.75 + 0.5 * j : 0.0);
            const double phase = range_of(k, t) / (0.19 + 0.05 * j) + 0.25 * (t % 3);
            sigs.push_back(R({L(g.block), L(g.track), L(s.svId == 8 ? t / 25 : 0), L(0), L(j == 0 ? 0x1400 : 0x1000),
                              L(300 + 13 * k + 7 * j + t % 50), L(0), L(scaled(range, 10)), L(scaled(range, 10)),
                              L(scaled(phase, 15)), L(0)}));
            ++j;
        }
        sats.push_back(R({L(s.svId), L(s.sattype), L(0), L(0), L(k), L(0), L(0), L(0), L(16 * 180), L(16 * 45),
                          A(std::move(sigs))}));
    }
    return R({R({L(kWeek), L(kStartMs + t * 1000), L(0), L(0)}),
              R({L(1), L(scaled(0.25, 28)), L(0), A({R({L(1), L(scaled(0x1p-16, 28))})})}), A(std::move(sats))});
}

template <class T>
void put(Bytes &b, T v)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// A DAT position record (type 29, little-endian): header block, position
// block, no optional blocks, an empty satellite list.
struct Position {
    std::uint16_t week;
    std::uint32_t time;
    double lat, lon, hgt, vel[3];
    float hdop, vdop;
    std::uint8_t fixType, numSVsUsed;
};

Bytes dat29(const Position &p)
{
    Bytes b;
    b.reserve(128);
    for (std::uint8_t v : {116, 0, 0, 29, 15})
        b.push_back(v);
    put(b, p.week);
    put(b, p.time);
    b.insert(b.end(), {0, 0, p.numSVsUsed, 0, 0x00, 1, p.fixType, 0});
    b.push_back(93);
    for (double v : {p.lat, p.lon, p.hgt, p.vel[0], p.vel[1], p.vel[2]})
        put(b, v);
    for (float v : {0.0f, 0.0f, std::sqrt(p.hdop * p.hdop + p.vdop * p.vdop), p.hdop, p.vdop, 1.0f, 0.5f, 0.25f, 1.0f,
                    0.125f, 1.0f})
        put(b, v);
    b.push_back(1); // satellite list: its length byte alone
    b[1] = std::uint8_t(b.size());
    b[2] = std::uint8_t(b.size() >> 8);
    return b;
}

// The same kind of position as a subtype-2 key record (one usable entry).
Value sub2(const Position &p)
{
    const auto pos = R(rec35gen::cat({{L(0x02), L(0x13), L(p.fixType), L(1), L(2), L(0), L(3)},
                                      rec35gen::longs(3, 0),
                                      {L(scaled(p.lat, 40)), L(scaled(p.lon, 39)), L(scaled(p.hgt, 12))},
                                      {R(rec35gen::longs(6, 0))},
                                      {L(scaled(p.vel[0], 21)), L(scaled(p.vel[1], 21)), L(scaled(p.vel[2], 21)), A({})},
                                      {L(scaled(p.hdop, 4)), L(scaled(p.vdop, 4)), L(scaled(1.0, 4)), L(0), L(0), L(0),
                                       L(p.numSVsUsed)},
                                      {A({}), A({}), L(0)}}));
    return R({R({L(p.week), L(p.time)}), R({L(2), L(0), L(0), A({})}), A({pos}), R({L(0), L(0)}), A({}), A({})});
}

const Position kPositions[] = {
    {2100, 345600000, 0.5, 1.25, 123.5, {0.5, -0.25, 0.125}, 1.5, 2.0, 4, 6},
    {2100, 345601000, 0.5000001, 1.2500002, 124.25, {0.25, 0.0, -0.5}, 1.25, 2.5, 4, 7},
    {2100, 345602000, 0.5000002, 1.2500004, 125.0, {0.0, 0.125, 0.0}, 1.0, 3.0, 5, 8},
};

// Subtype 12 (week, ms, zero-velocity flag) and subtype 3 (IMU samples:
// week, ID, flags, then samples of a time in 2^-21 s and counts).
struct Zupt {
    std::int64_t week, msecs, info;
};
const Zupt kZupt[] = {{2100, 345600000, 1}, {2100, 345600500, 0}, {2100, 345601000, 1}};
struct Imu {
    std::int64_t week, id, flags;
    std::vector<std::pair<double, std::vector<std::int64_t>>> data;
};
const std::vector<Imu> &imu()
{
    static const std::vector<Imu> v = {
        {2100, 7, 0, {{345600.0, {10, 20, 30}}, {345600.0078125, {11, 21, 31}}}},
        {2100, 7, 1, {{345600.5, {-4, 0, 4}}}},
    };
    return v;
}

std::vector<k0xgen::Record> with_schema(std::uint64_t subtype)
{
    std::uint32_t length = 0;
    const char *text = rec35_schema_text(std::uint32_t(subtype), &length);
    return rec35gen::pieces(subtype, 0, Bytes(text, text + (length ? length - 1 : 0)));
}

void add(std::vector<k0xgen::Record> &to, const std::vector<k0xgen::Record> &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

k0xgen::Record plain27(const k0xgen::MeasEpoch &e)
{
    const Bytes full = k0xgen::rec27(e);
    return {27, Bytes(full.begin() + 4, full.end() - 3)};
}

bool write(const std::string &path, const Bytes &b)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

std::string expected_json()
{
    std::string j = "{\"positions\": [";
    char buf[512];
    for (std::size_t i = 0; i < std::size(kPositions); ++i) {
        const Position &p = kPositions[i];
        std::snprintf(buf, sizeof buf,
                      "%s{\"week\": %u, \"time\": %u, \"latPos\": %.17g, \"lonPos\": %.17g, \"hgtPos\": %.17g, "
                      "\"latVel\": %.17g, \"lonVel\": %.17g, \"hgtVel\": %.17g, \"hdop\": %.17g, \"vdop\": %.17g, "
                      "\"fixType\": %u, \"numSVsUsed\": %u}",
                      i ? ", " : "", p.week, p.time, p.lat, p.lon, p.hgt, p.vel[0], p.vel[1], p.vel[2], double(p.hdop),
                      double(p.vdop), p.fixType, p.numSVsUsed);
        j += buf;
    }
    j += "], \"sub12\": [";
    for (std::size_t i = 0; i < std::size(kZupt); ++i) {
        std::snprintf(buf, sizeof buf, "%s{\"gps_week\": %lld, \"gps_msecs\": %lld, \"zupt_info\": %lld}", i ? ", " : "",
                      (long long)kZupt[i].week, (long long)kZupt[i].msecs, (long long)kZupt[i].info);
        j += buf;
    }
    j += "], \"sub3\": [";
    for (std::size_t i = 0; i < imu().size(); ++i) {
        const Imu &m = imu()[i];
        std::snprintf(buf, sizeof buf, "%s{\"gps_week\": %lld, \"ID\": %lld, \"flags\": %lld, \"data\": [", i ? ", " : "",
                      (long long)m.week, (long long)m.id, (long long)m.flags);
        j += buf;
        for (std::size_t k = 0; k < m.data.size(); ++k) {
            std::snprintf(buf, sizeof buf, "%s{\"gps_secs\": %.17g, \"meas\": [", k ? ", " : "", m.data[k].first);
            j += buf;
            for (std::size_t n = 0; n < m.data[k].second.size(); ++n)
                j += (n ? ", " : "") + std::to_string(m.data[k].second[n]);
            j += "]}";
        }
        j += "]}";
    }
    j += "]}\n";
    return j;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pyfixtures DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<k0xgen::Record> plain, r35 = with_schema(9);
    k0xgen::CompressedSeries compressed;
    k0xgen::CompressedEncoder encoder(60);
    Bytes dat = dat29(kPositions[0]);
    for (unsigned t = 0; t < kEpochs; ++t) {
        const k0xgen::MeasEpoch e = epoch_at(t);
        plain.push_back(plain27(e));
        const Bytes d = k0xgen::dat27(e);
        dat.insert(dat.end(), d.begin(), d.end());
        compressed.plain.push_back(e);
        compressed.records.push_back(encoder.encode(e));
        add(r35, rec35gen::pieces(9, 1, rec35gen::encode(sub9_at(t))));
    }

    // Epochs 0 to 9 with epoch 5 again after epoch 7 and epoch 3 after epoch 9.
    std::vector<k0xgen::Record> dup, nodup;
    for (unsigned t = 0; t < 10; ++t) {
        nodup.push_back(plain27(epoch_at(t)));
        dup.push_back(plain27(epoch_at(t)));
        if (t == 7)
            dup.push_back(plain27(epoch_at(5)));
    }
    dup.push_back(plain27(epoch_at(3)));

    Bytes positions;
    std::vector<k0xgen::Record> sub_positions = with_schema(2);
    for (const Position &p : kPositions) {
        const Bytes b = dat29(p);
        positions.insert(positions.end(), b.begin(), b.end());
        add(sub_positions, rec35gen::pieces(2, 1, rec35gen::encode(sub2(p))));
    }

    std::vector<k0xgen::Record> subs = with_schema(12);
    add(subs, with_schema(3));
    for (const Zupt &z : kZupt)
        add(subs, rec35gen::pieces(12, 1, rec35gen::encode(R({L(z.week), L(z.msecs), L(z.info)}))));
    for (const Imu &m : imu()) {
        std::vector<Value> data;
        for (const auto &[secs, counts] : m.data) {
            std::vector<Value> c;
            for (std::int64_t n : counts)
                c.push_back(L(n));
            data.push_back(R({L(scaled(secs, 21)), A(c)}));
        }
        add(subs, rec35gen::pieces(3, 1, rec35gen::encode(R({L(m.week), L(m.id), L(m.flags), A(data)}))));
    }

    const std::string json = expected_json();
    const bool ok = write(dir + "/multi.k04", rec35gen::k04_file(plain)) && write(dir + "/multi.dat", dat) &&
                    write(dir + "/multi_c.k04", k0xgen::compressed_k04(compressed)) &&
                    write(dir + "/multi_r35.k04", rec35gen::k04_file(r35)) &&
                    write(dir + "/dup.k04", rec35gen::k04_file(dup)) &&
                    write(dir + "/nodup.k04", rec35gen::k04_file(nodup)) &&
                    write(dir + "/positions.dat", positions) &&
                    write(dir + "/positions.k04", rec35gen::k04_file(sub_positions)) &&
                    write(dir + "/subs.k04", rec35gen::k04_file(subs)) &&
                    write(dir + "/expected.json", Bytes(json.begin(), json.end()));
    if (!ok) {
        std::fprintf(stderr, "pyfixtures: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
