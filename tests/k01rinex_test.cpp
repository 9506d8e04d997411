// k01rinex as a converter of whole files: one header that declares every
// observation type of the file (read back by the Python RINEX reader: every
// satellite, type and value, no phantom satellite, no repeated time), the
// Compact form restored line for line by the standard decompressor, every
// header record checked column by column against its format per version,
// epochs in increasing time; then the converter's safety (an output that is
// the input, failures that leave no file, inputs without epochs), selection,
// header values, standard names, splitting and several inputs.
//
// The epochs come from a small plan of satellites of six systems whose
// signals come and go: the first epoch has GPS only, GLONASS adds a second
// signal later, SBAS has a two-epoch gap, and a GPS satellite drops out now
// and then.
#include <algorithm>
#include <cmath>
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

#include "k01/k01.h"
#include "k01/meas_epoch.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/k0x_records.h"
#include "tests/gen/k0x_writer.h"
#include "tests/rinex_test_util.h"

#if defined(K01RINEX_PATH)

namespace {

namespace fs = std::filesystem;

// ---- the epochs ----

// A signal and its codes: version 3 and version 2 (none: not in 2.11).
struct Sig {
    std::uint8_t block, track;
    const char *v3[3];
    const char *v2[3];
};
const Sig kGL1{0, 0, {"C1C", "L1C", "S1C"}, {"C1", "L1", "S1"}};
const Sig kGL2W{1, 2, {"C2W", "L2W", "S2W"}, {"P2", "L2", "S2"}};
const Sig kRL2{1, 0, {"C2C", "L2C", "S2C"}, {"C2", "L2", "S2"}};
const Sig kE1B{0, 22, {"C1B", "L1B", "S1B"}, {"C1", "L1", "S1"}};
const Sig kE5aX{2, 8, {"C5X", "L5X", "S5X"}, {"C5", "L5", "S5"}};
const Sig kB1I{6, 26, {"C2I", "L2I", "S2I"}, {nullptr, nullptr, nullptr}};

struct SatPlan {
    std::uint8_t sattype, svId;
    int channel; // GLONASS frequency channel
    std::vector<const Sig *> signals;
    bool (*present)(unsigned t);
    bool (*secondSignal)(unsigned t);
};

bool always(unsigned) { return true; }
bool fromOne(unsigned t) { return t >= 1; }
bool fromTwo(unsigned t) { return t >= 2; }
bool fromThree(unsigned t) { return t >= 3; }
bool fromFour(unsigned t) { return t >= 4; }
bool comesAndGoes(unsigned t) { return t % 4 != 3; }
bool sbasGap(unsigned t) { return t >= 1 && (t % 20 < 5 || t % 20 > 6); }

const std::vector<SatPlan> &plan()
{
    static const std::vector<SatPlan> p = {
        {0, 3, 0, {&kGL1, &kGL2W}, always, always},     {0, 8, 0, {&kGL1, &kGL2W}, always, always},
        {0, 21, 0, {&kGL1}, comesAndGoes, always},      {2, 4, -3, {&kGL1, &kRL2}, fromOne, fromThree},
        {2, 17, 5, {&kGL1}, fromOne, always},           {3, 11, 0, {&kE1B, &kE5aX}, fromTwo, always},
        {3, 30, 0, {&kE1B, &kE5aX}, fromTwo, fromFour}, {10, 7, 0, {&kB1I}, fromTwo, always},
        {4, 193, 0, {&kGL1}, fromTwo, always},          {1, 120, 0, {&kGL1}, sbasGap, always},
    };
    return p;
}

constexpr std::uint16_t kWeek = 1896;                             // 2016-05-08
constexpr std::uint32_t kStartMs = 5 * 86400000u + 36000000u;     // Friday 2016-05-13 10:00:00

k0xgen::MeasEpoch epochAt(unsigned t, std::uint32_t startMs = kStartMs)
{
    k0xgen::MeasEpoch e;
    e.weekNum = kWeek;
    e.receiveTime = startMs + t * 1000u;
    // Never a negative whole multiple of 0.1 ms (the standard decompressor
    // restores those one tenth short).
    e.clkOffset = -0.40000123 + 0.0000371 * (t % 1000);
    unsigned k = 0;
    for (const SatPlan &sp : plan()) {
        ++k;
        if (!sp.present(t))
            continue;
        k0xgen::MeasSv sv;
        sv.svId = sp.svId;
        sv.sattype = sp.sattype;
        sv.fdmaChannel = std::uint8_t(std::int8_t(sp.channel));
        for (unsigned j = 0; j < sp.signals.size(); ++j) {
            if (j > 0 && !sp.secondSignal(t))
                continue;
            k0xgen::MeasSignal s;
            s.blockType = sp.signals[j]->block;
            s.trackType = sp.signals[j]->track;
            s.snr = std::uint16_t(300 + 13 * k + 7 * j + t % 50);
            const double range = 20000000.0 + 350000.0 * k + 612.25 * (t % 3600) + 0.001 * (t % 7);
            s.range = j == 0 ? range : 1.75 + 0.5 * j;
            s.phase = range / (0.19 + 0.05 * j) + 0.25 * (t % 3);
            sv.signals.push_back(s);
        }
        e.svs.push_back(sv);
    }
    return e;
}

// A K04 file of records, in zlib blocks.
void writeK04(const std::string &path, const std::vector<k0xgen::Record> &records)
{
    const k0xgen::Bytes out = k0xgen::zlib_records_file(records);
    rinex_write_file(path, std::string(out.begin(), out.end()));
}

std::vector<k0xgen::Record> epochRecords(unsigned from, unsigned to, std::uint32_t startMs = kStartMs)
{
    std::vector<k0xgen::Record> r;
    for (unsigned t = from; t < to; ++t)
        r.push_back(k0xgen::record27(epochAt(t, startMs)));
    return r;
}

// The K0x position record (type 29) of the generators' twins.
k0xgen::Record positionRecord()
{
    for (const k0xgen::TwinRecord &tw : k0xgen::twin_records(7))
        if (tw.k0x.type == 29)
            return tw.k0x;
    ADD_FAILURE() << "no type-29 twin";
    return {};
}

struct RunResult {
    int status;
    std::string out, err;
};

RunResult run(const std::string &dir, const std::string &args)
{
    const std::string o = dir + "/run.out", e = dir + "/run.err";
    RunResult r;
    r.status = rinex_run(std::string(K01RINEX_PATH) + " " + args + " > " + o + " 2> " + e);
    r.out = rinex_slurp(o);
    r.err = rinex_slurp(e);
    return r;
}

std::vector<std::string> rawLines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::string label(const std::string &l) { return l.size() > 60 ? l.substr(60) : ""; }

// The header lines (through END OF HEADER) and the data lines.
std::pair<std::vector<std::string>, std::vector<std::string>> splitText(const std::string &text)
{
    std::vector<std::string> all = rawLines(text), head, data;
    bool inHead = true;
    for (const std::string &l : all) {
        (inHead ? head : data).push_back(l);
        if (inHead && label(l) == "END OF HEADER")
            inHead = false;
    }
    return {head, data};
}

std::vector<std::string> headerRecords(const std::string &text, const std::string &lab)
{
    std::vector<std::string> r;
    for (const std::string &l : splitText(text).first)
        if (label(l) == lab) {
            const std::string data = l.substr(0, 60);
            r.push_back(data.substr(0, data.find_last_not_of(' ') + 1));
        }
    return r;
}

// Epoch times of version-3 text, as 2016-05-13T10:00:00.0000000.
std::vector<std::string> epochTimes(const std::string &text)
{
    std::vector<std::string> r;
    for (const std::string &l : splitText(text).second)
        if (!l.empty() && l[0] == '>') {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            double sec = 0;
            std::sscanf(l.c_str() + 1, "%d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &sec);
            char b[48];
            std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%010.7f", y, mo, d, h, mi, sec);
            r.push_back(b);
        }
    return r;
}

// Satellites named in the data of version-3 text.
std::set<std::string> dataSats(const std::string &text)
{
    std::set<std::string> r;
    for (const std::string &l : splitText(text).second)
        if (!l.empty() && l[0] != '>')
            r.insert(l.substr(0, 3));
    return r;
}

bool exists(const std::string &p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::string versionNumber(unsigned v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%u.%02u", v / 100, v % 100);
    return b;
}

// The versions the program writes.
const std::vector<unsigned> &versions()
{
    static const std::vector<unsigned> v = [] {
        std::vector<unsigned> r;
        RinexTempDir tmp;
        writeK04(tmp.path() + "/v.k04", epochRecords(0, 2));
        for (unsigned x : {211u, 212u, 300u, 301u, 302u, 303u, 304u, 305u})
            if (run(tmp.path(), "--rinex " + versionNumber(x) + " " + tmp.path() + "/v.k04").status == 0)
                r.push_back(x);
        return r;
    }();
    return v;
}

// The newest version the program writes (its default), as "--rinex V".
std::string newest() { return "--rinex " + versionNumber(versions().back()) + " "; }

// ---- the strict fixed-column header reader ----

// Checks `text` (columns 1-60 of a header line, padded) against a Fortran
// format of the RINEX tables: nX blank, An text, In integer (In.m at least m
// digits, zero-padded), Fw.d fixed point, n(...) repeated groups. An I or F
// field may be blank (not known, or an unused entry at the end).
class FortranFormat {
  public:
    FortranFormat(const std::string &fmt, const std::string &text) : f_(fmt), t_(text) {}
    std::string check()
    {
        std::size_t i = 0;
        group(i, f_.size());
        if (err_.empty() && col_ != 60)
            err_ = "format covers " + std::to_string(col_) + " columns, not 60";
        return err_;
    }

  private:
    std::string f_, t_, err_;
    std::size_t col_ = 0;

    unsigned number(std::size_t &i)
    {
        unsigned n = 0;
        while (i < f_.size() && std::isdigit(static_cast<unsigned char>(f_[i])))
            n = n * 10 + unsigned(f_[i++] - '0');
        return n;
    }
    void group(std::size_t from, std::size_t to)
    {
        std::size_t i = from;
        while (i < to && err_.empty()) {
            if (f_[i] == ',') {
                ++i;
                continue;
            }
            unsigned rep = number(i);
            if (rep == 0)
                rep = 1;
            if (f_[i] == '(') {
                int depth = 0;
                std::size_t end = i;
                for (; end < to; ++end) {
                    depth += f_[end] == '(' ? 1 : f_[end] == ')' ? -1 : 0;
                    if (depth == 0)
                        break;
                }
                for (unsigned r = 0; r < rep; ++r)
                    group(i + 1, end);
                i = end + 1;
                continue;
            }
            const char kind = f_[i++];
            if (kind == 'X') {
                field('X', rep, 0, 0);
                continue;
            }
            const unsigned w = number(i);
            unsigned d = 0;
            if (i < to && f_[i] == '.') {
                ++i;
                d = number(i);
            }
            for (unsigned r = 0; r < rep; ++r)
                field(kind, w, d, 0);
        }
    }
    void field(char kind, unsigned w, unsigned d, int)
    {
        const std::string v = t_.substr(col_, w);
        const std::string where = " in columns " + std::to_string(col_ + 1) + "-" + std::to_string(col_ + w);
        col_ += w;
        const std::size_t first = v.find_first_not_of(' ');
        if (kind == 'X') {
            if (first != std::string::npos)
                err_ = "'" + v + "' where blanks belong" + where;
            return;
        }
        if (kind == 'A' || first == std::string::npos)
            return;
        const std::string s = v.substr(first);
        if (kind == 'I') {
            std::size_t k = s[0] == '-' ? 1 : 0;
            bool ok = k < s.size();
            for (; k < s.size(); ++k)
                ok = ok && std::isdigit(static_cast<unsigned char>(s[k]));
            if (!ok || (d > 0 && v.size() - first < d))
                err_ = "'" + v + "' is not I" + std::to_string(w) + (d ? "." + std::to_string(d) : "") + where;
        } else if (kind == 'F') {
            const std::size_t dot = s.find('.');
            bool ok = dot != std::string::npos && s.size() - dot - 1 == d;
            for (std::size_t k = 0; ok && k < s.size(); ++k)
                ok = k == dot || std::isdigit(static_cast<unsigned char>(s[k])) || (k == 0 && s[k] == '-');
            if (!ok)
                err_ = "'" + v + "' is not F" + std::to_string(w) + "." + std::to_string(d) + where;
        }
    }
};

// Header records: label, versions (first and last, × 100), format of the
// first line and of continuation lines.
struct RecordFormat {
    const char *label;
    unsigned from, to;
    const char *first;
    const char *continuation;
};
const RecordFormat kRecords[] = {
    {"RINEX VERSION / TYPE", 211, 305, "F9.2,11X,A20,A20", nullptr},
    {"PGM / RUN BY / DATE", 211, 305, "A20,A20,A20", nullptr},
    {"COMMENT", 211, 305, "A60", nullptr},
    {"MARKER NAME", 211, 305, "A60", nullptr},
    {"MARKER NUMBER", 211, 305, "A20,40X", nullptr},
    {"MARKER TYPE", 300, 305, "A20,40X", nullptr},
    {"OBSERVER / AGENCY", 211, 305, "A20,A40", nullptr},
    {"REC # / TYPE / VERS", 211, 305, "3A20", nullptr},
    {"ANT # / TYPE", 211, 305, "2A20,20X", nullptr},
    {"APPROX POSITION XYZ", 211, 305, "3F14.4,18X", nullptr},
    {"ANTENNA: DELTA H/E/N", 211, 305, "3F14.4,18X", nullptr},
    {"WAVELENGTH FACT L1/2", 211, 212, "2I6,I6,42X", nullptr},
    {"# / TYPES OF OBSERV", 211, 212, "I6,9(4X,A2)", "6X,9(4X,A2)"},
    {"SYS / # / OBS TYPES", 300, 305, "A1,2X,I3,13(1X,A3),2X", "6X,13(1X,A3),2X"},
    {"SIGNAL STRENGTH UNIT", 300, 305, "A20,40X", nullptr},
    {"INTERVAL", 211, 305, "F10.3,50X", nullptr},
    {"TIME OF FIRST OBS", 211, 305, "5I6,F13.7,5X,A3,9X", nullptr},
    {"TIME OF LAST OBS", 211, 305, "5I6,F13.7,5X,A3,9X", nullptr},
    {"RCV CLOCK OFFS APPL", 211, 305, "I6,54X", nullptr},
    {"SYS / PHASE SHIFT", 301, 305, "A1,1X,A3,1X,F8.5,2X,I2.2,10(1X,A3),2X", "18X,10(1X,A3),2X"},
    {"GLONASS SLOT / FRQ #", 301, 305, "I3,1X,8(A1,I2.2,1X,I2,1X)", "4X,8(A1,I2.2,1X,I2,1X)"},
    {"GLONASS COD/PHS/BIS", 302, 305, "4(1X,A3,1X,F8.3),8X", nullptr},
    {"LEAP SECONDS", 211, 212, "I6,54X", nullptr},
    {"LEAP SECONDS", 300, 305, "4I6,A3,33X", nullptr},
    {"# OF SATELLITES", 211, 305, "I6,54X", nullptr},
    {"PRN / # OF OBS", 211, 212, "3X,A1,I2,9I6", "6X,9I6"},
    {"PRN / # OF OBS", 300, 305, "3X,A1,I2.2,9I6", "6X,9I6"},
    {"END OF HEADER", 211, 305, "60X", nullptr},
};

// Records every header of a version must have (the GLONASS records when the
// file has GLONASS, the clock record when the epochs carry clock offsets).
const char *const kMandatory[] = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "MARKER NAME", "OBSERVER / AGENCY", "REC # / TYPE / VERS",
    "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N", "TIME OF FIRST OBS", "END OF HEADER",
};

// Every problem of a header under the rules of `version`; empty when none.
std::vector<std::string> strictHeader(const std::string &text, unsigned version, bool glonass, bool clock)
{
    std::vector<std::string> problems;
    const std::vector<std::string> head = splitText(text).first;
    std::map<std::string, unsigned> seen;
    std::string previous;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const std::string &l = head[i];
        if (l.size() > 80 || l.size() < 61) {
            problems.push_back("line of " + std::to_string(l.size()) + " characters: " + l);
            continue;
        }
        std::string lab = label(l);
        while (!lab.empty() && lab.back() == ' ')
            lab.pop_back();
        if (lab.rfind("CRINEX", 0) == 0 && i < 2)
            continue;
        const RecordFormat *rf = nullptr;
        for (const RecordFormat &r : kRecords)
            if (lab == r.label && version >= r.from && version <= r.to)
                rf = &r;
        if (!rf) {
            problems.push_back("label not of version " + versionNumber(version) + ": '" + lab + "'");
            continue;
        }
        const std::string data = (l.substr(0, 60) + std::string(60, ' ')).substr(0, 60);
        const bool cont = rf->continuation && lab == previous && data.substr(0, 4) == "    ";
        const std::string e = FortranFormat(cont ? rf->continuation : rf->first, data).check();
        if (!e.empty())
            problems.push_back(lab + ": " + e + ": " + l);
        ++seen[lab];
        previous = lab;
    }
    if (head.empty() || label(head[head.size() - 1]).rfind("END OF HEADER", 0) != 0)
        problems.push_back("no END OF HEADER at the end");
    const std::size_t first = !head.empty() && label(head[0]).rfind("CRINEX", 0) == 0 ? 2 : 0;
    if (head.size() <= first || label(head[first]).rfind("RINEX VERSION / TYPE", 0) != 0)
        problems.push_back("RINEX VERSION / TYPE is not the first record");
    std::vector<std::string> mandatory(std::begin(kMandatory), std::end(kMandatory));
    mandatory.push_back(version < 300 ? "# / TYPES OF OBSERV" : "SYS / # / OBS TYPES");
    if (version >= 301)
        mandatory.push_back("SYS / PHASE SHIFT");
    if (version >= 302 && glonass) {
        mandatory.push_back("GLONASS SLOT / FRQ #");
        mandatory.push_back("GLONASS COD/PHS/BIS");
    }
    if (clock)
        mandatory.push_back("RCV CLOCK OFFS APPL");
    for (const std::string &m : mandatory)
        if (!seen.count(m))
            problems.push_back("missing " + m);
    return problems;
}

// ---- files shared by the tests ----

struct Files {
    RinexTempDir tmp;
    std::string dir;
    std::string mixed;  // 40 epochs of the plan, a position record at the end
    std::string noPos;  // the same without it
    unsigned epochs = 40;
};

const Files &files()
{
    static Files f;
    static const bool made = [] {
        f.dir = f.tmp.path();
        f.mixed = f.dir + "/mixed.k04";
        f.noPos = f.dir + "/nopos.k04";
        std::vector<k0xgen::Record> r = epochRecords(0, f.epochs);
        writeK04(f.noPos, r);
        r.push_back(positionRecord());
        writeK04(f.mixed, r);
        return true;
    }();
    (void)made;
    return f;
}

// What the library reads from a file: per epoch, "sat code" -> value text
// as the RINEX text gives it (3 decimals), for version 3 or 2 codes.
std::vector<std::map<std::string, std::string>> expectedValues(const std::string &path, unsigned version)
{
    std::vector<std::map<std::string, std::string>> out;
    const bool v2 = version < 300;
    k01_reader_t *reader = k01_reader_create();
    std::FILE *in = std::fopen(path.c_str(), "rb");
    for (;;) {
        std::uint16_t type = 0;
        k01_status status = 0;
        const std::uint16_t n = k01_read_record(reader, K01_FILE_K04, in, &type, &status);
        if (status == K01_END_OF_INPUT || (n == 0 && status != 0))
            break;
        if (type != 27)
            continue;
        const auto *e = static_cast<const k01_meas_epoch_t *>(k01_reader_record(reader, 27, nullptr));
        std::map<std::string, std::string> m;
        for (unsigned i = 0; i < e->numSvs; ++i) {
            const k01_meas_sv_t &sv = e->sv[i];
            char name[4];
            if (!k01_obs_satellite_name(sv.rt_sattype, sv.svId, name))
                continue;
            if (v2 && (name[0] == 'C' || name[0] == 'J' || name[0] == 'I'))
                continue;
            for (unsigned j = 0; j < sv.numMeas; ++j) {
                const k01_meas_data_t &d = sv.meas[j];
                const Sig *sig = nullptr;
                for (const Sig *s : {&kGL1, &kGL2W, &kRL2, &kE1B, &kE5aX, &kB1I})
                    if (s->block == d.blockType && s->track == d.trackType)
                        sig = s;
                if (!sig || (v2 && !sig->v2[0]))
                    continue;
                const char *const *codes = v2 ? sig->v2 : sig->v3;
                char b[32];
                std::snprintf(b, sizeof b, "%.3f", d.range);
                m[std::string(name) + " " + codes[0]] = b;
                std::snprintf(b, sizeof b, "%.3f", -d.phase);
                m[std::string(name) + " " + codes[1]] = b;
                std::snprintf(b, sizeof b, "%.3f", d.snr / 10.0);
                m[std::string(name) + " " + codes[2]] = b;
            }
        }
        out.push_back(m);
    }
    std::fclose(in);
    k01_reader_destroy(reader);
    return out;
}

bool pythonReader()
{
    const std::string src = std::string(K01_ORACLES_DIR) + "/georinex/src";
    return exists(src + "/georinex") &&
           rinex_run("/usr/bin/python3 -c 'import numpy, pandas, xarray' 2>/dev/null") == 0;
}

// ---- issue: readers lose constellations; header records missing or false ----

// The Python reader loads every satellite, every observation type and value
// of a file whose first epoch has GPS only and whose systems and signals
// come and go; no phantom satellite, no repeated time.
TEST(RinexWholeFile, PythonReaderLoadsEveryObservationOfTheFile)
{
    if (!pythonReader())
        GTEST_SKIP() << "the Python RINEX reader or numpy/pandas/xarray is absent; not checked";
    const Files &f = files();
    const std::string script = f.dir + "/dump.py";
    std::ofstream(script) << "import sys, math, warnings\n"
                             "warnings.simplefilter('ignore')\n"
                             "import georinex as gr\n"
                             "obs = gr.load(sys.argv[1], fast=False)\n"
                             "times = list(obs.time.values)\n"
                             "print('times', len(times), len(set(times)))\n"
                             "print('sats', ' '.join(sorted(str(s) for s in obs.sv.values)))\n"
                             "for i in range(len(times)):\n"
                             "    e = obs.isel(time=i)\n"
                             "    for code in sorted(e.data_vars):\n"
                             "        for sv in e.sv.values:\n"
                             "            v = float(e[code].sel(sv=sv))\n"
                             "            if not math.isnan(v):\n"
                             "                print(i, sv, code, '%.3f' % v)\n";
    for (unsigned version : versions()) {
        if (version == 212 || version == 300 || version == 301 || version == 302)
            continue; // 3.02 BeiDou codes and the unofficial 2.12 are checked elsewhere
        const std::string v = versionNumber(version);
        const std::string out = f.dir + "/py_" + v + ".rnx";
        ASSERT_EQ(run(f.dir, "--rinex " + v + " --no-doppler -o " + out + " " + f.mixed).status, 0) << v;
        const std::string listing = out + ".txt";
        ASSERT_EQ(rinex_run("PYTHONPATH=" + std::string(K01_ORACLES_DIR) + "/georinex/src /usr/bin/python3 " +
                            script + " " + out + " > " + listing + " 2>/dev/null"),
                  0)
            << v;
        const std::vector<std::map<std::string, std::string>> want = expectedValues(f.mixed, version);
        std::set<std::string> wantLines, wantSats;
        for (std::size_t i = 0; i < want.size(); ++i)
            for (const auto &[key, value] : want[i]) {
                wantLines.insert(std::to_string(i) + " " + key + " " + value);
                wantSats.insert(key.substr(0, 3));
            }
        std::string sats;
        for (const std::string &s : wantSats)
            sats += (sats.empty() ? "" : " ") + s;
        const std::vector<std::string> got = rawLines(rinex_slurp(listing));
        ASSERT_GE(got.size(), 2u) << v;
        EXPECT_EQ(got[0], "times " + std::to_string(f.epochs) + " " + std::to_string(f.epochs)) << v;
        EXPECT_EQ(got[1], "sats " + sats) << v;
        const std::set<std::string> gotLines(got.begin() + 2, got.end());
        EXPECT_EQ(gotLines.size(), wantLines.size()) << v;
        unsigned shown = 0;
        for (const std::string &x : wantLines)
            if (!gotLines.count(x) && shown++ < 5)
                ADD_FAILURE() << v << " missing: " << x;
        for (const std::string &x : gotLines)
            if (!wantLines.count(x) && shown++ < 10)
                ADD_FAILURE() << v << " unexpected: " << x;
    }
}

// The Compact form decompresses, line for line, to the plain form, and
// neither has a header block in its data.
TEST(RinexWholeFile, CompactRestoresThePlainTextLineForLine)
{
#if defined(K01_ORACLE_BIN)
    const Files &f = files();
    for (unsigned version : versions()) {
        const std::string v = versionNumber(version);
        const std::string plain = f.dir + "/c_" + v + ".rnx", crx = f.dir + "/c_" + v + ".crx";
        ASSERT_EQ(run(f.dir, "--rinex " + v + " -o " + plain + " " + f.mixed).status, 0) << v;
        ASSERT_EQ(run(f.dir, "--rinex " + v + " --compact -o " + crx + " " + f.mixed).status, 0) << v;
        ASSERT_EQ(rinex_run(std::string(K01_ORACLE_BIN) + "/crx2rnx - < " + crx + " > " + crx + ".rnx"), 0) << v;
        const std::vector<std::string> want = rinex_lines(rinex_slurp(plain)), got = rinex_lines(rinex_slurp(crx + ".rnx"));
        EXPECT_TRUE(got == want) << v << ": " << rinex_first_difference(want, got);
        for (const std::string &l : splitText(rinex_slurp(plain)).second)
            ASSERT_TRUE(l.find("OBS TYPES") == std::string::npos && l.find("TYPES OF OBSERV") == std::string::npos)
                << v << ": a header record in the data: " << l;
    }
#else
    GTEST_SKIP() << "the Compact RINEX tools are absent (../shared/oracles/rnxcmp); not checked";
#endif
}

// Every header record of every version: label, columns and format of its
// table entry; the mandatory records present, in the right places.
TEST(RinexWholeFile, EveryHeaderRecordHasItsColumnsAndLabel)
{
    const Files &f = files();
    const std::string values = " --marker-name 'ROOF MARKER' --marker-number 12345M001 --observer 'A. Observer'"
                               " --agency 'Survey Office' --receiver 'R123,RX TYPE,1.2' --antenna 'A77,ANT TYPE'"
                               " --delta 1.5,0.01,-0.02 --comment 'first comment' --comment 'second'";
    for (unsigned version : versions())
        for (const char *extra : {"", " --counts --compact", " --counts"}) {
            const std::string v = versionNumber(version);
            const std::string args = "--rinex " + v + extra + (version >= 300 ? " --marker-type GEODETIC" : "") + values;
            const RunResult r = run(f.dir, args + " " + f.mixed);
            ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
            for (const std::string &p : strictHeader(r.out, version, true, true))
                ADD_FAILURE() << args << ": " << p;
        }
}

// What the header says about the whole file.
TEST(RinexWholeFile, HeaderDescribesTheWholeFile)
{
    const Files &f = files();
    for (unsigned version : versions()) {
        if (version < 302)
            continue; // QZSS is written from 3.02 on
        const std::string v = versionNumber(version);
        const RunResult r = run(f.dir, "--rinex " + v + " --counts --no-doppler " + f.mixed);
        ASSERT_EQ(r.status, 0) << v;
        // Types: every system of the file with the union of its types.
        const std::vector<std::string> types = headerRecords(r.out, "SYS / # / OBS TYPES");
        std::string all;
        for (const std::string &t : types)
            all += t + "\n";
        EXPECT_NE(all.find("R    6 C1C L1C S1C C2C L2C S2C"), std::string::npos) << v << "\n" << all;
        EXPECT_NE(all.find("E    6 C1B L1B S1B C5X L5X S5X"), std::string::npos) << v << "\n" << all;
        EXPECT_NE(all.find("S    3 C1C L1C S1C"), std::string::npos) << v << "\n" << all;
        // First and last epoch, the spacing, the clock record.
        EXPECT_EQ(headerRecords(r.out, "TIME OF FIRST OBS"),
                  std::vector<std::string>{"  2016     5    13    10     0    0.0000000     GPS"});
        EXPECT_EQ(headerRecords(r.out, "TIME OF LAST OBS"),
                  std::vector<std::string>{"  2016     5    13    10     0   39.0000000     GPS"});
        EXPECT_EQ(headerRecords(r.out, "INTERVAL"), std::vector<std::string>{"     1.000"});
        EXPECT_EQ(headerRecords(r.out, "RCV CLOCK OFFS APPL"), std::vector<std::string>{"     0"});
        // GLONASS slots with their channels; the biases not known (blank).
        if (version >= 302) {
            EXPECT_EQ(headerRecords(r.out, "GLONASS SLOT / FRQ #"),
                      std::vector<std::string>{"  2 R04 -3 R17  5"});
            EXPECT_EQ(headerRecords(r.out, "GLONASS COD/PHS/BIS"), std::vector<std::string>{""});
        }
        // Phase shifts: one line per phase code of the file, nothing applied
        // by the converter; the band's reference signal with a blank value.
        std::set<std::string> shifts;
        for (const std::string &l : headerRecords(r.out, "SYS / PHASE SHIFT"))
            shifts.insert(l.substr(0, l.find_last_not_of(' ') + 1));
        // BeiDou's B1I is band 1 in 3.02, band 2 from 3.03 on.
        const std::set<std::string> wantShifts = {"G L1C", "G L2W  0.00000", "R L1C", "R L2C", "E L1B", "E L5X  0.00000",
                                                  version == 302 ? "C L1I" : "C L2I", "J L1C", "S L1C"};
        EXPECT_EQ(shifts, wantShifts) << v;
        EXPECT_EQ(r.out.find("PHASE SHIFTS REMOVED"), std::string::npos);
        // Counts: G21 is missing in every fourth epoch; R04's second signal
        // starts at epoch 3.
        EXPECT_EQ(headerRecords(r.out, "# OF SATELLITES"), std::vector<std::string>{"    10"});
        const std::vector<std::string> prn = headerRecords(r.out, "PRN / # OF OBS");
        EXPECT_NE(std::find(prn.begin(), prn.end(), "   G21    30    30    30     0     0     0"), prn.end()) << v;
        EXPECT_NE(std::find(prn.begin(), prn.end(), "   R04    39    39    39    37    37    37"), prn.end()) << v;
        // The position record at the end of the file gives the position.
        const std::vector<std::string> pos = headerRecords(r.out, "APPROX POSITION XYZ");
        ASSERT_EQ(pos.size(), 1u);
        EXPECT_NE(pos[0], "        0.0000        0.0000        0.0000") << v;
        const RunResult without = run(f.dir, "--rinex " + v + " " + f.noPos);
        EXPECT_EQ(headerRecords(without.out, "APPROX POSITION XYZ"),
                  std::vector<std::string>{"        0.0000        0.0000        0.0000"});
    }
    // 2.11: one list of every type, no phase-alignment comments.
    const RunResult r = run(f.dir, "--rinex 2.11 " + f.mixed);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(headerRecords(r.out, "COMMENT").size(), 0u);
    const std::vector<std::string> types = headerRecords(r.out, "# / TYPES OF OBSERV");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].substr(0, 6), "    10"); // C1 L1 S1 C2 L2 S2 P2 C5 L5 S5
    // With decimation the interval is the spacing of the epochs written.
    const RunResult d = run(f.dir, "--rinex 3.03 --decimate 5 " + f.mixed);
    EXPECT_EQ(headerRecords(d.out, "INTERVAL"), std::vector<std::string>{"     5.000"});
}

// Two files joined (times going back) and a repeated epoch: epochs are
// written in increasing time, each once, and the skipped ones reported.
TEST(RinexWholeFile, EpochsAreWrittenInIncreasingTime)
{
    const Files &f = files();
    std::vector<k0xgen::Record> r = epochRecords(0, 10);
    for (const k0xgen::Record &x : epochRecords(5, 14))
        r.push_back(x);
    r.push_back(k0xgen::record27(epochAt(13)));
    const std::string joined = f.dir + "/joined.k04";
    writeK04(joined, r);
    const RunResult out = run(f.dir, "--rinex 3.03 " + joined);
    ASSERT_EQ(out.status, 0);
    const std::vector<std::string> times = epochTimes(out.out);
    ASSERT_EQ(times.size(), 14u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i - 1], times[i]);
    EXPECT_NE(out.err.find("6 epochs not later than the one before them were skipped"), std::string::npos) << out.err;
}

// ---- the converter: safety ----

TEST(K01rinexSafety, OutputThatIsTheInputIsRefused)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    writeK04(d + "/in.k04", epochRecords(0, 3));
    const std::string before = rinex_slurp(d + "/in.k04");
    fs::create_directory(d + "/sub");
    fs::create_symlink(d + "/in.k04", d + "/link.k04");
    for (const std::string &out : {d + "/in.k04", d + "/sub/../in.k04", d + "/link.k04"}) {
        const RunResult r = run(d, "-o " + out + " " + d + "/in.k04");
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
        EXPECT_EQ(rinex_slurp(d + "/in.k04"), before) << out;
    }
    // Through a link given as the input, the real file as the output.
    const RunResult r = run(d, "-o " + d + "/in.k04 " + d + "/link.k04");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rinex_slurp(d + "/in.k04"), before);
}

// An output that is a device or a pipe is written where it stands: a
// temporary file renamed over it would replace the device itself (as root,
// `-o /dev/null` would leave a regular file in /dev). A FIFO shows it
// without touching the system's devices.
TEST(K01rinexSafety, OutputThatIsAPipeIsWrittenInPlace)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    writeK04(d + "/in.k04", epochRecords(0, 3));
    ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);
    // The reader gives up after a while, so a program that never opens the
    // pipe fails the test instead of hanging it.
    const int status = rinex_run(std::string(K01RINEX_PATH) + " -o " + d + "/pipe " + d + "/in.k04 2> " + d +
                                 "/err.txt & timeout 20 cat " + d + "/pipe > " + d + "/through.txt; wait $!");
    EXPECT_EQ(status, 0) << rinex_slurp(d + "/err.txt");
    struct stat st;
    ASSERT_EQ(::stat((d + "/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(rinex_slurp(d + "/through.txt").rfind("     3.05", 0), 0u) << rinex_slurp(d + "/through.txt");
    std::size_t entries = 0;
    for (const auto &e : fs::directory_iterator(d))
        entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << "a temporary file was left";
}

// A conversion that fails leaves no file: the final name cannot be taken
// (a directory stands there), or a later file of a split cannot.
TEST(K01rinexSafety, FailedConversionLeavesNoFile)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    writeK04(d + "/in.k04", epochRecords(3590, 3610));
    fs::create_directory(d + "/taken.rnx");
    RunResult r = run(d, "-o " + d + "/taken.rnx " + d + "/in.k04");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(fs::is_empty(d + "/taken.rnx"));
    fs::create_directory(d + "/out");
    fs::create_directory(d + "/out/ABCD00XXX_R_20161341100_01H_01S_MO.rnx");
    r = run(d, newest() + "--station ABCD --split hour -d " + d + "/out " + d + "/in.k04");
    EXPECT_EQ(r.status, 3) << r.err;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(d + "/out"))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"ABCD00XXX_R_20161341100_01H_01S_MO.rnx"});
    std::size_t entries = 0;
    for (const auto &e : fs::directory_iterator(d))
        entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << "a temporary file was left";
}

// Inputs without measurement epochs: an error, exit 2, no output file.
// A damaged input converts what it can and says what was lost.
TEST(K01rinexSafety, InputsWithoutEpochsAndDamagedInputs)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    rinex_write_file(d + "/empty.k04", "");
    std::string random(5000, '\0');
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);
    rinex_write_file(d + "/random.k04", random);
    rinex_write_file(d + "/random.dat", random);
    writeK04(d + "/noepochs.k04", {positionRecord()});
    for (const char *name : {"empty.k04", "random.k04", "random.dat", "noepochs.k04"}) {
        const std::string in = d + "/" + name;
        const RunResult r = run(d, "-o " + d + "/out.rnx " + in);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find("no measurement epochs in " + in), std::string::npos) << name << ": " << r.err;
        EXPECT_FALSE(exists(d + "/out.rnx")) << name;
        const RunResult toStdout = run(d, in);
        EXPECT_EQ(toStdout.status, 2);
        EXPECT_EQ(toStdout.out, "") << name;
    }
    // Two blocks of ten epochs, the second cut short: the first block's
    // epochs are written and the loss is reported.
    k0xgen::Bytes two = k0xgen::header_block(8, 77);
    for (unsigned half = 0; half < 2; ++half) {
        const std::vector<k0xgen::Record> r = epochRecords(10 * half, 10 * half + 10);
        const k0xgen::Bytes b = k0xgen::records_block(k0xgen::ZLIB, r);
        two.insert(two.end(), b.begin(), b.end());
    }
    rinex_write_file(d + "/cut.k04", std::string(two.begin(), two.end() - 100));
    const RunResult r = run(d, "--rinex 3.03 " + d + "/cut.k04");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(epochTimes(r.out).size(), 10u);
    EXPECT_NE(r.err.find(d + "/cut.k04: the data stopped at byte"), std::string::npos) << r.err;
}

// Where a cut input's data stopped is the end of its last whole block,
// reported the same whether the reader reads a block ahead (the default)
// or not (K01RINEX_SYNC=1): cut inside a block's body, inside its head, and
// with whole blocks after a damaged one.
TEST(K01rinexSafety, WhereTheDataStoppedDoesNotDependOnReadingAhead)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    const k0xgen::Bytes head = k0xgen::header_block(8, 77);
    std::vector<k0xgen::Bytes> blocks;
    for (unsigned k = 0; k < 4; ++k)
        blocks.push_back(k0xgen::records_block(k0xgen::ZLIB, epochRecords(10 * k, 10 * k + 10)));
    // The header block, `whole` blocks, then the first `keep` bytes of the next.
    const auto cut = [&](unsigned whole, std::size_t keep) {
        k0xgen::Bytes f = head;
        for (unsigned k = 0; k < whole; ++k)
            f.insert(f.end(), blocks[k].begin(), blocks[k].end());
        f.insert(f.end(), blocks[whole].begin(), blocks[whole].begin() + long(keep));
        return f;
    };
    const struct {
        const char *name;
        unsigned whole;
        std::size_t keep;
    } cases[] = {
        {"cut inside the body of the fourth block", 3, blocks[3].size() - 100},
        {"cut inside the head of the third block", 2, 3},
        {"cut just after the head of the second block", 1, 4},
    };
    const std::string in = d + "/cut.k04";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const k0xgen::Bytes file = cut(c.whole, c.keep);
        rinex_write_file(in, std::string(file.begin(), file.end()));
        std::size_t stopped = head.size();
        for (unsigned k = 0; k < c.whole; ++k)
            stopped += blocks[k].size();
        const std::string stoppedText = in + ": the data stopped at byte " + std::to_string(stopped) + " of " +
                                        std::to_string(file.size()) + "\n";
        std::string rinex[2], errs[2];
        for (const char *env : {"", "K01RINEX_SYNC=1 "}) {
            SCOPED_TRACE(env);
            const std::string out = d + "/out.rnx", err = d + "/out.err";
            ASSERT_EQ(rinex_run(env + std::string(K01RINEX_PATH) + " -o " + out + " " + in + " 2> " + err), 0);
            errs[*env ? 1 : 0] = rinex_slurp(err);
            rinex[*env ? 1 : 0] = rinex_slurp(out);
        }
        EXPECT_NE(errs[0].find(stoppedText), std::string::npos) << errs[0];
        EXPECT_EQ(errs[0], errs[1]);
        EXPECT_EQ(epochTimes(rinex[0]).size(), 10u * c.whole);
        EXPECT_EQ(rinex_lines(rinex[0]), rinex_lines(rinex[1]));
    }
}

// ---- selection ----

// An hour of 1 Hz epochs across an hour boundary, cut by --split hour and by
// --from/--to: the files' epochs together are exactly the input's.
TEST(K01rinexSelection, SplitAndTimeWindowsPartitionTheEpochs)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    const std::string in = d + "/hour.k04";
    writeK04(in, epochRecords(1800, 5400)); // 10:30:00 to 11:29:59
    const RunResult all = run(d, newest() + in);
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> want = epochTimes(all.out);
    ASSERT_EQ(want.size(), 3600u);

    fs::create_directory(d + "/split");
    ASSERT_EQ(run(d, newest() + "--station ABCD --split hour -d " + d + "/split " + in).status, 0);
    std::vector<std::string> names, got;
    for (const auto &e : fs::directory_iterator(d + "/split"))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"ABCD00XXX_R_20161341000_01H_01S_MO.rnx",
                                               "ABCD00XXX_R_20161341100_01H_01S_MO.rnx"}));
    for (const std::string &n : names) {
        const std::string text = rinex_slurp(d + "/split/" + n);
        const std::vector<std::string> t = epochTimes(text);
        got.insert(got.end(), t.begin(), t.end());
        for (const std::string &p : strictHeader(text, versions().back(), true, true))
            ADD_FAILURE() << n << ": " << p;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(headerRecords(rinex_slurp(d + "/split/" + names[1]), "TIME OF LAST OBS"),
              std::vector<std::string>{"  2016     5    13    11    29   59.0000000     GPS"});

    const RunResult a = run(d, newest() + "--to 2016-05-13T10:59:59.5 " + in);
    const RunResult b = run(d, newest() + "--from 2016-05-13T11:00:00 " + in);
    std::vector<std::string> ab = epochTimes(a.out);
    const std::vector<std::string> tb = epochTimes(b.out);
    EXPECT_EQ(ab.size(), 1800u);
    ab.insert(ab.end(), tb.begin(), tb.end());
    EXPECT_EQ(ab, want);
    EXPECT_EQ(headerRecords(b.out, "TIME OF FIRST OBS"),
              std::vector<std::string>{"  2016     5    13    11     0    0.0000000     GPS"});
}

TEST(K01rinexSelection, DecimateSystemsAndExcludeKeepExactlyTheirEpochsAndSatellites)
{
    const Files &f = files();
    struct Case {
        const char *args;
        std::vector<unsigned> seconds; // epochs kept (seconds after 10:00)
        std::set<std::string> sats;
    };
    std::vector<unsigned> everyTen = {0, 10, 20, 30}, all;
    for (unsigned t = 0; t < f.epochs; ++t)
        all.push_back(t);
    const std::set<std::string> every = {"G03", "G08", "G21", "R04", "R17", "E11", "E30", "C07", "J01", "S20"};
    const Case cases[] = {
        {"--decimate 10", everyTen, every},
        {"--interval 10", everyTen, every},
        {"--systems GE", all, {"G03", "G08", "G21", "E11", "E30"}},
        {"--exclude G08,R17,S20", all, {"G03", "G21", "R04", "E11", "E30", "C07", "J01"}},
        {"--systems R --decimate 20", {20}, {"R04", "R17"}}, // epoch 0 has no GLONASS
    };
    for (const Case &c : cases) {
        const RunResult r = run(f.dir, std::string(newest()) + c.args + " " + f.mixed);
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        std::vector<std::string> want;
        for (unsigned s : c.seconds) {
            char b[40];
            std::snprintf(b, sizeof b, "2016-05-13T10:00:%010.7f", double(s));
            want.push_back(b);
        }
        EXPECT_EQ(epochTimes(r.out), want) << c.args;
        EXPECT_EQ(dataSats(r.out), c.sats) << c.args;
        // The header follows the selection: only the systems written.
        std::set<char> systems, headerSystems;
        for (const std::string &s : c.sats)
            systems.insert(s[0]);
        for (const std::string &l : headerRecords(r.out, "SYS / # / OBS TYPES"))
            if (l[0] != ' ')
                headerSystems.insert(l[0]);
        EXPECT_EQ(headerSystems, systems) << c.args;
    }
}

// ---- header values and names ----

TEST(K01rinexHeader, ValuesFromOptionsAndFromAFileAreWrittenInTheirColumns)
{
    const Files &f = files();
    const std::string opts = "--marker-name 'ROOF MARKER' --marker-number 12345M001 --marker-type GEODETIC"
                             " --observer 'A. Observer' --agency 'Survey Office' --receiver 'R123,RX TYPE,1.2'"
                             " --antenna 'A77,ANT TYPE' --delta 1.5,0.01,-0.02 --position 4000000,1000000,4800000"
                             " --comment 'first comment' --comment second";
    const std::string file = f.dir + "/station.txt";
    std::ofstream(file) << "# station values\nmarker-name=ROOF MARKER\nmarker-number=12345M001\nmarker-type=GEODETIC\n"
                           "observer=A. Observer\nagency=Survey Office\nreceiver=R123,RX TYPE,1.2\n"
                           "antenna=A77,ANT TYPE\ndelta=1.5,0.01,-0.02\nposition=4000000,1000000,4800000\n"
                           "comment=first comment\ncomment=second\n";
    const RunResult a = run(f.dir, newest() + opts + " " + f.mixed);
    const RunResult b = run(f.dir, newest() + "--header " + file + " " + f.mixed);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(rinex_lines(a.out), rinex_lines(b.out));
    const std::map<std::string, std::string> want = {
        {"MARKER NAME", "ROOF MARKER"},
        {"MARKER NUMBER", "12345M001"},
        {"MARKER TYPE", "GEODETIC"},
        {"OBSERVER / AGENCY", "A. Observer         Survey Office"},
        {"REC # / TYPE / VERS", "R123                RX TYPE             1.2"},
        {"ANT # / TYPE", "A77                 ANT TYPE"},
        {"ANTENNA: DELTA H/E/N", "        1.5000        0.0100       -0.0200"},
        {"APPROX POSITION XYZ", "  4000000.0000  1000000.0000  4800000.0000"},
    };
    for (const auto &[lab, value] : want) {
        const std::vector<std::string> r = headerRecords(a.out, lab);
        ASSERT_EQ(r.size(), 1u) << lab;
        EXPECT_EQ(r[0].substr(0, r[0].find_last_not_of(' ') + 1), value) << lab;
    }
    const std::vector<std::string> comments = headerRecords(a.out, "COMMENT");
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0].substr(0, 13), "first comment");
    // Values longer than their columns are refused, no output written.
    const struct {
        const char *args, *message;
    } tooLong[] = {
        {"--observer 123456789012345678901", "--observer: '123456789012345678901' is longer than its 20 columns"},
        {"--agency 12345678901234567890123456789012345678901", "longer than its 40 columns"},
        {"--receiver 1,123456789012345678901,3", "--receiver: '123456789012345678901' is longer than its 20 columns"},
        {"--comment 1234567890123456789012345678901234567890123456789012345678901", "longer than its 60 columns"},
        {"--delta 1,2", "is not three numbers"},
    };
    for (const auto &c : tooLong) {
        const RunResult r = run(f.dir, std::string(c.args) + " -o " + f.dir + "/never.rnx " + f.mixed);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(f.dir + "/never.rnx"));
    }
}

TEST(K01rinexHeader, StandardNamesPerVersion)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    writeK04(d + "/in.k04", epochRecords(1800, 1830)); // 10:30:00 to 10:30:29
    const struct {
        const char *args, *name;
    } cases[] = {
        {"--rinex 3.03 --station ABCD", "ABCD00XXX_R_20161341030_01M_01S_MO.rnx"},
        {"--rinex 3.02 --station ABCD00DEU --compact", "ABCD00DEU_R_20161341030_01M_01S_MO.crx"},
        {"--rinex 3.03 --marker-name wxyz --decimate 10", "WXYZ00XXX_R_20161341030_01M_10S_MO.rnx"},
        {"--rinex 3.03 --station ABCD --systems G", "ABCD00XXX_R_20161341030_01M_01S_GO.rnx"},
        {"--rinex 3.03 --station ABCD --split day", "ABCD00XXX_R_20161340000_01D_01S_MO.rnx"},
        {"--rinex 2.11 --station ABCD", "abcd1340.16o"},
        {"--rinex 2.11 --station ABCD --compact", "abcd1340.16d"},
        {"--rinex 2.11 --station ABCD --split hour", "abcd134k.16o"},
    };
    for (const auto &c : cases) {
        const std::string out = d + "/out";
        fs::remove_all(out);
        fs::create_directory(out);
        const RunResult r = run(d, std::string(c.args) + " -d " + out + " " + d + "/in.k04");
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(out))
            names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{c.name}) << c.args;
    }
}

// Scratch files (a piped input, the epochs' text while the header is not
// known) go to $TMPDIR without a name: nothing is left there, the output is
// the same, and a $TMPDIR that cannot be used falls back to the default.
TEST(K01rinexInputs, ScratchFilesLeaveNothingInTmpdir)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    writeK04(d + "/in.k04", epochRecords(0, 40));
    fs::create_directory(d + "/scratch");
    // The marker name would be taken from the input's name.
    const RunResult plain = run(d, "--marker-name IN -o - " + d + "/in.k04");
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const std::string &tmpdir : {d + "/scratch", d + "/missing"}) {
        // A file, and the same file through a pipe.
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(tmpdir + (piped ? " piped" : ""));
            const std::string out = d + "/out.rnx";
            const std::string input = piped ? "--kind k04 /dev/stdin" : d + "/in.k04";
            ASSERT_EQ(rinex_run((piped ? "cat " + d + "/in.k04 | " : std::string()) + "TMPDIR=" + tmpdir + " " +
                                std::string(K01RINEX_PATH) + " --marker-name IN -o " + out + " " + input + " 2> " + d +
                                "/err.txt"),
                      0)
                << rinex_slurp(d + "/err.txt");
            EXPECT_EQ(rinex_lines(rinex_slurp(out)), rinex_lines(plain.out));
            EXPECT_TRUE(fs::is_empty(d + "/scratch"));
        }
    }
}

// ---- several inputs ----

TEST(K01rinexInputs, SeveralInputsEachToItsOwnFileInParallelToo)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    std::vector<std::string> inputs;
    for (unsigned k = 0; k < 4; ++k) {
        inputs.push_back(d + "/s" + std::to_string(k) + ".k04");
        writeK04(inputs.back(), epochRecords(0, 10, kStartMs + k * 3600000u));
    }
    rinex_write_file(d + "/bad.k04", "not a file of records");
    std::string list;
    for (const std::string &i : inputs)
        list += " " + i;
    EXPECT_EQ(run(d, "-o " + d + "/x.rnx" + list).status, 1);
    std::map<std::string, std::string> seq;
    for (const char *jobs : {"1", "2"}) {
        const std::string out = d + "/j" + jobs;
        fs::create_directory(out);
        const RunResult r = run(d, newest() + "--station ABCD -j " + jobs + " -d " + out + list + " " + d +
                                 "/bad.k04");
        EXPECT_EQ(r.status, 2) << jobs; // the bad input's status: the worst
        EXPECT_NE(r.err.find("no measurement epochs in " + d + "/bad.k04"), std::string::npos) << r.err;
        std::map<std::string, std::string> texts;
        for (const auto &e : fs::directory_iterator(out))
            texts[e.path().filename()] = rinex_slurp(e.path());
        ASSERT_EQ(texts.size(), 4u) << jobs;
        EXPECT_TRUE(texts.count("ABCD00XXX_R_20161341200_01M_01S_MO.rnx")) << jobs;
        for (auto &[name, text] : texts)
            text = rinex_lines(text).size() > 0 ? std::to_string(epochTimes(text).size()) + name : "";
        if (seq.empty())
            seq = texts;
        else
            EXPECT_EQ(texts, seq);
    }
}

// The text of a whole file is written during the read for its header when
// the first epochs already carry every observation type of the file, and
// after a second read otherwise (K01RINEX_TWO_READS=1 always reads twice).
// Either way the bytes are those of two reads: types complete from the
// first epoch, complete within the epochs held before the types are
// declared, complete only later (GPS adds L2 at epoch 40), a file shorter
// than the held epochs; plain and compact, versions 2 and 3, with Doppler.
TEST(K01rinexInputs, OneReadWritesTheBytesOfTwoReads)
{
    RinexTempDir tmp;
    const std::string d = tmp.path();
    const auto lateL2 = [](unsigned from, unsigned to) {
        std::vector<k0xgen::Record> r;
        for (unsigned t = from; t < to; ++t) {
            k0xgen::MeasEpoch e = epochAt(t);
            for (k0xgen::MeasSv &sv : e.svs)
                if (sv.sattype == 0 && t < 40 && sv.signals.size() > 1)
                    sv.signals.resize(1);
            r.push_back(k0xgen::record27(e));
        }
        return r;
    };
    std::vector<k0xgen::Record> fromFirst;
    for (unsigned t = 10; t < 40; ++t)
        fromFirst.push_back(k0xgen::record27(epochAt(t)));
    const std::vector<std::pair<std::string, std::vector<k0xgen::Record>>> inputs = {
        {"first", fromFirst}, {"held", epochRecords(0, 60)}, {"late", lateL2(0, 60)}, {"short", epochRecords(0, 5)}};
    // The bytes without the lines that carry the time of the run.
    const auto text = [](const std::string &path) {
        std::string out;
        std::istringstream in(rinex_slurp(path));
        for (std::string l; std::getline(in, l);)
            if (l.find("RUN BY / DATE") == std::string::npos && l.find("CRINEX PROG / DATE") == std::string::npos)
                out += l + "\n";
        return out;
    };
    for (const auto &[name, records] : inputs) {
        const std::string in = d + "/" + name + ".k04";
        writeK04(in, records);
        for (const char *options : {"--rinex 3.05", "--rinex 3.05 --compact", "--rinex 2.11 --doppler",
                                    "--rinex 2.11 --compact", "--rinex 3.03 --counts --no-doppler"}) {
            // The same output name both ways: the messages name it.
            const std::string out = d + "/out.x";
            const RunResult r1 = run(d, std::string(options) + " -o " + out + " " + in);
            ASSERT_EQ(r1.status, 0) << name << " " << options << ": " << r1.err;
            const std::string a = text(out);
            ASSERT_EQ(rinex_run("K01RINEX_TWO_READS=1 " + std::string(K01RINEX_PATH) + " " + options + " -o " + out +
                                " " + in + " 2> " + d + "/two.err"),
                      0)
                << name << " " << options;
            EXPECT_EQ(r1.err, rinex_slurp(d + "/two.err")) << name << " " << options;
            const std::string b = text(out);
            EXPECT_GT(splitText(a).second.size(), 0u) << name << " " << options; // epochs after the header
            EXPECT_TRUE(a == b) << name << " " << options << ": "
                                << rinex_first_difference(rinex_lines(b), rinex_lines(a));
        }
    }
}

} // namespace

#endif // K01RINEX_PATH
