// k01rinex: turns any file the K01 library reads into a RINEX observation
// file (or its Compact RINEX form).
//
// Built on the library's public interface only. Every measurement epoch the
// reader delivers (record type 27, whether it was stored plain, compressed
// or as a Record 35 sub-record) goes through the library's one epoch writer,
// so the text does not depend on how the epochs were stored. Compressed
// epochs reach it as the reader rebuilds them (the reader always rebuilds
// the type-27 record); the compressed decoders' own text modes are internal
// and give the same text: they read the rebuilt record with the same type-27
// reading and write it with the same writer (tested byte for byte). The program
// writes the opening header lines that the library leaves to its caller; the
// library writes the observation types, the rest of the header and the
// epochs. APPROX POSITION XYZ comes from the first position record (type 29)
// when the file has one before the first 4 MB of text; until then the text
// waits in memory.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "dump/program_common.h"
#include "k01/k01.h"
#include "k01/k01_records.h"

namespace {

const char kUsage[] =
    "usage: k01rinex [--kind KIND] [--rinex 2.11|2.12|3.00|3.01|3.02|3.03] [--compact]\n"
    "                [--interval SECONDS] [-o OUTPUT] FILE\n"
    "\n"
    "Writes the measurement epochs of FILE as a RINEX observation file.\n"
    "\n"
    "options:\n"
    "  --kind dat|k00|k01|k02|k04  the file kind (default: from the file name)\n"
    "  --rinex VERSION             RINEX version (default 3.03)\n"
    "  --compact                   write Compact RINEX (1.0 for version 2, 3.0 for 3)\n"
    "  --interval SECONDS          write an INTERVAL header line with this value\n"
    "  -o OUTPUT                   write to OUTPUT (default: standard output)\n"
    "  --help                      this text\n"
    "\n"
    "exit status: 0 written, 1 usage, 2 input unreadable, 3 output unwritable.\n";

constexpr std::size_t kBufferSize = 4u << 20; // text held before the header is known

struct Options {
    const char *path = nullptr;
    const char *output = nullptr;
    int kind = K01_FILE_UNKNOWN;
    unsigned version = 303;
    bool compact = false;
    std::uint32_t intervalMs = 0;
};

unsigned version_from_text(const char *s)
{
    static const char *const names[] = {"2.11", "2.12", "3.00", "3.01", "3.02", "3.03"};
    static const unsigned codes[] = {211, 212, 300, 301, 302, 303};
    for (unsigned i = 0; i < 6; ++i)
        if (std::strcmp(s, names[i]) == 0)
            return codes[i];
    return 0;
}

// Earth-centred coordinates of a geodetic position on the WGS 84 ellipsoid.
// Latitude and longitude are radians; values beyond radian range are taken
// as degrees.
void ecef(double lat, double lon, double h, double xyz[3])
{
    if (std::fabs(lat) > 1.6 || std::fabs(lon) > 6.3) {
        lat *= M_PI / 180.0;
        lon *= M_PI / 180.0;
    }
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2 - f);
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + h) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + h) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1 - e2) + h) * std::sin(lat);
}

struct Writer {
    const Options &opt;
    std::FILE *out;
    char *buf;
    std::size_t len = 0;
    bool opened = false;   // opening header lines written
    bool havePos = false;
    double xyz[3] = {0, 0, 0};
    bool failed = false;

    void flush()
    {
        if (len && std::fwrite(buf, 1, len, out) != len)
            failed = true;
        len = 0;
    }

    void line(const char *text)
    {
        if (std::fputs(text, out) < 0)
            failed = true;
    }

    // The opening header lines, then the text held so far.
    void open()
    {
        if (opened)
            return;
        opened = true;
        char l[128];
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        const bool v2 = opt.version < 300;
        if (opt.compact) {
            std::snprintf(l, sizeof l, "%-20s%-40sCRINEX VERS   / TYPE\n", v2 ? "1.0" : "3.0",
                          "COMPACT RINEX FORMAT");
            line(l);
            std::strftime(date, sizeof date, "%d-%b-%y %H:%M", &utc);
            std::snprintf(l, sizeof l, "%-40s%-20sCRINEX PROG / DATE\n", "k01rinex 8.77", date);
            line(l);
        }
        std::snprintf(l, sizeof l, "%9.2f           %-20s%-20sRINEX VERSION / TYPE\n", opt.version / 100.0,
                      "OBSERVATION DATA", v2 ? "M (MIXED)" : "M");
        line(l);
        std::strftime(date, sizeof date, "%Y%m%d %H%M%S UTC", &utc);
        std::snprintf(l, sizeof l, "%-20s%-20s%-20sPGM / RUN BY / DATE\n", "k01rinex 8.77", "", date);
        line(l);
        std::string marker = opt.path;
        const std::size_t slash = marker.find_last_of('/');
        if (slash != std::string::npos)
            marker.erase(0, slash + 1);
        const std::size_t dot = marker.find_last_of('.');
        if (dot != std::string::npos && dot > 0)
            marker.erase(dot);
        for (char &c : marker)
            if (c < ' ' || c > '~')
                c = '_';
        std::snprintf(l, sizeof l, "%-60.60sMARKER NAME\n", marker.c_str());
        line(l);
        std::snprintf(l, sizeof l, "%-60sOBSERVER / AGENCY\n", "");
        line(l);
        std::snprintf(l, sizeof l, "%-60sREC # / TYPE / VERS\n", "");
        line(l);
        std::snprintf(l, sizeof l, "%-60sANT # / TYPE\n", "");
        line(l);
        if (havePos) {
            std::snprintf(l, sizeof l, "%14.4f%14.4f%14.4f                  APPROX POSITION XYZ\n", xyz[0], xyz[1],
                          xyz[2]);
            line(l);
        }
        std::snprintf(l, sizeof l, "%14.4f%14.4f%14.4f                  ANTENNA: DELTA H/E/N\n", 0.0, 0.0, 0.0);
        line(l);
    }

    void position(const rec29_t *p)
    {
        if (havePos || opened || !std::isfinite(p->latPos) || !std::isfinite(p->lonPos) ||
            !std::isfinite(p->hgtPos) || (p->latPos == 0 && p->lonPos == 0 && p->hgtPos == 0))
            return;
        ecef(p->latPos, p->lonPos, p->hgtPos, xyz);
        havePos = true;
        open();
        flush();
    }

    // Writes one epoch; false when it cannot be written at all.
    bool epoch(k01_obs_writer_t *w, const k01_meas_epoch_t *e)
    {
        int r = k01_obs_write_epoch(w, e, buf, kBufferSize, &len);
        if (r == 10) {
            open();
            flush();
            r = k01_obs_write_epoch(w, e, buf, kBufferSize, &len);
        }
        if (r != 0) {
            std::fprintf(stderr, "k01rinex: an epoch could not be written (status %d)\n", r);
            return false;
        }
        if (opened && len > kBufferSize / 2)
            flush();
        return true;
    }
};

int convert(const Options &opt, std::FILE *in, std::FILE *out)
{
    int r = 0;
    k01_obs_writer_t *w = k01_obs_writer_create(opt.compact ? 3 : 1, opt.version, opt.intervalMs, 0, &r);
    k01_reader_t *reader = k01_reader_create();
    char *buf = static_cast<char *>(std::malloc(kBufferSize));
    if (!w || !reader || !buf) {
        std::fputs("k01rinex: out of memory\n", stderr);
        k01_obs_writer_destroy(w);
        k01_reader_destroy(reader);
        std::free(buf);
        return 2;
    }
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::rewind(in);
    const bool progress = isatty(2) && size > (64L << 20);
    long nextProgress = 0;

    Writer wr{opt, out, buf};
    long pos = 0;
    int stalled = 0;
    unsigned lastStatus = 0;
    int rc = 0;
    for (;;) {
        std::uint16_t typeOut = 0;
        k01_status status = 0;
        const std::uint16_t n = k01_read_record(reader, opt.kind, in, &typeOut, &status);
        const long before = pos;
        pos = std::ftell(in);
        const unsigned type = opt.kind == K01_FILE_DAT ? k01_reader_header(reader)[3] : typeOut;
        const bool delivered = n > 0 && status == 0;
        if (delivered && type == 27) {
            const auto *e = static_cast<const k01_meas_epoch_t *>(k01_reader_record(reader, 27, nullptr));
            if (!wr.epoch(w, e)) {
                rc = 3;
                break;
            }
        } else if (delivered && type == 29) {
            wr.position(static_cast<const rec29_t *>(k01_reader_record(reader, 29, nullptr)));
        }
        if (wr.failed)
            break;
        if (progress && pos >= nextProgress) {
            std::fprintf(stderr, "\rk01rinex: %3ld%%", size > 0 ? pos * 100 / size : 100);
            nextProgress = pos + size / 100;
        }
        if (status == K01_END_OF_INPUT)
            break;
        if (opt.kind == K01_FILE_DAT && (size >= 0 ? pos >= size : !delivered && std::feof(in)))
            break;
        stalled = (!delivered && pos == before) ? (status == lastStatus ? stalled + 1 : 1) : 0;
        lastStatus = status;
        if (stuck(status, stalled))
            break;
    }
    if (progress)
        std::fputs("\n", stderr);
    if (std::ferror(in)) {
        std::fprintf(stderr, "k01rinex: cannot read '%s'\n", opt.path);
        rc = 2;
    }
    wr.open();
    wr.flush();
    if (std::fflush(out) != 0 || wr.failed) {
        std::fputs("k01rinex: cannot write the output\n", stderr);
        rc = 3;
    }
    k01_obs_writer_destroy(w);
    k01_reader_destroy(reader);
    std::free(buf);
    return rc;
}

int usage(const char *why, const char *what)
{
    std::fprintf(stderr, "k01rinex: %s%s\n%s", why, what, kUsage);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    bool kindGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(a, "--compact") == 0) {
            opt.compact = true;
        } else if (std::strcmp(a, "--kind") == 0 && hasValue) {
            opt.kind = kind_from_text(argv[++i]);
            kindGiven = true;
            if (opt.kind == K01_FILE_UNKNOWN)
                return usage("unknown kind ", argv[i]);
        } else if (std::strcmp(a, "--rinex") == 0 && hasValue) {
            opt.version = version_from_text(argv[++i]);
            if (opt.version == 0)
                return usage("unknown RINEX version ", argv[i]);
        } else if (std::strcmp(a, "--interval") == 0 && hasValue) {
            char *end = nullptr;
            const double s = std::strtod(argv[++i], &end);
            if (!end || *end || !(s >= 0) || s > 86400.0)
                return usage("bad interval ", argv[i]);
            opt.intervalMs = std::uint32_t(std::llround(s * 1000.0));
        } else if (std::strcmp(a, "-o") == 0 && hasValue) {
            opt.output = argv[++i];
        } else if (a[0] == '-' && a[1] != '\0') {
            return usage("bad option ", a);
        } else if (!opt.path) {
            opt.path = a;
        } else {
            return usage("one file only", "");
        }
    }
    if (!opt.path)
        return usage("no input file", "");
    if (!kindGiven) {
        opt.kind = k01_file_type_from_name(opt.path);
        if (opt.kind == K01_FILE_UNKNOWN || opt.kind == K01_FILE_K03)
            return usage("cannot tell the kind of the input; use --kind: ", opt.path);
    }
    std::FILE *in = std::fopen(opt.path, "rb");
    if (!in) {
        std::fprintf(stderr, "k01rinex: cannot open '%s'\n", opt.path);
        return 2;
    }
    std::FILE *out = opt.output ? std::fopen(opt.output, "wb") : stdout;
    if (!out) {
        std::fprintf(stderr, "k01rinex: cannot create '%s'\n", opt.output);
        std::fclose(in);
        return 3;
    }
    k01_library_init();
    const int rc = convert(opt, in, out);
    k01_library_exit();
    std::fclose(in);
    if (out != stdout && std::fclose(out) != 0 && rc == 0)
        return 3;
    return rc;
}
