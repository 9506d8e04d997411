// k01rinex: turns files the K01 library reads into RINEX observation files
// (or their Compact RINEX form).
//
// Built on the library's public interface only. Every measurement epoch the
// reader delivers (record type 27, whether it was stored plain, compressed
// or as a Record 35 sub-record) goes through the library's one epoch writer,
// so the text does not depend on how the epochs were stored.
//
// A RINEX header describes the whole file: every observation type that
// occurs anywhere, the first and last epoch, the GLONASS channels. So each
// input is read twice: the first pass hands the selected epochs to a survey
// (k01_obs_survey_add) and finds the first valid position; the second writes
// the header once and then the same epochs. Both passes select the epochs
// with the same rules (time window, decimation, systems, excluded satellites,
// increasing time), so the header fits the data exactly. An input that
// cannot be read twice (a pipe) is first copied to a temporary file: the
// text of a large file is never held in memory. Such scratch files go to
// $TMPDIR (or /tmp) and have no name.
//
// Mostly one read is enough: when the output is one file and its first
// epochs already carry every observation type of the file, the text of the
// epochs is the same whatever follows. So during the first pass a second
// thread also writes that text into a temporary file (EarlyBody), and when
// the survey ends with no other types, the header is written and the text
// joined to it; the second pass then happens only for files whose types
// come later. The second pass, when it runs, decodes on the reading thread
// and writes on a second one. K01RINEX_TWO_READS=1 in the environment
// always reads twice (the tests compare both ways).
//
// K0x block files are read one block ahead (k01_reader_set_read_ahead): the
// next zlib block is decompressed on another thread while the records of
// the current one are decoded. Where a cut input's data stopped is asked of
// the reader (k01_reader_position), which counts as if nothing had been
// read ahead. K01RINEX_SYNC=1 in the environment keeps read-ahead off.
//
// Outputs appear whole or not at all: each is written to a temporary file
// beside it and renamed when complete; an output that is the input (by any
// path) is refused.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dump/program_common.h"
#include "k01/k01.h"
#include "k01/k01_records.h"
#include "obstext/obs_text.h"

namespace {

const char kUsage[] =
    "usage: k01rinex [options] FILE...\n"
    "\n"
    "Writes the measurement epochs of each FILE as a RINEX observation file.\n"
    "\n"
    "options:\n"
    "  --kind dat|k00|k01|k02|k04  the file kind (default: from the file name)\n"
    "  --rinex VERSION             2.11, 2.12, 3.00, 3.01, 3.02, 3.03, 3.04 or 3.05\n"
    "                              (default: the newest, 3.05)\n"
    "  --compact                   write Compact RINEX (1.0 for version 2, 3.0 for 3)\n"
    "  --doppler, --no-doppler     write the Doppler observations or not (default:\n"
    "                              written for versions 3, not for version 2)\n"
    "  --counts                    write # OF SATELLITES and PRN / # OF OBS\n"
    "  -o OUTPUT                   write to OUTPUT (one FILE only; default: standard\n"
    "                              output for one FILE)\n"
    "  -d DIR                      write into DIR under the standard file names\n"
    "                              (default for several FILEs: the current directory)\n"
    "  --station NAME              the 4- or 9-character station of the standard names\n"
    "                              (default: from the marker name)\n"
    "  --split hour|day            one complete file per GPS hour or day\n"
    "  -j N                        convert up to N FILEs at once\n"
    "selection (the header follows it):\n"
    "  --from TIME, --to TIME      GPS time YYYY-MM-DDThh:mm:ss[.s], both included\n"
    "  --decimate SECONDS          keep the epochs at whole multiples of SECONDS\n"
    "  --interval SECONDS          the same as --decimate\n"
    "  --systems LETTERS           keep these systems only, for example GRE\n"
    "  --exclude SATS              leave out these satellites, for example G04,R12\n"
    "header values:\n"
    "  --marker-name TEXT  --marker-number TEXT  --marker-type TEXT\n"
    "  --observer TEXT  --agency TEXT  --receiver NUMBER,TYPE,VERSION\n"
    "  --antenna NUMBER,TYPE  --delta H,E,N  --position X,Y,Z\n"
    "  --comment TEXT (repeatable)\n"
    "  --header FILE               the same values as KEY=VALUE lines (marker-name=...)\n"
    "  --help                      this text\n"
    "\n"
    "exit status: 0 written, 1 usage or an output that is the input, 2 input\n"
    "unreadable or without measurement epochs, 3 output unwritable; with several\n"
    "FILEs the worst.\n";

constexpr std::size_t kBufferSize = 4u << 20;
constexpr double kWeekMs = 604800000.0;

enum Split { SPLIT_NONE, SPLIT_HOUR, SPLIT_DAY };

struct Options {
    std::vector<std::string> inputs;
    const char *output = nullptr;
    std::string dir;
    bool dirGiven = false;
    int kind = K01_FILE_UNKNOWN;
    bool kindGiven = false;
    unsigned version = 0; // 0: the newest the writer has
    bool compact = false;
    int doppler = -1; // -1: by version
    bool counts = false;
    Split split = SPLIT_NONE;
    unsigned jobs = 1;
    std::string station;
    // selection
    bool hasFrom = false, hasTo = false;
    double fromMs = 0, toMs = 0; // GPS ms since 1980-01-06
    double decimateMs = 0;
    bool anySystem = true;
    std::string systems;
    std::vector<std::string> exclude;
    // header values
    std::string markerName, markerNumber, markerType, observer, agency;
    std::string receiver[3], antenna[2];
    double delta[3] = {0, 0, 0};
    bool hasPosition = false;
    double position[3] = {0, 0, 0};
    std::vector<std::string> comments;
};

int worst(int a, int b) { return a > b ? a : b; }

unsigned version_from_text(const char *s)
{
    static const char *const names[] = {"2.11", "2.12", "3.00", "3.01", "3.02", "3.03", "3.04", "3.05"};
    static const unsigned codes[] = {211, 212, 300, 301, 302, 303, 304, 305};
    for (unsigned i = 0; i < 8; ++i)
        if (std::strcmp(s, names[i]) == 0)
            return codes[i];
    return 0;
}

// Days from 1970-01-01 of a civil date.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// GPS time YYYY-MM-DDThh:mm:ss[.s] as ms since 6 January 1980; false when bad.
bool parseTime(const char *s, double *ms)
{
    int y, mo, d, h, mi, n = 0;
    double sec;
    if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d:%lf%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 || s[n] != '\0' ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || !(sec >= 0 && sec < 61) || y < 1980)
        return false;
    const long long days = daysFromCivil(y, unsigned(mo), unsigned(d)) - 3657;
    *ms = (double(days) * 86400.0 + h * 3600.0 + mi * 60.0) * 1000.0 + sec * 1000.0;
    return *ms >= 0;
}

// Up to n comma-separated values.
std::vector<std::string> splitList(const std::string &s)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = s.find(',', at);
        out.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            return out;
        at = comma + 1;
    }
}

bool parseNumbers(const std::string &s, double *v, unsigned n)
{
    const std::vector<std::string> parts = splitList(s);
    if (parts.size() != n)
        return false;
    for (unsigned i = 0; i < n; ++i) {
        char *end = nullptr;
        v[i] = std::strtod(parts[i].c_str(), &end);
        if (parts[i].empty() || *end || !std::isfinite(v[i]))
            return false;
    }
    return true;
}

// ---- header values: options and KEY=VALUE files share one table ----

int usage(const char *why, const std::string &what)
{
    std::fprintf(stderr, "k01rinex: %s%s\n%s", why, what.c_str(), kUsage);
    return 1;
}

// One text value and its columns in the header.
struct TextValue {
    const char *key;
    std::string Options::*member;
    std::size_t columns;
};
const TextValue kTextValues[] = {
    {"marker-name", &Options::markerName, 60}, {"marker-number", &Options::markerNumber, 20},
    {"marker-type", &Options::markerType, 20}, {"observer", &Options::observer, 20},
    {"agency", &Options::agency, 40},
};

bool tooLong(const std::string &key, const std::string &value, std::size_t columns)
{
    if (value.size() <= columns)
        return false;
    std::fprintf(stderr, "k01rinex: --%s: '%s' is longer than its %zu columns\n", key.c_str(), value.c_str(),
                 columns);
    return true;
}

// Sets a header value by key (option name without its dashes); returns 0,
// 1 after a message, or -1 for a key that is not a header value.
int setHeaderValue(Options &o, const std::string &key, const std::string &value)
{
    for (const TextValue &t : kTextValues)
        if (key == t.key) {
            if (tooLong(key, value, t.columns))
                return 1;
            o.*t.member = value;
            return 0;
        }
    if (key == "receiver" || key == "antenna") {
        const bool rcv = key == "receiver";
        const std::vector<std::string> parts = splitList(value);
        const std::size_t n = rcv ? 3 : 2;
        if (parts.size() > n) {
            std::fprintf(stderr, "k01rinex: --%s: '%s' has more than %zu fields\n", key.c_str(), value.c_str(), n);
            return 1;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::string v = i < parts.size() ? parts[i] : "";
            if (tooLong(key, v, 20))
                return 1;
            (rcv ? o.receiver : o.antenna)[i] = v;
        }
        return 0;
    }
    if (key == "delta" || key == "position") {
        double v[3];
        if (!parseNumbers(value, v, 3)) {
            std::fprintf(stderr, "k01rinex: --%s: '%s' is not three numbers a,b,c\n", key.c_str(), value.c_str());
            return 1;
        }
        for (double x : v)
            if (std::fabs(x) >= 1e9) {
                std::fprintf(stderr, "k01rinex: --%s: '%s' does not fit its columns\n", key.c_str(), value.c_str());
                return 1;
            }
        std::memcpy(key == "delta" ? o.delta : o.position, v, sizeof v);
        if (key == "position")
            o.hasPosition = true;
        return 0;
    }
    if (key == "comment") {
        if (tooLong(key, value, 60))
            return 1;
        o.comments.push_back(value);
        return 0;
    }
    if (key == "station") {
        bool ok = value.size() == 4 || value.size() == 9;
        for (char c : value)
            ok = ok && std::isalnum(static_cast<unsigned char>(c));
        if (!ok) {
            std::fprintf(stderr, "k01rinex: --station: '%s' is not 4 or 9 letters and digits\n", value.c_str());
            return 1;
        }
        o.station = value;
        return 0;
    }
    return -1;
}

int readHeaderFile(Options &o, const char *path)
{
    std::FILE *f = std::fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "k01rinex: cannot open '%s'\n", path);
        return 1;
    }
    char line[512];
    unsigned n = 0;
    int rc = 0;
    while (rc == 0 && std::fgets(line, sizeof line, f)) {
        ++n;
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        if (l.empty() || l[0] == '#')
            continue;
        const std::size_t eq = l.find('=');
        const std::string key = eq == std::string::npos ? l : l.substr(0, eq);
        const int r = eq == std::string::npos ? -1 : setHeaderValue(o, key, l.substr(eq + 1));
        if (r < 0)
            std::fprintf(stderr, "k01rinex: %s:%u: not a header value: %s\n", path, n, l.c_str());
        rc = r == 0 ? 0 : 1;
    }
    std::fclose(f);
    return rc;
}

// ---- outputs ----

// An output file written under a temporary name beside it and renamed when
// complete; removed when the conversion fails.
struct OutputFile {
    std::string path, temp;
    std::FILE *f = nullptr;

    bool open(const std::string &final)
    {
        path = final;
        if (path == "-") {
            f = stdout;
            return true;
        }
        // A device or a pipe (/dev/null, a FIFO) is written where it stands:
        // renaming a file over it would replace the device, not write to it.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            f = std::fopen(path.c_str(), "wb");
            return f != nullptr;
        }
        const std::size_t slash = path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string tmpl = dir + "/." + name + ".XXXXXX";
        std::vector<char> b(tmpl.begin(), tmpl.end());
        b.push_back('\0');
        const int fd = mkstemp(b.data());
        if (fd < 0)
            return false;
        temp = b.data();
        fchmod(fd, 0644);
        f = fdopen(fd, "wb");
        if (!f) {
            ::close(fd);
            ::unlink(temp.c_str());
            temp.clear();
        }
        return f != nullptr;
    }
    // Completes the file; false when it could not be written.
    bool commit()
    {
        if (f == stdout) {
            f = nullptr;
            return std::fflush(stdout) == 0;
        }
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        ok = std::fclose(f) == 0 && ok;
        f = nullptr;
        if (temp.empty())
            return ok; // written in place
        ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
        if (!ok)
            ::unlink(temp.c_str());
        temp.clear();
        return ok;
    }
    void discard()
    {
        if (f && f != stdout) {
            std::fclose(f);
            if (!temp.empty())
                ::unlink(temp.c_str());
        }
        f = nullptr;
        temp.clear();
    }
    ~OutputFile() { discard(); }
};

bool sameFile(const struct stat &a, const std::string &path)
{
    struct stat b;
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- standard file names ----

struct Calendar {
    int year, doy, hour, minute;
};

Calendar calendarOf(double gpsMs)
{
    const long long secs = (long long)std::floor(gpsMs / 1000.0);
    const long long days = secs / 86400 + 3657;
    const long long sod = secs % 86400;
    // Year and day of year from days since 1970.
    int y = 1970;
    long long d = days;
    for (;;) {
        const int len = (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
        if (d < len)
            break;
        d -= len;
        ++y;
    }
    return {y, int(d) + 1, int(sod / 3600), int(sod / 60 % 60)};
}

// "01H", "15M", "30S", "05Z", "01C", "00U": a span in ms with its unit.
std::string durationCode(double ms, bool frequency)
{
    char b[8];
    if (!(ms > 0))
        return "00U";
    if (frequency && ms < 1000.0) {
        const double hz = 1000.0 / ms;
        if (hz >= 100)
            std::snprintf(b, sizeof b, "%02dC", int(std::lround(hz / 100)));
        else
            std::snprintf(b, sizeof b, "%02dZ", int(std::lround(hz)));
        return b;
    }
    const double s = ms / 1000.0;
    if (s < 60 && frequency) {
        std::snprintf(b, sizeof b, "%02dS", int(std::lround(s)));
        return b;
    }
    // The largest unit that counts the span exactly, else whole minutes,
    // hours or days rounded up.
    static const struct { double seconds; char unit; } units[] = {{86400, 'D'}, {3600, 'H'}, {60, 'M'}};
    for (const auto &u : units)
        if (s >= u.seconds && std::fmod(s, u.seconds) == 0 && s / u.seconds <= 99) {
            std::snprintf(b, sizeof b, "%02d%c", int(s / u.seconds), u.unit);
            return b;
        }
    for (const auto &u : {units[2], units[1], units[0]})
        if (std::ceil(s / u.seconds - 1e-9) <= 99) {
            std::snprintf(b, sizeof b, "%02d%c", int(std::ceil(s / u.seconds - 1e-9)), u.unit);
            return b;
        }
    return "00U";
}

std::string upperAlnum(const std::string &s)
{
    std::string r;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            r += char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The standard name of an output: version 3 the long name
// SSSSMRCCC_R_YYYYDDDHHMM_PPU_FFU_xO.rnx/.crx, version 2 ssssdddf.yyo/.yyd.
std::string standardName(const Options &o, const std::string &marker, const k01_obs_survey_info_t &info,
                         double startMs, double periodMs)
{
    const std::string st = upperAlnum(o.station.empty() ? marker : o.station);
    const Calendar c = calendarOf(startMs);
    char b[64];
    if (o.version < 300) {
        std::string s4 = (st + "XXXX").substr(0, 4);
        for (char &ch : s4)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const char seq = o.split == SPLIT_HOUR ? char('a' + c.hour) : '0';
        std::snprintf(b, sizeof b, "%s%03d%c.%02d%c", s4.c_str(), c.doy, seq, c.year % 100, o.compact ? 'd' : 'o');
        return b;
    }
    const std::string s9 = st.size() >= 9 ? st.substr(0, 9) : (st + "XXXX").substr(0, 4) + "00XXX";
    const std::string period = durationCode(periodMs, false);
    std::snprintf(b, sizeof b, "%s_R_%04d%03d%02d%02d_%s_%s_%cO.%s", s9.c_str(), c.year, c.doy, c.hour, c.minute,
                  period.c_str(), durationCode(info.intervalMs, true).c_str(), info.system,
                  o.compact ? "crx" : "rnx");
    return b;
}

// ---- one conversion ----

double gpsMs(const k01_meas_epoch_t *e) { return double(e->weekNum) * kWeekMs + e->receiveTime; }

// Which epochs and satellites are written: the same decision in both passes.
struct Selection {
    const Options &o;
    bool filterSats;
    double lastMs = -1;
    std::uint64_t skipped = 0;
    k01_meas_epoch_t *scratch;

    explicit Selection(const Options &opt)
        : o(opt), filterSats(!opt.systems.empty() || !opt.exclude.empty()),
          scratch(static_cast<k01_meas_epoch_t *>(std::malloc(sizeof(k01_meas_epoch_t))))
    {
    }
    ~Selection() { std::free(scratch); }
    void restart()
    {
        lastMs = -1;
        skipped = 0;
    }

    bool keepSat(const k01_meas_sv_t &sv) const
    {
        char name[4];
        if (!k01_obs_satellite_name(sv.rt_sattype, sv.svId, name))
            return true; // the writer leaves it out anyway
        if (!o.systems.empty() && o.systems.find(name[0]) == std::string::npos)
            return false;
        for (const std::string &x : o.exclude)
            if (x == name)
                return false;
        return true;
    }

    // The epoch to write, or none.
    const k01_meas_epoch_t *select(const k01_meas_epoch_t *e)
    {
        const double t = gpsMs(e);
        if ((o.hasFrom && t < o.fromMs - 0.5) || (o.hasTo && t > o.toMs + 0.5))
            return nullptr;
        if (o.decimateMs > 0) {
            const double r = std::fmod(t, o.decimateMs);
            if (r > 5.0 && o.decimateMs - r > 5.0)
                return nullptr;
        }
        if (lastMs >= 0 && t <= lastMs) {
            ++skipped; // RINEX epochs go in increasing time
            return nullptr;
        }
        if (filterSats) {
            std::memcpy(scratch, e, offsetof(k01_meas_epoch_t, sv));
            unsigned n = 0;
            for (unsigned i = 0; i < e->numSvs && i < K01_MEAS_MAX_SVS; ++i)
                if (keepSat(e->sv[i]))
                    scratch->sv[n++] = e->sv[i];
            scratch->numSvs = std::uint8_t(n);
            if (n == 0)
                return nullptr;
            e = scratch;
        }
        lastMs = t;
        return e;
    }
};

// Reads every record of the input and hands the selected epochs and the
// position records to the callbacks. Counts the records that could not be
// read and the offset after the last good one.
struct ReadResult {
    std::uint64_t bad = 0;
    long lastGood = 0;
    long size = -1;
    bool stoppedEarly = false;
    bool ioError = false;
};

template <class OnEpoch, class OnPosition>
ReadResult readAll(const Options &opt, int kind, std::FILE *in, k01_reader_t *reader, Selection &sel,
                   OnEpoch onEpoch, OnPosition onPosition)
{
    ReadResult res;
    std::fseek(in, 0, SEEK_END);
    res.size = std::ftell(in);
    std::rewind(in);
    // Read-ahead (see the file comment); the position of the records
    // delivered is the reader's, not the stream's.
    if (kind != K01_FILE_DAT && !std::getenv("K01RINEX_SYNC"))
        k01_reader_set_read_ahead(reader, 1);
    long pos = 0;
    int stalled = 0;
    unsigned lastStatus = 0;
    for (;;) {
        std::uint16_t typeOut = 0;
        k01_status status = 0;
        const std::uint16_t n = k01_read_record(reader, kind, in, &typeOut, &status);
        const long before = pos;
        pos = k01_reader_position(reader, in);
        const unsigned type = kind == K01_FILE_DAT ? k01_reader_header(reader)[3] : typeOut;
        const bool delivered = n > 0 && status == 0;
        if (delivered) {
            res.lastGood = pos;
            if (type == 27) {
                const auto *e = static_cast<const k01_meas_epoch_t *>(k01_reader_record(reader, 27, nullptr));
                if (const k01_meas_epoch_t *s = sel.select(e))
                    if (!onEpoch(s))
                        break;
            } else if (type == 29) {
                onPosition(static_cast<const rec29_t *>(k01_reader_record(reader, 29, nullptr)));
            }
        } else if (status != 0 && status != K01_END_OF_INPUT) {
            ++res.bad;
        }
        if (status == K01_END_OF_INPUT)
            break;
        if (kind == K01_FILE_DAT && (res.size >= 0 ? pos >= res.size : !delivered && std::feof(in)))
            break;
        stalled = (!delivered && pos == before) ? (status == lastStatus ? stalled + 1 : 1) : 0;
        lastStatus = status;
        if (stuck(status, stalled)) {
            res.stoppedEarly = true;
            break;
        }
    }
    res.ioError = std::ferror(in) != 0;
    (void)opt;
    return res;
}

// Copies the used part of an epoch (its satellites) into a whole one.
void copyEpoch(k01_meas_epoch_t *to, const k01_meas_epoch_t *e)
{
    const unsigned n = e->numSvs < K01_MEAS_MAX_SVS ? e->numSvs : K01_MEAS_MAX_SVS;
    std::memcpy(static_cast<void *>(to), e, offsetof(k01_meas_epoch_t, sv) + n * sizeof(k01_meas_sv_t));
}

// The selected epochs on their way from the reading thread, which decodes
// them, to the thread that surveys and writes them: a ring of whole epoch
// structures, each holding the used part of its epoch. Each side tells the
// other about its progress every few epochs, and always before it waits, so
// neither waits for news the other holds back. A side that waits is woken
// only once the other has a quarter of the ring for it (or has ended): each
// wake-up costs both threads a system call, and the faster side, woken at
// every piece of news, would cost the other one such a call every 32 epochs.
class EpochPipe {
  public:
    // 256 epochs of room (5.6 MB, of which only the used part of each slot
    // is touched) and news every 32: each side then runs on through the
    // other's pauses, and the two wake each other about a third as often as
    // with 64 and 8.
    static constexpr unsigned kSlots = 256, kBatch = 32, kWake = 64;
    static_assert(kBatch <= kWake && kWake <= kSlots, "a waiting side is woken by news the other gives");

    EpochPipe() : slots_(static_cast<k01_meas_epoch_t *>(std::malloc(kSlots * sizeof(k01_meas_epoch_t)))) {}
    ~EpochPipe() { std::free(slots_); }
    EpochPipe(const EpochPipe &) = delete;
    EpochPipe &operator=(const EpochPipe &) = delete;
    bool ok() const { return slots_ != nullptr; }

    void restart()
    {
        put_ = published_ = shownPut_ = 0;
        taken_ = done_ = shownDone_ = 0;
        knownDone_ = knownPublished_ = 0;
        closed_ = aborted_ = false;
        readerWaits_ = writerWaits_ = false;
    }

    // Reading side: copies `e` into the ring; false once the writing side
    // has given up.
    bool push(const k01_meas_epoch_t *e)
    {
        if (put_ - knownDone_ >= kSlots) {
            std::unique_lock<std::mutex> hold(lock_);
            published_ = shownPut_ = put_;
            wake_.notify_all(); // the ring is full: whatever the writing side waits for is there
            readerWaits_ = true;
            wake_.wait(hold, [&] { return put_ - done_ <= kSlots - kWake || aborted_; });
            readerWaits_ = false;
            knownDone_ = done_;
            if (aborted_)
                return false;
        }
        copyEpoch(&slots_[put_ % kSlots], e);
        if (++put_ - shownPut_ >= kBatch) {
            const std::lock_guard<std::mutex> hold(lock_);
            published_ = shownPut_ = put_;
            if (writerWaits_ && published_ - done_ >= kWake)
                wake_.notify_all();
        }
        return true;
    }
    // Reading side: no more epochs.
    void close()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        published_ = shownPut_ = put_;
        closed_ = true;
        wake_.notify_all();
    }

    // Writing side: the next epoch, or none at the end.
    const k01_meas_epoch_t *front()
    {
        if (taken_ == knownPublished_) {
            std::unique_lock<std::mutex> hold(lock_);
            done_ = shownDone_ = taken_;
            wake_.notify_all(); // the ring is empty: all the room the reading side may wait for
            writerWaits_ = true;
            wake_.wait(hold, [&] { return published_ - taken_ >= kWake || closed_; });
            writerWaits_ = false;
            knownPublished_ = published_;
            if (taken_ == knownPublished_)
                return nullptr;
        }
        return &slots_[taken_ % kSlots];
    }
    void pop()
    {
        if (++taken_ - shownDone_ >= kBatch) {
            const std::lock_guard<std::mutex> hold(lock_);
            done_ = shownDone_ = taken_;
            if (readerWaits_ && published_ - done_ <= kSlots - kWake)
                wake_.notify_all();
        }
    }
    // Writing side: gives up; the reading side's next push fails.
    void abort()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        aborted_ = true;
        wake_.notify_all();
    }

  private:
    k01_meas_epoch_t *slots_;
    std::mutex lock_;
    std::condition_variable wake_;
    // Epoch counts: put, published (under the lock) and last published by
    // the reading side; taken, done (under the lock) and last shown by the
    // writing side; what each side last saw of the other's.
    std::uint64_t put_ = 0, published_ = 0, shownPut_ = 0;
    std::uint64_t taken_ = 0, done_ = 0, shownDone_ = 0;
    std::uint64_t knownDone_ = 0, knownPublished_ = 0;
    bool closed_ = false, aborted_ = false;
    bool readerWaits_ = false, writerWaits_ = false; // under the lock
};

// readAll with the epochs handed to `onEpoch` on a second thread, so that
// decoding the next epochs and writing the last ones overlap. Without a
// pipe, or when the thread cannot be started, on the reading thread.
template <class OnEpoch, class OnPosition>
ReadResult readAllPiped(const Options &opt, int kind, std::FILE *in, k01_reader_t *reader, Selection &sel,
                        EpochPipe *pipe, OnEpoch onEpoch, OnPosition onPosition)
{
    std::thread worker;
    if (pipe && pipe->ok()) {
        pipe->restart();
        try {
            worker = std::thread([pipe, &onEpoch] {
                while (const k01_meas_epoch_t *e = pipe->front()) {
                    if (!onEpoch(e)) {
                        pipe->abort();
                        return;
                    }
                    pipe->pop();
                }
            });
        } catch (const std::system_error &) {
        }
    }
    if (!worker.joinable())
        return readAll(opt, kind, in, reader, sel, onEpoch, onPosition);
    const ReadResult r = readAll(
        opt, kind, in, reader, sel, [pipe](const k01_meas_epoch_t *e) { return pipe->push(e); }, onPosition);
    pipe->close();
    worker.join();
    return r;
}

// Copies the rest of `from` (from its start) to the end of `to`; false on an
// error. The kernel copies between two files, or into a pipe or a device;
// reading and writing is the last resort.
bool appendFile(std::FILE *from, std::FILE *to)
{
    if (std::fflush(to) != 0 || std::fflush(from) != 0)
        return false;
    const int in = fileno(from), out = fileno(to);
    struct stat st;
    if (::fstat(in, &st) != 0)
        return false;
    off_t at = 0;
    const off_t size = st.st_size;
    while (at < size) {
        const ssize_t n = ::sendfile(out, in, &at, std::size_t(size - at < (1 << 30) ? size - at : (1 << 30)));
        if (n <= 0)
            break;
    }
    if (at == size)
        return true;
    std::vector<char> b(1 << 20);
    while (at < size) {
        const ssize_t n = ::pread(in, b.data(), b.size(), at);
        if (n <= 0)
            return false;
        for (ssize_t w = 0; w < n;) {
            const ssize_t k = ::write(out, b.data() + w, std::size_t(n - w));
            if (k <= 0) {
                if (k < 0 && errno == EINTR)
                    continue;
                return false;
            }
            w += k;
        }
        at += n;
    }
    return true;
}

// The observation-type lines of a header's text: the lists a writer lays
// its epochs out by after writing that header.
std::string typeLines(const char *text, std::size_t len)
{
    std::string out;
    for (std::size_t at = 0; at < len;) {
        const char *nl = static_cast<const char *>(std::memchr(text + at, '\n', len - at));
        const std::size_t end = nl ? std::size_t(nl - text) + 1 : len;
        const std::string line(text + at, end - at);
        if (line.find("SYS / # / OBS TYPES") != std::string::npos || line.find("# / TYPES OF OBSERV") != std::string::npos)
            out += line;
        at = end;
    }
    return out;
}

// One output period (the whole selection, or one hour or day of it).
struct Period {
    k01_obs_survey_t *survey = nullptr;
    double startMs = 0; // the period's boundary (or the first epoch)
};

double periodMs(Split s) { return s == SPLIT_HOUR ? 3600000.0 : s == SPLIT_DAY ? 86400000.0 : 0; }

long long periodKey(const Options &o, double t)
{
    return o.split == SPLIT_NONE ? 0 : (long long)std::floor(t / periodMs(o.split));
}

std::string markerOf(const Options &o, const std::string &path)
{
    if (!o.markerName.empty())
        return o.markerName;
    std::string marker = path;
    const std::size_t slash = marker.find_last_of('/');
    if (slash != std::string::npos)
        marker.erase(0, slash + 1);
    const std::size_t dot = marker.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        marker.erase(dot);
    for (char &c : marker)
        if (c < ' ' || c > '~')
            c = '_';
    return marker.substr(0, 60);
}

// Doppler observations: written by default in version 3 files (every
// signal carries its Doppler and 3.x files have a code for each), not in
// version 2 files, whose one list shared by all systems would grow by a
// column per band for values few 2.x users read.
bool dopplerOn(const Options &o) { return o.doppler < 0 ? o.version >= 300 : o.doppler != 0; }

k01_obs_writer_t *makeWriter(const Options &o)
{
    int r = 0;
    k01_obs_writer_t *w = k01_obs_writer_create(o.compact ? 3 : 1, o.version, 0, 0, &r);
    if (!w)
        std::fprintf(stderr, "k01rinex: cannot create the RINEX writer (status %d)\n", r);
    else
        k01_obs_writer_set_doppler(w, dopplerOn(o));
    return w;
}

// A scratch file without a name, in $TMPDIR where that is set and usable,
// else where std::tmpfile puts one (/tmp): its name is removed as soon as it
// is open, so it goes with the program however that ends.
std::FILE *scratchFile()
{
    const char *dir = std::getenv("TMPDIR");
    if (dir && *dir) {
        std::string tmpl = std::string(dir) + "/.k01rinex.XXXXXX";
        const int fd = mkstemp(tmpl.data());
        if (fd >= 0) {
            ::unlink(tmpl.c_str());
            if (std::FILE *f = fdopen(fd, "w+b"))
                return f;
            ::close(fd);
        }
    }
    return std::tmpfile();
}

// Copies a stream that cannot be read twice into a scratch file.
std::FILE *spool(std::FILE *in, const std::string &path)
{
    std::FILE *t = scratchFile();
    if (!t)
        return nullptr;
    std::vector<char> b(1 << 20);
    std::size_t n;
    while ((n = std::fread(b.data(), 1, b.size(), in)) > 0)
        if (std::fwrite(b.data(), 1, n, t) != n) {
            std::fclose(t);
            return nullptr;
        }
    if (std::ferror(in)) {
        std::fprintf(stderr, "k01rinex: cannot read '%s'\n", path.c_str());
        std::fclose(t);
        return nullptr;
    }
    std::rewind(t);
    return t;
}

// Writes full text buffers to a file on a thread of its own while the next
// buffer fills: copying the text into the file is a good part of the
// writing thread's work. Two buffers; without the thread, the one that
// fills is written where it stands.
class TextSpill {
  public:
    ~TextSpill() { stop(); }
    bool start(std::FILE *f)
    {
        file_ = f;
        for (char *&b : buf_)
            b = static_cast<char *>(std::malloc(kBufferSize));
        if (!buf_[0] || !buf_[1])
            return false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error &) {
        }
        return true;
    }
    char *buffer() const { return buf_[fill_]; }
    // Writes the first n bytes of buffer(); buffer() is then another one.
    // False after a write error.
    bool put(std::size_t n)
    {
        if (n == 0)
            return !failed_;
        if (!thread_.joinable()) {
            if (std::fwrite(buf_[fill_], 1, n, file_) != n)
                failed_ = true;
            return !failed_;
        }
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return !pending_; });
        pending_ = true;
        pendingLen_ = n;
        pendingBuf_ = fill_;
        fill_ ^= 1;
        wake_.notify_all();
        return !failed_;
    }
    // Waits until everything handed over is written; false after an error.
    bool settle()
    {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return !pending_; });
        return !failed_;
    }
    void stop()
    {
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                quit_ = true;
                wake_.notify_all();
            }
            thread_.join();
        }
        for (char *&b : buf_) {
            std::free(b);
            b = nullptr;
        }
    }

  private:
    void run()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return pending_ || quit_; });
            if (!pending_)
                return;
            hold.unlock();
            const bool ok = std::fwrite(buf_[pendingBuf_], 1, pendingLen_, file_) == pendingLen_;
            hold.lock();
            failed_ = failed_ || !ok;
            pending_ = false;
            wake_.notify_all();
        }
    }

    std::FILE *file_ = nullptr;
    char *buf_[2] = {nullptr, nullptr};
    unsigned fill_ = 0, pendingBuf_ = 0;
    std::size_t pendingLen_ = 0;
    bool pending_ = false, quit_ = false, failed_ = false;
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

// The body of a single-period output written while the input is read for
// the header. The first epochs are held until their observation types are
// known (a derived Doppler appears with the second epoch); the writer then
// declares those types as the file's and writes every epoch into a
// temporary file. When the whole file turns out to have no other types (the
// header's lists are those of the first epochs), that text is exactly what a
// second read would write after the header, and the second read is saved;
// otherwise the text is dropped and the input read again.
struct EarlyBody {
    static constexpr unsigned kHeld = 16;
    k01_obs_writer_t *w = nullptr;
    k01_obs_writer_t *scan = nullptr;  // its own: it runs beside the reading thread's survey
    k01_obs_survey_t *first = nullptr; // the survey of the held epochs
    k01_meas_epoch_t *held = nullptr;
    unsigned heldCount = 0;
    std::FILE *text = nullptr;
    TextSpill spill;
    char *buf = nullptr; // spill.buffer()
    std::size_t len = 0;
    bool declared = false, failed = true; // until started

    ~EarlyBody() { drop(); }
    bool start(const Options &o)
    {
        w = makeWriter(o);
        scan = makeWriter(o);
        first = k01_obs_survey_create(0);
        held = static_cast<k01_meas_epoch_t *>(std::malloc(kHeld * sizeof(k01_meas_epoch_t)));
        text = scratchFile();
        failed = !w || !scan || !first || !held || !text || !spill.start(text);
        buf = spill.buffer();
        return !failed;
    }
    void drop()
    {
        w = k01_obs_writer_destroy(w);
        scan = k01_obs_writer_destroy(scan);
        if (first)
            first = k01_obs_survey_destroy(first);
        spill.stop();
        buf = nullptr;
        if (text)
            std::fclose(text);
        text = nullptr;
        std::free(held);
        held = nullptr;
        failed = true;
    }
    bool flush()
    {
        if (!spill.put(len))
            failed = true;
        buf = spill.buffer();
        len = 0;
        return !failed;
    }
    // Writes `e`, or with none the epoch whose fill w's table holds.
    bool write(const k01_meas_epoch_t *e)
    {
        const auto once = [&] {
            return e ? k01_obs_write_epoch(w, e, buf, kBufferSize, &len) : obsWriteFilled(w, buf, kBufferSize, &len);
        };
        int r = once();
        if (r == 10 && flush())
            r = once();
        if (r != 0 || (len > kBufferSize / 2 && !flush()))
            failed = true;
        return !failed;
    }
    // Declares the held epochs' types and writes them.
    bool declare()
    {
        std::size_t hl = 0;
        if (k01_obs_write_header(w, first, nullptr, buf, kBufferSize, &hl) != 0)
            return failed = true, false;
        declared = true;
        for (unsigned i = 0; i < heldCount && !failed; ++i)
            write(&held[i]);
        return !failed;
    }
    // Takes one epoch, which the survey has just filled w's table from;
    // false once given up.
    bool add(const k01_meas_epoch_t *e)
    {
        if (failed)
            return false;
        if (declared)
            return write(nullptr);
        if (k01_obs_survey_add(first, scan, e) != 0)
            return failed = true, false;
        copyEpoch(&held[heldCount++], e);
        return heldCount < kHeld || declare();
    }
    // Whether the text written fits the header of `survey`.
    bool fits(const Options &o, const k01_obs_survey_t *survey)
    {
        if (failed || (!declared && !declare()) || !flush() || !spill.settle())
            return false;
        k01_obs_writer_t *a = makeWriter(o), *b = makeWriter(o);
        std::size_t la = 0, lb = 0;
        char *hb = static_cast<char *>(std::malloc(kBufferSize));
        const bool same = a && b && hb && k01_obs_write_header(a, first, nullptr, buf, kBufferSize, &la) == 0 &&
                          k01_obs_write_header(b, survey, nullptr, hb, kBufferSize, &lb) == 0 &&
                          typeLines(buf, la) == typeLines(hb, lb);
        std::free(hb);
        k01_obs_writer_destroy(a);
        k01_obs_writer_destroy(b);
        return same;
    }
};

int convertOne(const Options &o, const std::string &path)
{
    int kind = o.kind;
    if (!o.kindGiven) {
        kind = k01_file_type_from_name(path.c_str());
        if (kind == K01_FILE_UNKNOWN || kind == K01_FILE_K03) {
            std::fprintf(stderr, "k01rinex: cannot tell the kind of '%s'; use --kind\n", path.c_str());
            return 1;
        }
    }
    std::FILE *in = std::fopen(path.c_str(), "rb");
    struct stat inStat;
    if (!in || ::fstat(fileno(in), &inStat) != 0) {
        std::fprintf(stderr, "k01rinex: cannot open '%s'\n", path.c_str());
        if (in)
            std::fclose(in);
        return 2;
    }
    if (o.output && sameFile(inStat, o.output)) {
        std::fprintf(stderr, "k01rinex: the output '%s' is the input '%s'; refused\n", o.output, path.c_str());
        std::fclose(in);
        return 1;
    }
    if (!S_ISREG(inStat.st_mode)) {
        std::FILE *t = spool(in, path);
        std::fclose(in);
        if (!t)
            return 2;
        in = t;
    }

    int rc = 0;
    k01_reader_t *reader = k01_reader_create();
    k01_obs_writer_t *scan = makeWriter(o);
    Selection sel(o);
    char *buf = static_cast<char *>(std::malloc(kBufferSize));
    std::map<long long, Period> periods;
    std::vector<k01_obs_writer_t *> none;
    bool havePos = o.hasPosition;
    double xyz[3] = {o.position[0], o.position[1], o.position[2]};
    const std::string marker = markerOf(o, path);

    if (!reader || !scan || !buf || !sel.scratch) {
        std::fputs("k01rinex: out of memory\n", stderr);
        rc = 2;
    }
    // First pass: the survey of each period and the first valid position;
    // with one period, also the text of the epochs (EarlyBody).
    EpochPipe pipe;
    EarlyBody early;
    if (rc == 0 && o.split == SPLIT_NONE && !std::getenv("K01RINEX_TWO_READS"))
        early.start(o);
    ReadResult r1;
    if (rc == 0) {
        bool oom = false;
        const auto survey = [&](const k01_meas_epoch_t *e, k01_obs_writer_t *with, bool keep) {
            const double t = gpsMs(e);
            Period &p = periods[periodKey(o, t)];
            if (!p.survey) {
                p.survey = k01_obs_survey_create(o.counts);
                p.startMs = o.split == SPLIT_NONE ? t : std::floor(t / periodMs(o.split)) * periodMs(o.split);
            }
            oom = !p.survey || obsSurveyAdd(p.survey, with, e, keep) != 0;
            return !oom;
        };
        // With the early text, the survey and the text are made on a second
        // thread, and the reading thread only decodes. The writer of the
        // text surveys the epoch and then writes the table that fill left.
        r1 = readAllPiped(
            o, kind, in, reader, sel, early.failed ? nullptr : &pipe,
            [&](const k01_meas_epoch_t *e) {
                if (early.failed)
                    return survey(e, scan, false); // false: out of memory
                if (!survey(e, early.w, false))
                    return false;
                early.add(e);
                return true;
            },
            [&](const rec29_t *p) {
                if (havePos || !std::isfinite(p->latPos) || !std::isfinite(p->lonPos) || !std::isfinite(p->hgtPos) ||
                    (p->latPos == 0 && p->lonPos == 0 && p->hgtPos == 0))
                    return;
                ecef(p->latPos, p->lonPos, p->hgtPos, xyz);
                havePos = true;
            });
        if (oom) {
            std::fputs("k01rinex: out of memory\n", stderr);
            rc = 2;
        } else if (r1.ioError) {
            std::fprintf(stderr, "k01rinex: cannot read '%s'\n", path.c_str());
            rc = 2;
        }
    }
    std::uint64_t epochs = 0;
    for (auto &kv : periods) {
        k01_obs_survey_info_t info;
        k01_obs_survey_info(kv.second.survey, &info);
        epochs += info.epochs;
    }
    if (rc == 0 && epochs == 0) {
        std::fprintf(stderr, "k01rinex: no measurement epochs in %s\n", path.c_str());
        rc = 2;
    }
    // A damaged or cut input: what could not be read and where the readable
    // data ended (a block cut by the end of the file delivers nothing and
    // no status: the bytes after the last good record tell).
    if (rc == 0 && r1.bad > 0)
        std::fprintf(stderr, "k01rinex: %s: %llu records could not be read\n", path.c_str(),
                     (unsigned long long)r1.bad);
    if (rc == 0 && (r1.stoppedEarly || (r1.size >= 0 && r1.lastGood < r1.size)))
        std::fprintf(stderr, "k01rinex: %s: the data stopped at byte %ld of %ld\n", path.c_str(), r1.lastGood,
                     r1.size);
    if (rc == 0 && sel.skipped > 0)
        std::fprintf(stderr, "k01rinex: %s: %llu epochs not later than the one before them were skipped\n",
                     path.c_str(), (unsigned long long)sel.skipped);

    // Second pass: one file per period, its header from its survey.
    if (rc == 0) {
        std::vector<const char *> comments;
        for (const std::string &c : o.comments)
            comments.push_back(c.c_str());
        k01_obs_header_t hv{};
        hv.program = "k01rinex 8.77";
        hv.markerName = marker.c_str();
        hv.markerNumber = o.markerNumber.c_str();
        hv.markerType = o.markerType.c_str();
        hv.observer = o.observer.c_str();
        hv.agency = o.agency.c_str();
        for (int i = 0; i < 3; ++i)
            hv.receiver[i] = o.receiver[i].c_str();
        for (int i = 0; i < 2; ++i)
            hv.antenna[i] = o.antenna[i].c_str();
        std::memcpy(hv.delta, o.delta, sizeof hv.delta);
        hv.positionKnown = havePos;
        std::memcpy(hv.position, xyz, sizeof xyz);
        hv.comments = comments.data();
        hv.commentCount = comments.size();
        hv.counts = o.counts;

        OutputFile out;
        k01_obs_writer_t *w = nullptr;
        long long current = 0;
        bool open = false, failed = false;
        std::size_t len = 0;
        std::vector<std::string> written;
        const auto flush = [&] {
            if (len && std::fwrite(buf, 1, len, out.f) != len)
                failed = true;
            len = 0;
        };
        const auto finish = [&] {
            if (!open)
                return;
            flush();
            char report[1024] = "";
            if (k01_obs_writer_report(w, report, sizeof report) > 0)
                std::fprintf(stderr, "k01rinex: %s: %s\n", out.path == "-" ? path.c_str() : out.path.c_str(), report);
            if (failed || !out.commit()) {
                std::fprintf(stderr, "k01rinex: cannot write '%s'\n", out.path.c_str());
                failed = true;
            } else {
                written.push_back(out.path);
            }
            w = k01_obs_writer_destroy(w);
            open = false;
        };
        const auto start = [&](long long key) {
            const Period &p = periods[key];
            k01_obs_survey_info_t info;
            k01_obs_survey_info(p.survey, &info);
            std::string name;
            if (o.output)
                name = o.output;
            else if (!o.dirGiven && o.inputs.size() == 1 && o.split == SPLIT_NONE)
                name = "-";
            else {
                const double first = double(info.firstWeek) * kWeekMs + info.firstMs;
                const double last = double(info.lastWeek) * kWeekMs + info.lastMs;
                const double span = o.split != SPLIT_NONE ? periodMs(o.split) : last - first + info.intervalMs;
                name = o.dir + "/" + standardName(o, marker, info, p.startMs, span);
                if (sameFile(inStat, name)) {
                    std::fprintf(stderr, "k01rinex: the output '%s' is the input; refused\n", name.c_str());
                    failed = true;
                    rc = 1;
                    return;
                }
            }
            w = makeWriter(o);
            if (!w || !out.open(name)) {
                if (w)
                    std::fprintf(stderr, "k01rinex: cannot create '%s'\n", name.c_str());
                failed = true;
                return;
            }
            open = true;
            current = key;
            const int hr = k01_obs_write_header(w, p.survey, &hv, buf, kBufferSize, &len);
            if (hr != 0) {
                std::fprintf(stderr, "k01rinex: the header could not be written (status %d)\n", hr);
                failed = true;
            }
        };
        const bool single = periods.size() == 1 && early.fits(o, periods.begin()->second.survey);
        if (single) {
            // The header, then the text written during the first read.
            start(periods.begin()->first);
            if (!failed) {
                flush();
                if (!failed && !appendFile(early.text, out.f))
                    failed = true;
                k01_obs_writer_destroy(w);
                w = early.w;
                early.w = nullptr;
            }
        }
        early.drop();
        k01_reader_reset(reader);
        sel.restart();
        const ReadResult r2 = single ? ReadResult{} : readAllPiped(
            o, kind, in, reader, sel, &pipe,
            [&](const k01_meas_epoch_t *e) {
                const long long key = periodKey(o, gpsMs(e));
                if (!open || key != current) {
                    finish();
                    if (failed)
                        return false;
                    start(key);
                    if (failed)
                        return false;
                }
                int r = k01_obs_write_epoch(w, e, buf, kBufferSize, &len);
                if (r == 10) {
                    flush();
                    r = k01_obs_write_epoch(w, e, buf, kBufferSize, &len);
                }
                if (r != 0) {
                    std::fprintf(stderr, "k01rinex: an epoch could not be written (status %d)\n", r);
                    failed = true;
                    return false;
                }
                if (len > kBufferSize / 2)
                    flush();
                return !failed;
            },
            [](const rec29_t *) {});
        if (!failed && r2.ioError) {
            std::fprintf(stderr, "k01rinex: cannot read '%s'\n", path.c_str());
            rc = worst(rc, 2);
            failed = true;
        }
        if (failed) {
            w = k01_obs_writer_destroy(w);
            out.discard();
            for (const std::string &f : written)
                ::unlink(f.c_str());
            rc = worst(rc, rc == 0 ? 3 : rc);
        } else {
            finish();
            if (failed) {
                for (const std::string &f : written)
                    ::unlink(f.c_str());
                rc = 3;
            }
        }
    }
    for (auto &kv : periods)
        k01_obs_survey_destroy(kv.second.survey);
    k01_obs_writer_destroy(scan);
    k01_reader_destroy(reader);
    std::free(buf);
    std::fclose(in);
    return rc;
}

// Converts every input, up to `jobs` at once in child processes; the exit
// status is the worst.
int convertAll(const Options &o)
{
    if (o.jobs <= 1 || o.inputs.size() <= 1) {
        int rc = 0;
        for (const std::string &p : o.inputs)
            rc = worst(rc, convertOne(o, p));
        return rc;
    }
    std::fflush(nullptr);
    int rc = 0;
    unsigned running = 0;
    std::size_t next = 0;
    while (next < o.inputs.size() || running > 0) {
        if (next < o.inputs.size() && running < o.jobs) {
            const pid_t pid = fork();
            if (pid == 0) {
                const int r = convertOne(o, o.inputs[next]);
                std::fflush(nullptr);
                _exit(r);
            }
            if (pid < 0) {
                rc = worst(rc, convertOne(o, o.inputs[next]));
            } else {
                ++running;
            }
            ++next;
            continue;
        }
        int st = 0;
        if (::wait(&st) < 0)
            break;
        --running;
        rc = worst(rc, WIFEXITED(st) ? WEXITSTATUS(st) : 3);
    }
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const char *value = hasValue ? argv[i + 1] : "";
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--compact") {
            opt.compact = true;
        } else if (a == "--doppler" || a == "--no-doppler") {
            opt.doppler = a == "--doppler";
        } else if (a == "--counts") {
            opt.counts = true;
        } else if (a.size() > 2 && a[0] == '-' && a[1] == '-' && !hasValue) {
            return usage("missing value of ", a);
        } else if (a == "--kind") {
            opt.kind = kind_from_text(argv[++i]);
            opt.kindGiven = true;
            if (opt.kind == K01_FILE_UNKNOWN)
                return usage("unknown kind ", argv[i]);
        } else if (a == "--rinex") {
            opt.version = version_from_text(argv[++i]);
            if (opt.version == 0)
                return usage("unknown RINEX version ", argv[i]);
        } else if (a == "--interval" || a == "--decimate") {
            char *end = nullptr;
            const double s = std::strtod(argv[++i], &end);
            if (!end || *end || !(s > 0) || s > 86400.0)
                return usage("bad interval ", argv[i]);
            opt.decimateMs = s * 1000.0;
        } else if (a == "--from" || a == "--to") {
            if (!parseTime(argv[++i], a == "--from" ? &opt.fromMs : &opt.toMs))
                return usage("bad GPS time (YYYY-MM-DDThh:mm:ss[.s]) ", argv[i]);
            (a == "--from" ? opt.hasFrom : opt.hasTo) = true;
        } else if (a == "--systems") {
            opt.systems = argv[++i];
            for (char c : opt.systems)
                if (!std::strchr("GRESJCI", c))
                    return usage("unknown system letter in ", opt.systems);
        } else if (a == "--exclude") {
            opt.exclude = splitList(argv[++i]);
            for (const std::string &s : opt.exclude)
                if (s.size() != 3 || !std::strchr("GRESJCI", s[0]) || !std::isdigit((unsigned char)s[1]) ||
                    !std::isdigit((unsigned char)s[2]))
                    return usage("bad satellite (like G04) ", s);
        } else if (a == "--split") {
            const std::string v = argv[++i];
            opt.split = v == "hour" ? SPLIT_HOUR : v == "day" ? SPLIT_DAY : SPLIT_NONE;
            if (opt.split == SPLIT_NONE)
                return usage("--split takes hour or day, not ", v);
        } else if (a == "--header") {
            if (readHeaderFile(opt, argv[++i]) != 0)
                return 1;
        } else if (a == "-o" && hasValue) {
            opt.output = argv[++i];
        } else if (a == "-d" && hasValue) {
            opt.dir = argv[++i];
            opt.dirGiven = true;
        } else if (a == "-j" && hasValue) {
            char *end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n < 1 || n > 256)
                return usage("bad job count ", argv[i]);
            opt.jobs = unsigned(n);
        } else if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
            const int r = setHeaderValue(opt, a.substr(2), value);
            if (r < 0)
                return usage("bad option ", a);
            if (r > 0)
                return 1;
            ++i;
        } else if (a[0] == '-' && a.size() > 1) {
            return usage("bad option ", a);
        } else {
            opt.inputs.push_back(a);
        }
    }
    if (opt.inputs.empty())
        return usage("no input file", "");
    if (opt.output && opt.inputs.size() > 1)
        return usage("-o takes one input file only; use -d DIR for several", "");
    if (opt.output && opt.dirGiven)
        return usage("-o and -d exclude each other", "");
    if (opt.output && opt.split != SPLIT_NONE)
        return usage("--split writes several files: use -d DIR instead of -o", "");
    if (opt.hasFrom && opt.hasTo && opt.toMs < opt.fromMs)
        return usage("--to is before --from", "");
    if (!opt.dirGiven)
        opt.dir = ".";
    for (unsigned v : {305u, 304u, 303u}) {
        k01_obs_writer_t *w = opt.version ? nullptr : k01_obs_writer_create(1, v, 0, 0, nullptr);
        if (w)
            opt.version = v;
        k01_obs_writer_destroy(w);
    }
    if (opt.dirGiven) {
        struct stat st;
        if (::stat(opt.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "k01rinex: '%s' is not a directory\n", opt.dir.c_str());
            return 3;
        }
    }
    k01_library_init();
    const int rc = convertAll(opt);
    k01_library_exit();
    return rc;
}
