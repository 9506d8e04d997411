// Observation codes per system and version, and what the observation lines
// carry: the codes each version defines for each system and nothing else,
// the version-2 priority of signals that fill one observation, the report of
// what could not be represented, the version-2 clock offset with few
// satellites, phases beyond the field, the half-cycle bit, Doppler, IRNSS,
// and the public values function against the text it stands for.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "k01/k01.h"
#include "obstext/obs_catalogue.h"
#include "obstext/obs_text.h"
#include "tests/rinex_test_util.h"

namespace {

constexpr unsigned kVersions[] = {211, 212, 300, 301, 302, 303, 304, 305};
constexpr double kFriday = (5 * 86400 + 10 * 3600 + 20 * 60 + 30) * 1000.0; // 13 May 2016 10:20:30

// ---- the codes each version defines for each system ----

// Attributes per band digit ("1:CSLXPWYMN") of a system in a range of
// versions; a code outside every line of its system is undefined.
struct Defined {
    unsigned sys, from, to;
    const char *bands; // "band:attributes band:attributes ..."
};
const Defined kDefined[] = {
    // GPS: L1C (S L X) from 3.01
    {0, 300, 300, "1:CPWYMN 2:CDSLXPWYMN 5:IQX"},
    {0, 301, 305, "1:CSLXPWYMN 2:CDSLXPWYMN 5:IQX"},
    {1, 300, 305, "1:C 5:IQX"},
    {2, 300, 301, "1:CP 2:CP"},
    {2, 302, 303, "1:CP 2:CP 3:IQX"},
    {2, 304, 305, "1:CP 2:CP 3:IQX 4:ABX 6:ABX"},
    {3, 300, 305, "1:ABCXZ 5:IQX 7:IQX 8:IQX 6:ABCXZ"},
    {4, 302, 303, "1:CSLXZ 2:SLX 5:IQX 6:SLX"},
    {4, 304, 304, "1:CSLXZ 2:SLX 5:IQXDPZ 6:SLXEZ"},
    {4, 305, 305, "1:CSLXZB 2:SLX 5:IQXDPZ 6:SLXEZ"},
    {5, 301, 301, "2:IQX 7:IQX 6:IQX"},
    {5, 302, 302, "1:IQX 7:IQX 6:IQX"},
    {5, 303, 303, "2:IQX 7:IQX 6:IQX"},
    {5, 304, 304, "2:IQX 1:DPXAN 5:DPX 7:IQXDPZ 8:DPX 6:IQXA"},
    {5, 305, 305, "2:IQX 1:DPXSLZ 5:DPX 7:IQXDPZ 8:DPX 6:IQXDPZ"},
    {6, 303, 305, "5:ABCX 9:ABCX"},
};
// Version 2.11: the two-character codes of each system.
const char *const kDefinedV2[4] = {
    "C1 P1 L1 D1 S1 C2 P2 L2 D2 S2 C5 L5 D5 S5",    // GPS
    "C1 L1 D1 S1 C5 L5 D5 S5",                      // SBAS
    "C1 P1 L1 D1 S1 C2 P2 L2 D2 S2",                // GLONASS
    "C1 L1 D1 S1 C5 L5 D5 S5 C6 L6 D6 S6 C7 L7 D7 S7 C8 L8 D8 S8", // Galileo
};

bool defined(unsigned version, unsigned sys, const std::string &code)
{
    if (version < 300) {
        if (sys > 3)
            return version == 212; // 2.12 has no table of its own
        return (std::string(" ") + kDefinedV2[sys] + " ").find(" " + code + " ") != std::string::npos;
    }
    for (const Defined &d : kDefined) {
        if (d.sys != sys || version < d.from || version > d.to)
            continue;
        const std::string bands = d.bands;
        for (std::size_t p = 0; p < bands.size();) {
            const std::size_t end = bands.find(' ', p);
            const std::string group = bands.substr(p, end == std::string::npos ? std::string::npos : end - p);
            if (group[0] == code[1] && group.find(code[2], 2) != std::string::npos)
                return true;
            if (end == std::string::npos)
                break;
            p = end + 1;
        }
    }
    return false;
}

// Every code the catalogue writes for any signal of any system is one that
// system's version defines, and only systems of the version are written.
TEST(ObsCodes, EveryCodeWrittenIsDefinedForItsSystemAndVersion)
{
    for (unsigned version : kVersions) {
        k01_obs_writer_t w{};
        ASSERT_EQ(k01_obs_writer_setup(&w, 1, version, 0, 0), 0);
        for (unsigned sys = 0; sys < K01_OBS_SYSTEMS; ++sys) {
            if (!obsSystemAllowed(version, sys))
                continue;
            for (unsigned block = 0; block < 16; ++block)
                for (unsigned track = 0; track < 64; ++track) {
                    unsigned rank = 0;
                    const k01_obs_catalogue_row *r = obsFindSignal(version, 0, sys, block, track, &rank);
                    if (!r)
                        continue;
                    const unsigned idx[4] = {4u * r->rangeSlot, 4u * r->phaseSlot + 1, 4u * r->phaseSlot + 2,
                                             4u * r->phaseSlot + 3};
                    for (unsigned i : idx) {
                        const std::string code = obsCodeText(&w, sys, i);
                        ASSERT_FALSE(code.empty()) << version << " " << sys << " " << block << "/" << track;
                        EXPECT_TRUE(defined(version, sys, code))
                            << code << " for system " << sys << " in " << version << " (signal " << block << "/"
                            << track << ")";
                    }
                }
        }
    }
    // The systems of each version.
    const struct {
        unsigned sys;
        unsigned from;
    } systems[] = {{0, 211}, {1, 211}, {2, 211}, {3, 211}, {4, 302}, {5, 301}, {6, 303}};
    for (unsigned version : kVersions) {
        if (version == 212)
            continue;
        for (const auto &s : systems)
            EXPECT_EQ(obsSystemAllowed(version, s.sys), version >= s.from) << version << " " << s.sys;
    }
}

// The code of each receiver signal per version ("-": none, counted instead).
TEST(ObsCodes, SignalsGetTheCodeOfTheirVersion)
{
    struct Case {
        const char *what;
        unsigned sys, block, track;
        const char *codes[8]; // 2.11, 2.12, 3.00 .. 3.05
    } cases[] = {
        {"GPS L1 C/A", 0, 0, 0, {"C1", "C1", "C1C", "C1C", "C1C", "C1C", "C1C", "C1C"}},
        {"GPS L1 P(Y) under AS", 0, 0, 2, {"P1", "P1", "C1W", "C1W", "C1W", "C1W", "C1W", "C1W"}},
        {"GPS L1C", 0, 0, 20, {"-", "-", "-", "C1X", "C1X", "C1X", "C1X", "C1X"}},
        {"GPS L2 P(Y) under AS", 0, 1, 2, {"P2", "P2", "C2W", "C2W", "C2W", "C2W", "C2W", "C2W"}},
        {"GPS L2C (L)", 0, 1, 4, {"C2", "C2", "C2L", "C2L", "C2L", "C2L", "C2L", "C2L"}},
        {"GLONASS G1 P", 2, 0, 1, {"P1", "P1", "C1P", "C1P", "C1P", "C1P", "C1P", "C1P"}},
        {"GLONASS G3 I", 2, 9, 6, {"-", "-", "-", "-", "C3I", "C3I", "C3I", "C3I"}},
        {"GLONASS G3 I+Q", 2, 9, 8, {"-", "-", "-", "-", "C3X", "C3X", "C3X", "C3X"}},
        {"Galileo L2 P (no such code)", 3, 1, 1, {"-", "-", "-", "-", "-", "-", "-", "-"}},
        {"Galileo E1 B", 3, 0, 22, {"C1", "C1", "C1B", "C1B", "C1B", "C1B", "C1B", "C1B"}},
        {"Galileo E6 B+C", 3, 5, 36, {"C6", "C6", "C6X", "C6X", "C6X", "C6X", "C6X", "C6X"}},
        {"Galileo E5a I+Q", 3, 2, 8, {"C5", "C5", "C5X", "C5X", "C5X", "C5X", "C5X", "C5X"}},
        {"SBAS L1 P (no such code)", 1, 0, 1, {"-", "-", "-", "-", "-", "-", "-", "-"}},
        {"QZSS L1-SAIF", 4, 0, 30, {"-", "-", "-", "-", "C1Z", "C1Z", "C1Z", "C1Z"}},
        {"QZSS LEX", 4, 5, 31, {"-", "C6", "-", "-", "C6X", "C6X", "C6X", "C6X"}},
        {"BeiDou B1I", 5, 6, 26, {"-", "C2", "-", "C2I", "C1I", "C2I", "C2I", "C2I"}},
        {"BeiDou B2I", 5, 3, 28, {"-", "C7", "-", "C7I", "C7I", "C7I", "C7I", "C7I"}},
        {"BeiDou B3I", 5, 7, 29, {"-", "C6", "-", "C6I", "C6I", "C6I", "C6I", "C6I"}},
        {"BeiDou B1C data+pilot", 5, 0, 20, {"-", "-", "-", "-", "-", "-", "C1X", "C1X"}},
        {"BeiDou B2a data+pilot", 5, 2, 8, {"-", "-", "-", "-", "-", "-", "C5X", "C5X"}},
        {"BeiDou B2b pilot", 5, 3, 12, {"-", "-", "-", "-", "-", "-", "C7P", "C7P"}},
        {"BeiDou B2a+b", 5, 4, 14, {"-", "-", "-", "-", "-", "-", "C8X", "C8X"}},
        {"BeiDou B3A data", 5, 7, 38, {"-", "-", "-", "-", "-", "-", "C6A", "C6D"}},
        {"IRNSS L5 SPS", 6, 2, 0, {"-", "-", "-", "-", "-", "C5A", "C5A", "C5A"}},
        {"IRNSS S SPS", 6, 11, 0, {"-", "-", "-", "-", "-", "C9A", "C9A", "C9A"}},
        {"IRNSS L5 I (no such code)", 6, 2, 6, {"-", "-", "-", "-", "-", "-", "-", "-"}},
    };
    for (const Case &c : cases)
        for (unsigned v = 0; v < 8; ++v) {
            const unsigned version = kVersions[v];
            k01_obs_writer_t w{};
            ASSERT_EQ(k01_obs_writer_setup(&w, 1, version, 0, 0), 0);
            unsigned rank = 0;
            const k01_obs_catalogue_row *r = obsFindSignal(version, 0, c.sys, c.block, c.track, &rank);
            const std::string got =
                r && obsSystemAllowed(version, c.sys) ? obsCodeText(&w, c.sys, 4u * r->rangeSlot) : "-";
            EXPECT_EQ(got, c.codes[v]) << c.what << " in " << version;
        }
}

// ---- epochs ----

struct Sig {
    unsigned block, track, snr;
    double range, phase;
    unsigned slip = 0;
    unsigned flags = 0;
    float doppler = 0;
};

void addSv(k01_meas_epoch_t &e, unsigned sattype, unsigned svId, std::initializer_list<Sig> sigs)
{
    k01_meas_sv_t &sv = e.sv[e.numSvs++];
    std::memset(&sv, 0, sizeof sv);
    sv.svId = std::uint8_t(svId);
    sv.rt_sattype = std::uint8_t(sattype);
    for (const Sig &s : sigs) {
        k01_meas_data_t &m = sv.meas[sv.numMeas++];
        m.blockType = std::uint8_t(s.block);
        m.trackType = std::uint8_t(s.track);
        m.snr = std::uint16_t(s.snr);
        m.range = s.range;
        m.phase = s.phase;
        m.slipCount = std::uint8_t(s.slip);
        m.measFlags = std::uint8_t(s.flags);
        m.doppler = s.doppler;
    }
}

k01_meas_epoch_t *newEpoch(double time = kFriday)
{
    static k01_meas_epoch_t e;
    std::memset(&e, 0, sizeof e);
    e.weekNum = 1896;
    e.receiveTime = time;
    return &e;
}

struct Writer {
    k01_obs_writer_t *w;
    Writer(unsigned mode, unsigned version, bool doppler = false)
        : w(k01_obs_writer_create(mode, version, 0, 0, nullptr))
    {
        k01_obs_writer_set_doppler(w, doppler);
    }
    ~Writer() { k01_obs_writer_destroy(w); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    std::string write(const k01_meas_epoch_t &e)
    {
        static char buf[1 << 20];
        std::size_t len = 0;
        EXPECT_EQ(k01_obs_write_epoch(w, &e, buf, sizeof buf, &len), 0);
        return std::string(buf, len);
    }
    std::vector<k01_obs_value_t> values(const k01_meas_epoch_t &e)
    {
        std::vector<k01_obs_value_t> v(4096);
        std::size_t n = 0;
        EXPECT_EQ(k01_obs_epoch_values(w, &e, v.data(), v.size(), &n), 0);
        v.resize(n);
        return v;
    }
    std::string report()
    {
        char b[1024];
        k01_obs_writer_report(w, b, sizeof b);
        return b;
    }
};

// One observation as the text shows it.
struct Field {
    std::string sat, code, value; // value: the 14 characters
    char lli, ssi;
    bool operator==(const Field &) const = default;
};

std::string trimmed(const std::string &s)
{
    const std::size_t a = s.find_first_not_of(' ');
    const std::size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A strict reader of the writer's observation text: the type lists of the
// header blocks, the epoch lines and every non-blank field of the
// observation lines, in the text's order.
std::vector<Field> readText(const std::string &text, bool v2)
{
    std::vector<std::string> lines;
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t e = text.find('\n', p);
        lines.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    std::map<char, std::vector<std::string>> types;
    std::vector<Field> out;
    char sys = 0;
    std::size_t remaining = 0;
    const auto header = [&](const std::string &l) {
        const std::string label = l.size() > 60 ? trimmed(l.substr(60)) : "";
        if (label == "SYS / # / OBS TYPES") {
            if (l[0] != ' ') {
                sys = l[0];
                remaining = std::stoul(l.substr(1, 5));
                types[sys].clear();
            }
            for (std::size_t k = 0; k < 13 && remaining; ++k, --remaining)
                types[sys].push_back(l.substr(7 + 4 * k, 3));
        } else if (label == "# / TYPES OF OBSERV") {
            if (trimmed(l.substr(0, 6)) != "") {
                remaining = std::stoul(l.substr(0, 6));
                types[0].clear();
            }
            for (std::size_t k = 0; k < 9 && remaining; ++k, --remaining)
                types[0].push_back(trimmed(l.substr(6 + 6 * k, 6)));
        }
    };
    const auto field = [&](const std::string &l, std::size_t at, const std::string &sat, const std::string &code) {
        std::string f = at < l.size() ? l.substr(at, 16) : "";
        f.resize(16, ' ');
        if (trimmed(f.substr(0, 14)).empty()) {
            EXPECT_EQ(f, std::string(16, ' ')) << "flags without a value: " << l;
            return;
        }
        out.push_back({sat, code, f.substr(0, 14), f[14], f[15]});
    };
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        header(lines[i]);
        if (lines[i].find("END OF HEADER") != std::string::npos)
            break;
    }
    for (++i; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        const char flag = l[v2 ? 28 : 31];
        const unsigned n = unsigned(std::stoul(l.substr(v2 ? 29 : 32, 3)));
        if (flag == '4') {
            for (unsigned k = 0; k < n; ++k)
                header(lines[++i]);
            continue;
        }
        EXPECT_EQ(flag, '0') << l;
        if (v2) {
            std::vector<std::string> sats;
            std::string list = l;
            for (unsigned k = 0; k < n; ++k) {
                if (k > 0 && k % 12 == 0)
                    list = lines[++i];
                std::string id = list.substr(32 + 3 * (k % 12), 3);
                if (id[1] == ' ')
                    id[1] = '0';
                sats.push_back(id);
            }
            const std::vector<std::string> &ty = types[0];
            for (const std::string &sat : sats) {
                std::string line;
                for (std::size_t k = 0; k < ty.size(); ++k) {
                    if (k % 5 == 0)
                        line = lines[++i];
                    field(line, 16 * (k % 5), sat, ty[k]);
                }
            }
        } else {
            for (unsigned k = 0; k < n; ++k) {
                const std::string &ol = lines[++i];
                const std::string sat = ol.substr(0, 3);
                const std::vector<std::string> &ty = types[sat[0]];
                EXPECT_LE(ol.size(), 3 + 16 * ty.size()) << ol;
                for (std::size_t t = 0; t < ty.size(); ++t)
                    field(ol, 3 + 16 * t, sat, ty[t]);
            }
        }
    }
    return out;
}

std::vector<Field> fromValues(const std::vector<k01_obs_value_t> &values)
{
    std::vector<Field> out;
    for (const k01_obs_value_t &v : values) {
        char text[15] = {};
        EXPECT_TRUE(formatObsValue(v.value, text)) << v.value;
        out.push_back({v.sat, v.code, std::string(text, 14), v.lli ? char('0' + v.lli) : ' ',
                       v.ssi ? char('0' + v.ssi) : ' '});
    }
    return out;
}

// Field `code` of satellite `sat` in a text, or none.
const Field *find(const std::vector<Field> &f, const std::string &sat, const std::string &code)
{
    for (const Field &x : f)
        if (x.sat == sat && x.code == code)
            return &x;
    return nullptr;
}

// Version 2: whichever order the receiver decoded them in, L1 comes from
// C/A and L2 from P(Y), P1 and P2 from the P(Y) signals, C2 from L2C; the
// phases and strengths of the losing signals are counted.
TEST(ObsVersion2, PriorityIsTheSameWhateverTheDecodeOrder)
{
    const Sig ca{0, 0, 450, 21000000.0, 110000000.0}, p1{0, 1, 420, 21000000.5, 110000001.0},
        w2{1, 2, 400, 21000003.0, 85000000.0}, l2c{1, 4, 430, 21000002.0, 85000002.25};
    for (int order = 0; order < 2; ++order) {
        k01_meas_epoch_t &e = *newEpoch();
        if (order == 0)
            addSv(e, 0, 5, {ca, p1, w2, l2c});
        else
            addSv(e, 0, 5, {l2c, w2, p1, ca});
        Writer w(1, 211);
        const std::vector<Field> f = readText(w.write(e), true);
        SCOPED_TRACE(order);
        ASSERT_NE(find(f, "G05", "L1"), nullptr);
        EXPECT_EQ(find(f, "G05", "L1")->value, "-110000000.000");
        EXPECT_EQ(find(f, "G05", "S1")->value, "        45.000");
        EXPECT_EQ(find(f, "G05", "P1")->value, "  21000000.500");
        EXPECT_EQ(find(f, "G05", "L2")->value, " -85000000.000");
        EXPECT_EQ(find(f, "G05", "L2")->lli, '4'); // anti-spoofing
        EXPECT_EQ(find(f, "G05", "S2")->value, "        40.000");
        EXPECT_EQ(find(f, "G05", "P2")->value, "  21000003.000");
        EXPECT_EQ(find(f, "G05", "C2")->value, "  21000002.000");
        EXPECT_EQ(w.report(), "4 observations of 2 signals not representable in RINEX 2.11: "
                              "GPS L1 track 1 (2), GPS L2 track 4 (2)");
    }
}

// The report names each signal with its count; the count is returned.
TEST(ObsReport, CountsEveryObservationLeftOutPerSignal)
{
    Writer w(1, 211, true);
    EXPECT_EQ(w.report(), "");
    for (unsigned t = 0; t < 1000; ++t) {
        k01_meas_epoch_t &e = *newEpoch(kFriday + 1000.0 * t);
        addSv(e, 0, 5, {{0, 0, 450, 21000000.0, 110000000.0, 0, K01_MEAS_DOPPLER_VALID, -500.0f}});
        addSv(e, 10, 7, {{6, 26, 400, 22000000.0, 120000000.0}}); // BeiDou: not in 2.11
        addSv(e, 9, 2, {{2, 0, 400, 23000000.0, 0.0}});            // IRNSS: not in 2.11
        addSv(e, 3, 11, {{5, 37, 400, 24000000.0, 125000000.0}, {5, 36, 410, 24000000.5, 125000001.0}});
        addSv(e, 0, 150, {{0, 0, 450, 21000000.0, 0.0}}); // no two-digit number
        w.write(e);
    }
    std::size_t total = 0;
    char text[512];
    total = k01_obs_writer_report(w.w, text, sizeof text);
    // G150: code and strength; E11's E6 C loses code, phase and strength to
    // E6 B+C (both are C6 L6 S6); BeiDou and IRNSS are not in 2.11.
    EXPECT_EQ(total, 10000u);
    EXPECT_STREQ(text, "10,000 observations of 4 signals not representable in RINEX 2.11: GPS L1 track 0 (2,000), "
                       "Galileo E6 track 37 (3,000), BeiDou B1I track 26 (3,000), IRNSS L5 track 0 (2,000)");
    // Truncated to the capacity, always terminated.
    char small[12];
    EXPECT_EQ(k01_obs_writer_report(w.w, small, sizeof small), 10000u);
    EXPECT_STREQ(small, "10,000 obse");
}

// Version 2 writes the clock offset in columns 69-80 of the first epoch
// line, with one satellite as with twelve.
TEST(ObsEpochLine, Version2ClockOffsetWithOneSatellite)
{
    k01_meas_epoch_t &e = *newEpoch();
    e.clkOffset = -0.123456789f;
    addSv(e, 0, 5, {{0, 0, 450, 21000000.0, 110000000.0}});
    Writer w(1, 211);
    std::string t = w.write(e);
    t = t.substr(t.find("END OF HEADER") + 21);
    const std::string line = t.substr(0, t.find('\n'));
    EXPECT_EQ(line, " 16  5 13 10 20 30.0000000  0  1G 5                                  -.000123457");
    EXPECT_EQ(line.size(), 80u);
}

// A phase beyond F14.3 is brought into the field by whole 1e9 cycles with
// loss-of-lock bit 0; a half-cycle ambiguity the epoch flags sets bit 1.
TEST(ObsFields, PhaseOverflowAndHalfCycleBits)
{
    struct Case {
        double phase;
        unsigned flags;
        const char *text;
        char lli;
    } cases[] = {
        {-1.55e10, 0, " 500000000.000", '1'},
        {2.3e9, 0, "-300000000.000", '1'},
        {1.0e10, 0, "         0.000", '1'},
        {-9999999999.999, 0, "9999999999.999", ' '},
        {999999999.999, 0, "-999999999.999", ' '},
        // -1e9 cycles do not fit "%14.3f" ("-1000000000.000" is 15 characters),
        // nor does what rounds to it.
        {1e9, 0, "         0.000", '1'},
        {999999999.9996, 0, "         0.000", '1'},
        {-1.25e8, K01_MEAS_HALF_CYCLE_KNOWN, " 125000000.000", '2'},
        {-1.25e8, K01_MEAS_HALF_CYCLE_KNOWN | K01_MEAS_HALF_CYCLE_ADDED, " 125000000.000", ' '},
        {-1.25e8, K01_MEAS_HALF_CYCLE_ADDED, " 125000000.000", ' '},
    };
    for (const Case &c : cases) {
        for (unsigned version : {211u, 305u}) {
            k01_meas_epoch_t &e = *newEpoch();
            addSv(e, 0, 5, {{0, 0, 450, 21000000.0, c.phase, 0, c.flags}});
            Writer w(1, version);
            const std::vector<Field> f = readText(w.write(e), version < 300);
            const Field *l = find(f, "G05", version < 300 ? "L1" : "L1C");
            ASSERT_NE(l, nullptr) << c.phase;
            EXPECT_EQ(l->value, c.text) << c.phase << " " << version;
            EXPECT_EQ(l->lli, c.lli) << c.phase << " " << version;
            EXPECT_EQ(find(f, "G05", version < 300 ? "C1" : "C1C")->lli, ' ');
        }
    }
}

// Doppler observations when on, from signals whose Doppler is valid.
TEST(ObsFields, DopplerWhenOnAndValid)
{
    k01_meas_epoch_t &e = *newEpoch();
    addSv(e, 0, 5, {{0, 0, 450, 21000000.0, 110000000.0, 0, K01_MEAS_DOPPLER_VALID, -1234.5f},
                    {1, 2, 400, 21000003.0, 85000000.0, 0, 0, 77.0f}});
    addSv(e, 2, 4, {{0, 0, 420, 22000000.0, 120000000.0, 0, K01_MEAS_DOPPLER_VALID, 250.25f}});
    for (unsigned version : {211u, 303u, 305u}) {
        const bool v2 = version < 300;
        Writer off(1, version), on(1, version, true);
        const std::vector<Field> a = readText(off.write(e), v2), b = readText(on.write(e), v2);
        for (const Field &x : a)
            EXPECT_NE(x.code[0], 'D') << version;
        ASSERT_NE(find(b, "G05", v2 ? "D1" : "D1C"), nullptr) << version;
        EXPECT_EQ(find(b, "G05", v2 ? "D1" : "D1C")->value, "     -1234.500");
        EXPECT_EQ(find(b, "G05", v2 ? "D1" : "D1C")->ssi, find(b, "G05", v2 ? "L1" : "L1C")->ssi);
        EXPECT_EQ(find(b, "R04", v2 ? "D1" : "D1C")->value, "       250.250");
        EXPECT_EQ(find(b, "G05", v2 ? "D2" : "D2W"), nullptr); // not valid
        EXPECT_EQ(b.size(), a.size() + 2);
    }
}

// IRNSS is written from 3.03 on with its own codes, and counted before.
TEST(ObsSystems, IrnssFromVersion303)
{
    for (unsigned version : kVersions) {
        k01_meas_epoch_t &e = *newEpoch();
        addSv(e, 0, 5, {{0, 0, 450, 21000000.0, 110000000.0}});
        addSv(e, 9, 2, {{2, 0, 400, 23000000.0, 118000000.0}, {11, 0, 380, 23000001.0, 240000000.0}});
        Writer w(1, version);
        const std::vector<Field> f = readText(w.write(e), version < 300);
        const bool irnss = version >= 303;
        EXPECT_EQ(find(f, "I02", "C5A") != nullptr, irnss) << version;
        EXPECT_EQ(find(f, "I02", "L9A") != nullptr, irnss) << version;
        EXPECT_EQ(w.report().find("IRNSS") != std::string::npos, !irnss) << version;
    }
}

// A mixed series whose signals come and go, with slips, Doppler and
// half-cycle flags.
k01_meas_epoch_t *mixedEpoch(unsigned t)
{
    k01_meas_epoch_t &e = *newEpoch(kFriday + 1000.0 * t);
    e.clkOffset = float(-0.0004 + 1e-7 * t);
    const unsigned dv = K01_MEAS_DOPPLER_VALID;
    for (unsigned k = 1; k <= 14; ++k) {
        const double r = 2.0e7 + 1.0e5 * k + 612.25 * t;
        const unsigned slip = k == 3 ? t / 4 : 0;
        if (k == 7 && t % 3 == 1)
            continue;
        addSv(e, 0, k,
              {{0, 0, 300 + 10 * k, r, r / 0.19 + 0.5 * t, slip, dv, float(-100.0 * k)},
               {1, k % 2 ? 2u : 4u, 250 + 5 * k, r + 3.0, r / 0.244, slip, t % 5 == 2 ? 0x20u : 0u},
               {0, 1, 290, r + 0.75, r / 0.19 + 0.25, 0, dv, float(-100.0 * k + 1)}});
    }
    addSv(e, 2, 4, {{0, 0, 400, 2.2e7 + 10.0 * t, 1.2e8, 0, dv, 33.5f}, {9, 8, 380, 2.2e7 + 1.0, 9.1e7}});
    addSv(e, 3, 11, {{0, 22, 420, 2.3e7, 1.2e8 + t}, {2, 8, 410, 2.3e7 + 1.5, 9.0e7 + t, 0, dv, 12.0f}});
    addSv(e, 10, 30, {{6, 26, 390, 2.4e7, 1.25e8}, {2, 8, 380, 2.4e7 + 2.0, 9.5e7}});
    addSv(e, 9, 2, {{2, 0, 370, 2.5e7, 1.3e8 + 2.5e9 * (t % 2)}});
    addSv(e, 4, 194, {{0, 0, 400, 2.6e7, 1.35e8}, {1, 5, 380, 2.6e7 + 1.0, 1.05e8}});
    return &e;
}

// The values function gives exactly the fields of the text, in its order,
// for every version, plain and compact, and moves the writer on alike.
TEST(ObsValues, EqualTheTextWritten)
{
    for (unsigned version : kVersions)
        for (unsigned mode : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(version) + " mode " + std::to_string(mode));
            Writer text(1, version, true), values(mode, version, true), mixed(1, version, true);
            std::string all;
            std::vector<Field> got;
            for (unsigned t = 0; t < 12; ++t) {
                const k01_meas_epoch_t &e = *mixedEpoch(t);
                all += text.write(e);
                const std::vector<Field> v = fromValues(values.values(e));
                got.insert(got.end(), v.begin(), v.end());
                // A writer that takes some epochs as values and some as text
                // writes the same text for the epochs it writes.
                if (t % 2) {
                    const std::vector<Field> one = fromValues(mixed.values(e));
                    EXPECT_EQ(one, v);
                } else {
                    mixed.write(e);
                }
            }
            const std::vector<Field> want = readText(all, version < 300);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << i << ": " << want[i].sat << " " << want[i].code;
            EXPECT_EQ(values.report(), text.report());
        }
}

// Too small a capacity: status 10, and the writer is as it was.
TEST(ObsValues, TooSmallACapacityChangesNothing)
{
    Writer a(1, 303), b(1, 303);
    k01_obs_value_t v[8];
    std::size_t n = 99;
    EXPECT_EQ(k01_obs_epoch_values(a.w, mixedEpoch(0), v, 8, &n), 10);
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(a.report(), "");
    for (unsigned t = 0; t < 3; ++t)
        EXPECT_EQ(a.write(*mixedEpoch(t)), b.write(*mixedEpoch(t)));
}

#if defined(K01_ORACLE_BIN)
// The standard decompressor restores the plain text from the compact text,
// line for line, with Doppler, phases beyond the field, half-cycle bits,
// version-2 clock offsets with few satellites and every version.
TEST(ObsOracle, DecompressorRestoresThePlainText)
{
    const RinexTempDir dir;
    for (unsigned version : kVersions) {
        SCOPED_TRACE(version);
        const bool v2 = version < 300;
        Writer plain(1, version, true), compact(3, version, true);
        char head[128];
        std::snprintf(head, sizeof head, "%9.2f           %-20s%-20sRINEX VERSION / TYPE\n", version / 100.0,
                      "OBSERVATION DATA", v2 ? "M (MIXED)" : "M");
        std::string rnx = head, crx;
        std::snprintf(head, sizeof head, "%-20s%-40sCRINEX VERS   / TYPE\n", v2 ? "1.0" : "3.0",
                      "COMPACT RINEX FORMAT");
        crx = head;
        std::snprintf(head, sizeof head, "%-40s%-20sCRINEX PROG / DATE\n", "test", "16-Dec-26 00:00");
        crx += head;
        crx += rnx;
        for (unsigned t = 0; t < 40; ++t) {
            k01_meas_epoch_t *e = mixedEpoch(t);
            if (t % 10 == 9)
                e->numSvs = 2; // a few satellites: the version-2 clock offset on a short line
            rnx += plain.write(*e);
            crx += compact.write(*e);
        }
        const std::string in = dir.path() + "/in.crx", out = dir.path() + "/out.rnx";
        rinex_write_file(in, crx);
        ASSERT_EQ(0, rinex_run(std::string(K01_ORACLE_BIN) + "/crx2rnx - < " + in + " > " + out));
        const std::vector<std::string> want = rinex_lines(rnx), got = rinex_lines(rinex_slurp(out));
        ASSERT_EQ(got.size(), want.size()) << rinex_first_difference(got, want);
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "line " << i;
    }
}
#else
TEST(ObsOracle, DecompressorRestoresThePlainText)
{
    GTEST_SKIP() << "the Compact RINEX tools are absent (../shared/oracles/rnxcmp); not checked";
}
#endif

} // namespace
