// k01rinex against the independent RINEX implementations kept beside the
// project: the standard Compact RINEX decompressor must restore the plain
// text from the --compact output, and the Python RINEX reader must read
// every version's plain output and give back the encoded values. An hour of
// 1 Hz epochs of seven systems is written as a K04 file of type-27 epochs and
// as its DAT twin, which must give identical text. A header change (event
// records, which the Python reader does not read) is checked with a strict
// fixed-column reader of our own and through the decompressor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "obstext/obs_text.h"
#include "k01/k01.h"
#include "tests/gen/compressed_epochs_writer.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/k0x_writer.h"
#include "tests/rinex_test_util.h"

#if defined(K01RINEX_PATH)

namespace {

std::string slurp(const std::string &path) { return rinex_slurp(path); }
int run(const std::string &cmd) { return rinex_run(cmd); }
std::vector<std::string> lines(const std::string &text) { return rinex_lines(text); }

// It asks whether the path resolves to something, so a directory counts as well as a regular file;
// the Python test passes it a package directory.
bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// One signal of the synthetic epochs and its codes in versions 3 and 2.
struct SignalKind {
    // These go unchanged into blockType and trackType of the encoded signal; the text codes below
    // serve the expected values alone.
    std::uint8_t block, track;
    // Range, phase and signal strength codes, version 3 first. A null version 2 code means that
    // the signal has none, so it must be tested before a std::string is made from it.
    const char *c3, *l3, *s3, *c2, *l2, *s2;
};
const SignalKind kL1{0, 0, "C1C", "L1C", "S1C", "C1", "L1", "S1"};
const SignalKind kL2W{1, 2, "C2W", "L2W", "S2W", "P2", "L2", "S2"};
const SignalKind kE1{0, 22, "C1B", "L1B", "S1B", "C1", "L1", "S1"};
const SignalKind kE5a{2, 8, "C5X", "L5X", "S5X", "C5", "L5", "S5"};
const SignalKind kB1{6, 26, "C2I", "L2I", "S2I", "C2", "L2", "S2"}; // 2.12: band 2 as in 3.01
const SignalKind kI5{2, 0, "C5A", "L5A", "S5A", nullptr, nullptr, nullptr}; // IRNSS L5 SPS

struct SatPlan {
    // The pair sattype and svId identifies a satellite in the encoded epoch and must stay unique
    // in the plan, because the Python test finds its SatPlan by it. letter and number give the
    // RINEX name, which can differ from svId: 193 becomes J01 and 120 becomes S20.
    std::uint8_t sattype, svId;
    std::vector<const SignalKind *> signals;
    char letter;
    unsigned number;
};

const std::vector<SatPlan> &plan()
{
    // The order matters: epochAt numbers the satellites from 1 in this order and derives ranges,
    // strengths and GLONASS channels from that number. It also recognises G21 and G08 by svId
    // alone, so no other system may use 21 or 8 here.
    static const std::vector<SatPlan> p = {
        {0, 3, {&kL1, &kL2W}, 'G', 3},    {0, 8, {&kL1, &kL2W}, 'G', 8},    {0, 21, {&kL1}, 'G', 21},
        {2, 4, {&kL1}, 'R', 4},           {2, 17, {&kL1}, 'R', 17},         {3, 11, {&kE1, &kE5a}, 'E', 11},
        {3, 30, {&kE1, &kE5a}, 'E', 30},  {10, 7, {&kB1}, 'C', 7},          {10, 33, {&kB1}, 'C', 33},
        {4, 193, {&kL1}, 'J', 1},         {1, 120, {&kL1}, 'S', 20},        {9, 2, {&kI5}, 'I', 2},
    };
    return p;
}

// Epoch t (seconds from the start): values move smoothly, G21 comes and
// goes, G08's phase slips now and then, and the clock offset drifts.
k0xgen::MeasEpoch epochAt(unsigned t)
{
    k0xgen::MeasEpoch e;
    e.weekNum = 1896;
    // Milliseconds into the week: day 5 at 10:00:00 is 468000000, and each step of t adds one
    // second. The hour ends at 471599000, well inside 32 bits.
    e.receiveTime = std::uint32_t(5 * 86400000u + 36000000u + t * 1000u);
    // ms; never a negative whole multiple of 0.1 ms, which the standard
    // decompressor restores one tenth short (" -.000400000000" comes back as
    // " -.000300000000"; its own compressor writes the same digits we do).
    e.clkOffset = -0.40000123 + 0.0000371 * t;
    unsigned k = 0;
    for (const SatPlan &sp : plan()) {
        // Counted before the skip below, so the satellites after G21 keep their number, and with
        // it their smooth ranges, while G21 is away.
        ++k;
        // G21 is present for t from 0 to 599, absent from 600 to 1199, and so on by turns. The
        // hour therefore contains changes of the satellite list, while the ten-minute file has G21
        // in every epoch.
        if (sp.svId == 21 && (t / 600) % 2 == 1)
            continue;
        k0xgen::MeasSv sv;
        sv.svId = sp.svId;
        sv.sattype = sp.sattype;
        // The channel lies between -3 and 3 and is stored as an unsigned byte. R04 is the fourth
        // satellite and gets 4 - 3 = 1, R17 is the fifth and gets 2; other systems get 0.
        sv.fdmaChannel = sp.sattype == 2 ? std::uint8_t(std::int8_t(k % 7) - 3) : 0;
        unsigned j = 0;
        for (const SignalKind *sk : sp.signals) {
            k0xgen::MeasSignal s;
            s.blockType = sk->block;
            s.trackType = sk->track;
            // In tenths of a unit: the first signal of G03 (k = 1) at t = 0 has 313, which the
            // text shows as 31.300.
            s.snr = std::uint16_t(300 + 13 * k + 7 * j + (t % 50));
            const double range = 20000000.0 + 350000.0 * k + 612.25 * t + 0.001 * (t % 7);
            // The first signal carries the full range, a later one its difference from the first.
            // The second signal has 1.75 + 0.5 = 2.25 m, which is exact in the 1/256 m steps that
            // the expected values use.
            s.range = j == 0 ? range : 1.75 + 0.5 * j;
            // Derived from the full range for each signal, not from s.range, which for the second
            // signal is just the small difference. The sign is positive here and is turned round
            // in the text.
            s.phase = range / (0.19 + 0.05 * j) + 0.25 * (t % 3);
            // The count of G08 goes from 0 to 3 over the hour, rising at t = 900, 1800 and 2700;
            // the other satellites stay at 0.
            s.slipCount = std::uint8_t(sp.svId == 8 ? t / 900 : 0);
            sv.signals.push_back(s);
            ++j;
        }
        e.svs.push_back(sv);
    }
    return e;
}

struct Files {
    RinexTempDir tmp; // removed at exit with everything written into it
    // Every path handed to convert() must start with dir, since convert() cuts that prefix off to
    // build the output name.
    std::string dir, k04, dat;
    std::string compressedK04; // the same hour as compressed epochs (types 36 to 39)
    unsigned epochs;
    std::string shortK04; // the first ten minutes, for the Python reader
    unsigned shortEpochs;
};

const Files &files()
{
    // The initialiser of made fills r on the first call, once per process; later calls return the
    // finished paths. Tests can therefore run alone or in any order and still share one set of
    // inputs.
    static Files r;
    static const bool made = [] {
        r.dir = r.tmp.path();
        r.epochs = 3600;
        r.k04 = r.dir + "/hour.k04";
        r.dat = r.dir + "/hour.dat";
        k0xgen::Bytes dat;
        std::vector<k0xgen::Record> records;
        k0xgen::CompressedSeries compressed;
        // One encoder serves the whole hour and is given the epochs in time order, because
        // compressed epochs can depend on the ones before them.
        k0xgen::CompressedEncoder encoder(60);
        for (unsigned t = 0; t < r.epochs; ++t) {
            // Each epoch is built once and encoded three ways, so a difference between the
            // converted texts must come from the container or the decoding, not from the input
            // values.
            const k0xgen::MeasEpoch e = epochAt(t);
            records.push_back(k0xgen::record27(e));
            const k0xgen::Bytes d = k0xgen::dat27(e);
            dat.insert(dat.end(), d.begin(), d.end());
            compressed.plain.push_back(e);
            compressed.records.push_back(encoder.encode(e));
        }
        const k0xgen::Bytes k04 = k0xgen::zlib_records_file(records);
        // Same file name (it is the marker name), another directory.
        std::filesystem::create_directory(r.dir + "/compressed");
        r.compressedK04 = r.dir + "/compressed/hour.k04";
        const k0xgen::Bytes ck04 = k0xgen::compressed_k04(compressed, 256);
        // The temporary stream closes at the end of the statement, so the bytes are flushed before
        // another process opens the file. The writes below rely on the same thing.
        std::ofstream(r.compressedK04, std::ios::binary)
            .write(reinterpret_cast<const char *>(ck04.data()), std::streamsize(ck04.size()));
        // The first ten minutes in one block.
        r.shortEpochs = 600;
        r.shortK04 = r.dir + "/short.k04";
        // This drops the last 3000 records from the shared list, so the hour's K04 bytes have to
        // be built before it, as they are above.
        records.resize(r.shortEpochs);
        const k0xgen::Bytes shortK04 = k0xgen::zlib_records_file(records, SIZE_MAX);
        std::ofstream(r.shortK04, std::ios::binary)
            .write(reinterpret_cast<const char *>(shortK04.data()), std::streamsize(shortK04.size()));
        std::ofstream(r.k04, std::ios::binary).write(reinterpret_cast<const char *>(k04.data()), std::streamsize(k04.size()));
        std::ofstream(r.dat, std::ios::binary).write(reinterpret_cast<const char *>(dat.data()), std::streamsize(dat.size()));
        return true;
    }();
    (void)made;
    return r;
}

const char *const kVersions[] = {"2.11", "2.12", "3.00", "3.01", "3.02", "3.03"};

std::string convert(const std::string &input, const char *version, bool compact)
{
    const Files &f = files();
    // Drops the directory and its slash. With the replacement below, compressed/hour.k04 gives
    // compressed_hour.k04_3.03.crx, so the outputs of the plain and the compressed hour lie side
    // by side without overwriting each other.
    std::string name = input.substr(f.dir.size() + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string out = f.dir + "/" + name + "_" + version + (compact ? ".crx" : ".rnx");
    // The Python test expects range, phase and strength codes alone, so Doppler has to be switched
    // off for its sets to match.
    const int rc = run(std::string(K01RINEX_PATH) + " --rinex " + version + (compact ? " --compact" : "") +
                       " --no-doppler --interval 1 -o " + out + " " + input);
    // A failed run is recorded but the path is still returned, so callers need their own check
    // that the output holds something.
    EXPECT_EQ(rc, 0) << input << " " << version;
    return out;
}

// The same hour stored as plain K04 epochs, as DAT epochs and as compressed
// K04 epochs gives the same text.
TEST(RinexProgram, EpochsOfK04DatAndCompressedK04GiveTheSameText)
{
    const Files &f = files();
    for (const char *v : kVersions) {
        for (bool compact : {false, true}) {
            const std::string a = slurp(convert(f.k04, v, compact));
            const std::string b = slurp(convert(f.dat, v, compact));
            const std::string c = slurp(convert(f.compressedK04, v, compact));
            // Two empty or truncated outputs would compare equal, so the size is checked before
            // the comparisons are given any weight.
            ASSERT_GT(a.size(), 100000u) << v;
            EXPECT_TRUE(lines(a) == lines(b)) << v << (compact ? " compact" : " plain");
            EXPECT_TRUE(lines(a) == lines(c)) << v << (compact ? " compact" : " plain") << ", compressed epochs, "
                                              << rinex_first_difference(lines(a), lines(c));
        }
    }
}

#if defined(K01_ORACLE_BIN)
TEST(RinexOracle, CompactOutputDecompressesToThePlainOutput)
{
    const Files &f = files();
    for (const char *v : kVersions) {
        const std::string plain = convert(f.k04, v, false);
        const std::string crx = convert(f.k04, v, true);
        // The restored file is named after the compact one, for example hour.k04_3.03.crx.rnx, and
        // so does not overwrite hour.k04_3.03.rnx, the plain text it is compared with.
        const std::string back = crx + ".rnx";
        ASSERT_EQ(run(std::string(K01_ORACLE_BIN) + "/crx2rnx - < " + crx + " > " + back), 0) << v;
        const std::vector<std::string> want = lines(slurp(plain)), got = lines(slurp(back));
        // This must stop the test on a mismatch: the loop below indexes got with the positions of
        // want.
        ASSERT_EQ(got.size(), want.size()) << v;
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << v << " line " << i;
    }
}
#else
TEST(RinexOracle, CompactOutputDecompressesToThePlainOutput)
{
    GTEST_SKIP() << "the Compact RINEX tools are absent (../shared/oracles/rnxcmp); not checked";
}
#endif

// The Python reader's view of three epochs: "time sv code value" lines. It
// reads the first ten minutes: its version-3 reader takes many minutes for
// an hour of epochs on a loaded machine (the hour goes through the
// decompressor and the twin comparison above).
TEST(RinexOracle, PythonReaderReadsEveryVersionWithTheEncodedValues)
{
    const std::string src = std::string(K01_ORACLES_DIR) + "/georinex/src";
    if (!exists(src + "/georinex") || run("/usr/bin/python3 -c 'import numpy, pandas, xarray' 2>/dev/null") != 0)
        GTEST_SKIP() << "the Python RINEX reader or numpy/pandas/xarray is absent; not checked";
    const Files &f = files();
    // First, an inner and the last epoch. The same number is the t of epochAt() and the time index
    // in the script, which holds because the file has one epoch for each second from t = 0.
    const unsigned samples[] = {0, 234, f.shortEpochs - 1};
    const std::string script = f.dir + "/read.py";
    // The script prints the epoch count first, then one line for each value present; absent
    // combinations are NaN in its arrays and are left out. Its line format must stay identical to
    // the snprintf formats below, because the lines are compared as strings.
    std::ofstream(script) << "import sys, math, warnings\n"
                             "warnings.simplefilter('ignore')\n"
                             "import georinex as gr\n"
                             "obs = gr.load(sys.argv[1], fast=False)\n"
                             "print('epochs', obs.sizes['time'])\n"
                             "for i in map(int, sys.argv[2:]):\n"
                             "    e = obs.isel(time=i)\n"
                             "    for code in sorted(e.data_vars):\n"
                             "        for sv in e.sv.values:\n"
                             "            v = float(e[code].sel(sv=sv))\n"
                             "            if not math.isnan(v):\n"
                             "                print(i, sv, code, '%.3f' % v)\n";
    for (const char *v : kVersions) {
        const bool v2 = v[0] == '2';
        // Half is added before truncation because a decimal such as 2.11 times 100 can land just
        // below 211.
        const unsigned version = unsigned(std::atof(v) * 100 + 0.5);
        // Expected values, from the values as the K0x scales store them.
        std::set<std::string> want;
        for (unsigned i : samples) {
            const k0xgen::MeasEpoch e = epochAt(i);
            for (const k0xgen::MeasSv &sv : e.svs) {
                const SatPlan *sp = nullptr;
                for (const SatPlan &p : plan())
                    if (p.svId == sv.svId && p.sattype == sv.sattype)
                        sp = &p;
                const bool allowed = sp->letter == 'G' || sp->letter == 'R' || sp->letter == 'E' ||
                                     sp->letter == 'S' || (sp->letter == 'J' && (version == 212 || version >= 302)) ||
                                     (sp->letter == 'C' && (version == 212 || version >= 301)) ||
                                     (sp->letter == 'I' && version >= 303);
                if (!allowed)
                    continue;
                char name[8];
                std::snprintf(name, sizeof name, "%c%02u", sp->letter, sp->number);
                // First-signal ranges are stored in units of 2^-7 m, 2^-6 m for SBAS and QZSS.
                const double unit = sv.sattype == 1 || sv.sattype == 4 ? 64.0 : 128.0;
                // G03 at t = 234 has a range of 20493266.503 m; rounded to 1/128 m it becomes
                // 20493266.5, so the text must say 20493266.500 and not .503.
                const double first = std::round(sv.signals[0].range * unit) / unit;
                for (std::size_t j = 0; j < sv.signals.size(); ++j) {
                    const k0xgen::MeasSignal &s = sv.signals[j];
                    const SignalKind *sk = sp->signals[j];
                    if (v2 && !sk->c2)
                        continue;
                    // The difference is added to the rounded first range, not to the original one:
                    // for G03 at t = 234 the second signal gives 20493266.5 + 2.25 = 20493268.750.
                    const double range = j == 0 ? first : first + std::round(s.range * 256.0) / 256.0;
                    // Rounded to 2^-15 cycle and negated, as the text has the opposite sign. G03
                    // at t = 0 has 20350000 / 0.19 cycles, which is expected as -107105263.158.
                    const double phase = -std::round(s.phase * 32768.0) / 32768.0;
                    char b[128];
                    // BeiDou B1I is in band 1 in 3.02 only.
                    const auto code = [&](const char *c2, const char *c3) {
                        std::string c = v2 ? c2 : c3;
                        if (sk == &kB1 && version == 302)
                            c[1] = '1';
                        return c;
                    };
                    std::snprintf(b, sizeof b, "%u %s %s %.3f", i, name, code(sk->c2, sk->c3).c_str(), range);
                    want.insert(b);
                    std::snprintf(b, sizeof b, "%u %s %s %.3f", i, name, code(sk->l2, sk->l3).c_str(), phase);
                    want.insert(b);
                    std::snprintf(b, sizeof b, "%u %s %s %.3f", i, name, code(sk->s2, sk->s3).c_str(), s.snr / 10.0);
                    want.insert(b);
                }
            }
        }
        const std::string plain = convert(f.shortK04, v, false);
        const std::string listing = plain + ".txt";
        std::string cmd = "PYTHONPATH=" + src + " /usr/bin/python3 " + script + " " + plain;
        for (unsigned i : samples)
            cmd += " " + std::to_string(i);
        ASSERT_EQ(run(cmd + " > " + listing + " 2>/dev/null"), 0) << v;
        std::istringstream in(slurp(listing));
        std::string l;
        std::getline(in, l);
        // The values are compared at three epochs, but this count covers the whole file, so epochs
        // lost elsewhere are noticed too.
        EXPECT_EQ(l, "epochs " + std::to_string(f.shortEpochs)) << v;
        std::set<std::string> got;
        while (std::getline(in, l))
            got.insert(l);
        EXPECT_TRUE(got == want) << v << ": " << got.size() << " values read, " << want.size() << " expected";
        if (got != want) {
            for (const std::string &x : want)
                if (!got.count(x))
                    ADD_FAILURE() << v << " missing: " << x;
            for (const std::string &x : got)
                if (!want.count(x))
                    ADD_FAILURE() << v << " unexpected: " << x;
            // Stops after the first version that differs, so one cause does not list its values
            // again for each later version.
            break;
        }
    }
}

// ---- header changes: event records read by a strict fixed-column reader ----

// Observations by "epoch sat code" from RINEX text, read column by column;
// any line out of place fails the test.
std::map<std::string, std::string> strictRead(const std::string &text, bool v2, unsigned *events)
{
    std::map<std::string, std::string> obs;
    std::vector<std::string> ls;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        ls.push_back(l);
    // Current observation codes by system letter; version 2 has one list for all systems, kept
    // under '*'. An event record replaces lists here, and later epochs are read with the new ones.
    std::map<char, std::vector<std::string>> types;
    std::size_t i = 0;
    // Reads count type lines starting at i and leaves i on the line after them. It serves both the
    // opening header and the event records. A missing line makes at() throw, which fails the test.
    const auto readTypes = [&](std::size_t count) {
        char sys = 0;
        unsigned onLine = 0;
        for (std::size_t k = 0; k < count; ++k, ++i) {
            const std::string &l = ls.at(i);
            EXPECT_EQ(l.substr(60, 19), v2 ? "# / TYPES OF OBSERV" : "SYS / # / OBS TYPES") << l;
            if (v2) {
                // A number ending in column 6 starts a new list; a continuation line is blank
                // there and adds to the current one. Codes are two characters wide and six columns
                // apart, nine to a line.
                if (l[5] != ' ')
                    types['*'].clear();
                for (unsigned c = 0; c < 9 && 10 + 6 * c + 2 <= 60; ++c)
                    if (l[10 + 6 * c] != ' ')
                        types['*'].push_back(l.substr(10 + 6 * c, 2));
            } else {
                // A system letter in the first column replaces that system's list and leaves the
                // others alone; a blank there continues the system of the line before. Codes are
                // three characters wide, thirteen to a line.
                if (l[0] != ' ') {
                    sys = l[0];
                    types[sys].clear();
                }
                for (unsigned c = 0; c < 13; ++c)
                    if (l[7 + 4 * c] != ' ')
                        types[sys].push_back(l.substr(7 + 4 * c, 3));
            }
            ++onLine;
        }
    };
    while (i < ls.size() && ls[i].find("END OF HEADER") == std::string::npos) {
        if (ls[i].find(v2 ? "# / TYPES OF OBSERV" : "SYS / # / OBS TYPES") != std::string::npos)
            readTypes(1);
        else
            ++i;
    }
    ++i;
    unsigned epoch = 0;
    while (i < ls.size()) {
        const std::string l = ls[i++];
        const std::size_t flagAt = v2 ? 28 : 31;
        EXPECT_EQ(l[0], v2 ? ' ' : '>') << l;
        const char flag = l.at(flagAt);
        const unsigned count = unsigned(std::stoi(l.substr(flagAt + 1, 3)));
        // Flag 4 marks an event: the count is then the number of header lines that follow, not of
        // satellites. The epoch number does not advance, so keys still match the epochs as
        // written.
        if (flag == '4') {
            ++*events;
            readTypes(count);
            continue;
        }
        EXPECT_EQ(flag, '0') << l;
        std::vector<std::string> sats;
        if (v2) {
            std::string list = l.substr(32, 36);
            // Version 2 names twelve satellites to a line, three characters each; with 14
            // satellites one continuation line is read before the observations.
            for (unsigned k = 12; k < count; k += 12)
                list += ls.at(i++).substr(32, 36);
            for (unsigned k = 0; k < count; ++k)
                sats.push_back(list.substr(3 * k, 3));
        }
        for (unsigned k = 0; k < count; ++k) {
            std::string sat, fields;
            // A system that was never declared gets an empty list here, and its observations then
            // fail the length check below.
            const std::vector<std::string> &codes = types[v2 ? '*' : ls.at(i)[0]];
            if (v2) {
                sat = sats[k];
                // Version 2 puts five 16-column fields on a line, so the six codes of the epochs
                // with a second signal take two lines per satellite. Each line is padded to 80
                // columns because trailing blanks may be missing, and without that the later
                // fields would shift.
                for (std::size_t c = 0; c < codes.size(); c += 5) {
                    std::string part = ls.at(i++);
                    EXPECT_LE(part.size(), 80u);
                    part.resize(80, ' ');
                    fields += part;
                }
            } else {
                sat = ls.at(i).substr(0, 3);
                fields = ls.at(i++).substr(3);
                EXPECT_LE(fields.size(), 16 * codes.size());
                fields.resize(16 * codes.size(), ' ');
            }
            if (sat[1] == ' ')
                sat[1] = '0';
            for (std::size_t c = 0; c < codes.size(); ++c) {
                // The value takes 14 of the 16 columns; the two flag characters after it are not
                // compared. A blank value is a missing observation and gets no entry, so the
                // caller's map must not hold one either.
                std::string v = fields.substr(16 * c, 14);
                if (v.find_first_not_of(' ') == std::string::npos)
                    continue;
                EXPECT_EQ(v[10], '.') << v;
                obs[std::to_string(epoch) + " " + sat + " " + codes[c]] = v.substr(v.find_first_not_of(' '));
            }
        }
        ++epoch;
    }
    return obs;
}

TEST(RinexOracle, HeaderChangesAreEventRecordsThatReadersFollow)
{
    for (unsigned version : {211u, 303u}) {
        const bool v2 = version < 300;
        std::string plain, compact;
        k01_obs_writer_t *wp = k01_obs_writer_create(1, version, 0, 0, nullptr);
        k01_obs_writer_t *wc = k01_obs_writer_create(3, version, 0, 0, nullptr);
        std::map<std::string, std::string> want;
        static k01_meas_epoch_t e;
        for (unsigned t = 0; t < 6; ++t) {
            // The structure is reused, so it is cleared to keep the second signal of epoch 3 from
            // remaining in epoch 4.
            std::memset(&e, 0, sizeof e);
            e.weekNum = 1896;
            e.receiveTime = 5 * 86400000.0 + 1000.0 * t;
            e.clkOffset = 0.0001f * float(t);
            e.numSvs = 2;
            e.sv[0].svId = 5;
            e.sv[1].svId = 7;
            e.sv[1].rt_sattype = 2;
            for (unsigned s = 0; s < 2; ++s) {
                // G05 has its second signal at t = 2 and 3 alone. The set of codes thus changes at
                // t = 2 and again at t = 4, which gives the two events expected below.
                const bool extra = s == 0 && (t == 2 || t == 3);
                e.sv[s].numMeas = extra ? 2 : 1;
                for (unsigned j = 0; j < e.sv[s].numMeas; ++j) {
                    k01_meas_data_t &m = e.sv[s].meas[j];
                    m.blockType = std::uint8_t(j);
                    m.trackType = std::uint8_t(j ? 2 : 0);
                    m.snr = std::uint16_t(400 + t);
                    // Here each signal holds its full range, unlike the differences in epochAt(),
                    // so the expected text is the value itself.
                    m.range = 21000000.0 + 1000.0 * s + 20.5 * t + j;
                    m.phase = 110000000.0 + 107.25 * t + 3.0 * j + s;
                    const std::string sat = s == 0 ? "G05" : "R07";
                    const std::string key = std::to_string(t) + " " + sat + " ";
                    char b[32];
                    std::snprintf(b, sizeof b, "%.3f", m.range);
                    want[key + (v2 ? (j ? "P2" : "C1") : (j ? "C2W" : "C1C"))] = b;
                    // The negated phase, such as -110000000.000, fills all 14 columns, so this
                    // also tests a field with no blank to spare.
                    std::snprintf(b, sizeof b, "%.3f", -m.phase);
                    want[key + (v2 ? (j ? "L2" : "L1") : (j ? "L2W" : "L1C"))] = b;
                    std::snprintf(b, sizeof b, "%.3f", m.snr / 10.0);
                    want[key + (v2 ? (j ? "S2" : "S1") : (j ? "S2W" : "S1C"))] = b;
                }
            }
            static char buf[1 << 16];
            std::size_t len = 0;
            ASSERT_EQ(k01_obs_write_epoch(wp, &e, buf, sizeof buf, &len), 0);
            plain.append(buf, len);
            len = 0;
            ASSERT_EQ(k01_obs_write_epoch(wc, &e, buf, sizeof buf, &len), 0);
            compact.append(buf, len);
        }
        k01_obs_writer_destroy(wp);
        k01_obs_writer_destroy(wc);
        unsigned events = 0;
        EXPECT_EQ(strictRead(plain, v2, &events), want) << version;
        EXPECT_EQ(events, 2u) << version;

#if defined(K01_ORACLE_BIN)
        // The text from k01_obs_write_epoch has no version line, so it is put in front of both the
        // compact input and the plain text it is compared with.
        const std::string opening = std::string(v2 ? "     2.11" : "     3.03") +
                                    "           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
        const std::string dir = files().dir;
        const std::string crx = dir + "/events.crx", back = dir + "/events.rnx";
        std::ofstream(crx) << (v2 ? "1.0" : "3.0")
                           << "                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n"
                              "k01rinex test                                               CRINEX PROG / DATE\n"
                           << opening << compact;
        ASSERT_EQ(run(std::string(K01_ORACLE_BIN) + "/crx2rnx - < " + crx + " > " + back), 0) << version;
        // Compares whole lines, so the event records and repeated header lines must be restored as
        // well as the values.
        EXPECT_TRUE(lines(slurp(back)) == lines(opening + plain)) << version << "\n" << slurp(back);
#endif
    }
}

} // namespace

#endif // K01RINEX_PATH
