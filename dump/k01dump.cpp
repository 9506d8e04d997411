// k01dump: shows what the K01 library reads from a file, call by call.
//
// Built on the library's public interface only. Every call of
// k01_read_record becomes one JSON line; --struct adds the decoded
// structure of each delivered record; --summary prints only totals. The file
// is read record by record, so memory use does not grow with its size.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "dump/program_common.h"
#include "reader/k01.h"
#include "reader/k01_records.h"

namespace {

const char kUsage[] =
    "usage: k01dump [options] FILE\n"
    "\n"
    "Reads FILE record by record with the K01 library and prints one JSON object\n"
    "per read call: {\"pos\", \"type\", \"len\", \"status\", \"hdr\"}, with \"week\" for\n"
    "the week-carrying records and \"weekNum\", \"receiveTime\", \"numSvs\" for\n"
    "measurement epochs (type 27).\n"
    "\n"
    "options:\n"
    "  --kind dat|k00|k01|k02|k04  the file kind (default: from the file name)\n"
    "  --struct                    add \"struct\": the hex bytes of the decoded structure\n"
    "  --summary                   print only a final object with records per type,\n"
    "                              statuses per code, lowest and highest week, bytes read\n"
    "  --help                      this text\n"
    "\n"
    "exit status: 0 after the file was read to its end, 2 when it cannot be opened\n"
    "or its kind is unknown.\n";

struct Options {
    const char *path = nullptr;
    int kind = K01_FILE_UNKNOWN;
    bool kind_given = false;
    bool with_struct = false;
    bool summary = false;
};

std::uint16_t u16_at(const void *base, std::size_t off)
{
    std::uint16_t v;
    std::memcpy(&v, static_cast<const std::uint8_t *>(base) + off, sizeof v);
    return v;
}

// The decoded week of a delivered record, if its type and subtype carry one:
// the structure offset of the week field, and whether it reads as signed.
bool decoded_week(k01_reader_t *reader, unsigned type, unsigned subtype, int *week)
{
    std::size_t off;
    bool is_signed = false;
    switch (type) {
    case 5:
        if (subtype != 1)
            return false;
        off = 16;
        is_signed = true;
        break;
    case 12: off = 14; break;
    case 19:
        if (subtype != 5)
            return false;
        off = 0;
        break;
    case 21: off = 2; break;
    case 25:
        if (subtype != 0 && subtype != 2)
            return false;
        off = 4;
        break;
    case 26: off = 4; break;
    case 40: off = 0; break;
    default: return false;
    }
    std::size_t cap = 0;
    const void *rec = k01_reader_record(reader, type, &cap);
    if (!rec || cap < off + 2)
        return false;
    const std::uint16_t w = u16_at(rec, off);
    *week = is_signed ? int(std::int16_t(w)) : int(w);
    return true;
}

void print_double(std::FILE *out, double v)
{
    if (std::isfinite(v))
        std::fprintf(out, "%.17g", v);
    else
        std::fputs("null", out); // JSON has no NaN or infinity
}

void print_hex(std::FILE *out, const std::uint8_t *p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    char buf[512];
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        buf[k++] = digits[p[i] >> 4];
        buf[k++] = digits[p[i] & 15];
        if (k == sizeof buf) {
            std::fwrite(buf, 1, k, out);
            k = 0;
        }
    }
    std::fwrite(buf, 1, k, out);
}

struct Totals {
    std::map<unsigned, std::uint64_t> records; // delivered records per type
    std::map<unsigned, std::uint64_t> statuses; // read calls per status code
    bool any_week = false;
    int lowest_week = 0, highest_week = 0;

    void week(int w)
    {
        if (!any_week || w < lowest_week)
            lowest_week = w;
        if (!any_week || w > highest_week)
            highest_week = w;
        any_week = true;
    }
};

void print_counts(std::FILE *out, const char *name, const std::map<unsigned, std::uint64_t> &m)
{
    std::fprintf(out, "\"%s\": {", name);
    const char *sep = "";
    for (const auto &[key, count] : m) {
        std::fprintf(out, "%s\"%u\": %llu", sep, key, static_cast<unsigned long long>(count));
        sep = ", ";
    }
    std::fputc('}', out);
}

void print_summary(std::FILE *out, const Totals &t, long bytes)
{
    std::fputc('{', out);
    print_counts(out, "records", t.records);
    std::fputs(", ", out);
    print_counts(out, "statuses", t.statuses);
    if (t.any_week)
        std::fprintf(out, ", \"lowestWeek\": %d, \"highestWeek\": %d", t.lowest_week, t.highest_week);
    else
        std::fputs(", \"lowestWeek\": null, \"highestWeek\": null", out);
    std::fprintf(out, ", \"bytes\": %ld}\n", bytes);
}

int dump(const Options &opt, std::FILE *in, std::FILE *out)
{
    k01_reader_t *reader = k01_reader_create();
    if (!reader) {
        std::fputs("k01dump: out of memory\n", stderr);
        return 2;
    }
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::rewind(in);

    Totals totals;
    long pos = 0;
    int stalled = 0;            // identical failures in a row without reading input
    unsigned last_status = 0;
    for (;;) {
        std::uint16_t type_out = 0;
        k01_status status = 0;
        const std::uint16_t len = k01_read_record(reader, opt.kind, in, &type_out, &status);
        const long before = pos;
        pos = std::ftell(in);
        const std::uint8_t *h = k01_reader_header(reader);
        const unsigned type = opt.kind == K01_FILE_DAT ? h[3] : type_out;
        const bool delivered = len > 0 && status == 0;
        int week = 0;
        const bool has_week = delivered && decoded_week(reader, type, h[2], &week);
        const k01_meas_epoch_t *epoch = nullptr;
        if (delivered && type == 27)
            epoch = static_cast<const k01_meas_epoch_t *>(k01_reader_record(reader, 27, nullptr));

        ++totals.statuses[status];
        if (delivered)
            ++totals.records[type];
        if (has_week)
            totals.week(week);
        if (epoch)
            totals.week(epoch->weekNum);

        if (!opt.summary) {
            std::fprintf(out, "{\"pos\": %ld, \"type\": %u, \"len\": %u, \"status\": %u, \"hdr\": \"%02x%02x%02x%02x\"",
                         pos, type, unsigned(len), unsigned(status), h[0], h[1], h[2], h[3]);
            if (has_week)
                std::fprintf(out, ", \"week\": %d", week);
            if (epoch) {
                std::fprintf(out, ", \"weekNum\": %u, \"receiveTime\": ", unsigned(epoch->weekNum));
                print_double(out, epoch->receiveTime);
                std::fprintf(out, ", \"numSvs\": %u", unsigned(epoch->numSvs));
            }
            std::size_t cap = 0;
            const void *rec = delivered && opt.with_struct ? k01_reader_record(reader, type, &cap) : nullptr;
            if (rec) {
                std::fputs(", \"struct\": \"", out);
                print_hex(out, static_cast<const std::uint8_t *>(rec), cap);
                std::fputc('"', out);
            }
            std::fputs("}\n", out);
        }

        // The end: a DAT file read up to its size, the end of a K0x input,
        // or a K0x reader that cannot get past a block.
        if (status == K01_END_OF_INPUT)
            break;
        if (opt.kind == K01_FILE_DAT && (size >= 0 ? pos >= size : !delivered && std::feof(in)))
            break;
        stalled = (!delivered && pos == before) ? (status == last_status ? stalled + 1 : 1) : 0;
        last_status = status;
        if (stuck(status, stalled))
            break;
    }
    if (opt.summary)
        print_summary(out, totals, pos);
    k01_reader_destroy(reader);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(a, "--struct") == 0) {
            opt.with_struct = true;
        } else if (std::strcmp(a, "--summary") == 0) {
            opt.summary = true;
        } else if (std::strcmp(a, "--kind") == 0 || std::strncmp(a, "--kind=", 7) == 0) {
            const char *v = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : "");
            opt.kind = kind_from_text(v);
            opt.kind_given = true;
            if (opt.kind == K01_FILE_UNKNOWN) {
                std::fprintf(stderr, "k01dump: unknown kind '%s' (dat, k00, k01, k02 or k04)\n", v);
                return 2;
            }
        } else if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "k01dump: unknown option '%s'\n%s", a, kUsage);
            return 2;
        } else if (!opt.path) {
            opt.path = a;
        } else {
            std::fprintf(stderr, "k01dump: one file only\n%s", kUsage);
            return 2;
        }
    }
    if (!opt.path) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!opt.kind_given) {
        opt.kind = k01_file_type_from_name(opt.path);
        if (opt.kind == K01_FILE_UNKNOWN || opt.kind == K01_FILE_K03) {
            std::fprintf(stderr, "k01dump: cannot tell the kind of '%s'; use --kind\n", opt.path);
            return 2;
        }
    }
    std::FILE *in = std::fopen(opt.path, "rb");
    if (!in) {
        std::fprintf(stderr, "k01dump: cannot open '%s'\n", opt.path);
        return 2;
    }
    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    k01_library_init();
    const int rc = dump(opt, in, stdout);
    k01_library_exit();
    std::fclose(in);
    std::fflush(stdout);
    return rc;
}
