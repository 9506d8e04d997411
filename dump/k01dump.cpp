// k01dump: shows what the K01 library reads from a file, call by call.
//
// Built on the library's public interface only. Every call of
// k01_read_record becomes one JSON line; --struct adds the decoded
// structure of each delivered record; --summary prints only totals. The file
// is read record by record, so memory use does not grow with its size.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dump/dat_blocks.h"
#include "dump/program_common.h"
#include "k01/k01.h"
#include "k01/k01_records.h"
#include "rec35/subrecord_desc.h"
#include "reader/k01_bytes.h"

namespace {

const char kUsage[] =
    "usage: k01dump [options] FILE\n"
    "\n"
    "Reads FILE record by record with the K01 library and prints one JSON object\n"
    "per read call: {\"pos\", \"type\", \"len\", \"status\", \"hdr\"}, with \"week\" for\n"
    "the week-carrying records and \"weekNum\", \"receiveTime\", \"numSvs\" for\n"
    "measurement epochs (type 27), \"subtype\" and \"subsubtype\" for Record 35.\n"
    "\n"
    "options:\n"
    "  --kind dat|k00|k01|k02|k04  the file kind (default: from the file name)\n"
    "  --struct                    add \"struct\": the hex bytes of the decoded structure;\n"
    "                              for type 35 instead \"sub\": the sub-record's plain\n"
    "                              structure as an object of its schema fields\n"
    "  --option NAME=VALUE         set an expansion option (repeatable): dopplerControl,\n"
    "                              sys5ToSys7, sys7ToSys10, keepAllSatellites,\n"
    "                              convertRec35Sub2, convertRec35Sub9, convertRec35Sub19,\n"
    "                              rec35MeasFlagsDetail\n"
    "  --summary                   print only a final object with records per type,\n"
    "                              statuses per code, lowest and highest week, bytes read\n"
    "  --align-a SECONDS           deliver only the type-11 and type-29 records within\n"
    "                              5 ms of a multiple of SECONDS (K0x files)\n"
    "  --align-b SECONDS           the same for the type-17 and type-27 epochs; the\n"
    "                              others are read with length 0, and type-27 lines add\n"
    "                              \"slips\": the signals flagged with a slip (measFlags\n"
    "                              bit 3), dropped epochs' slips included\n"
    "  --help                      this text\n"
    "\n"
    "A DAT file is read in blocks by a second thread; with --summary, a K0x block\n"
    "file's next block is read while this one's records are decoded and a second\n"
    "thread decompresses it. With K01DUMP_SYNC set in the environment, the reading\n"
    "thread does all of it itself.\n"
    "\n"
    "exit status: 0 after the file was read to its end, 2 when it cannot be opened\n"
    "or its kind is unknown.\n";

// The expansion options by name.
struct OptionSetting {
    std::uint8_t k01_expand_t::*member;
    std::uint8_t value;
};

struct Options {
    std::vector<OptionSetting> settings;
    const char *path = nullptr;
    int kind = K01_FILE_UNKNOWN;
    bool kind_given = false;
    bool with_struct = false;
    bool summary = false;
    float align_a = 0, align_b = 0; // epoch alignment intervals, seconds (0: off)
};

// Signals of an epoch whose measFlags carry bit 3 (a slip, or not to be
// differenced).
unsigned slip_flags(const k01_meas_epoch_t *e)
{
    unsigned n = 0;
    for (unsigned k = 0; k < e->numSvs && k < K01_MEAS_MAX_SVS; ++k)
        for (unsigned j = 0; j < e->sv[k].numMeas && j < K01_MEAS_MAX_SIGNALS; ++j)
            n += (e->sv[k].meas[j].measFlags & K01_MEAS_NO_PHASE_DIFF) ? 1 : 0;
    return n;
}

// Where the types with a week keep it: the structure offset of the week
// field, whether it reads as signed, and the subtypes that carry it (a bit
// per subtype below 64; all bits: every subtype, the third header byte not
// being a subtype for some types). A table rather than a switch: the types
// of consecutive records follow no pattern a branch predictor could learn.
struct WeekField {
    std::uint64_t subtypes = 0; // none: the type has no week
    std::uint8_t off = 0;
    bool is_signed = false;
};
constexpr std::uint64_t kAnySubtype = ~std::uint64_t(0);
constexpr std::array<WeekField, 256> make_week_fields()
{
    std::array<WeekField, 256> w{};
    w[5] = {std::uint64_t(1) << 1, 16, true};
    w[12] = {kAnySubtype, 14, false};
    w[19] = {std::uint64_t(1) << 5, 0, false};
    w[21] = {kAnySubtype, 2, false};
    w[25] = {(std::uint64_t(1) << 0) | (std::uint64_t(1) << 2), 4, false};
    w[26] = {kAnySubtype, 4, false};
    w[40] = {kAnySubtype, 0, false};
    return w;
}
constexpr std::array<WeekField, 256> kWeekFields = make_week_fields();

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

// Counts by key: a flat table for the small keys every record has (a lookup
// per record in a tree would cost more than reading the record), a tree for
// the rare larger ones (K0x types without a decoder).
template <std::size_t N>
struct Counts {
    std::uint64_t n[N] = {};
    std::map<unsigned, std::uint64_t> large;
    void add(unsigned key)
    {
        if (key < N) [[likely]]
            ++n[key];
        else
            ++large[key];
    }
};
void print_float(std::FILE *out, float v)
{
    if (std::isfinite(v))
        std::fprintf(out, "%.9g", double(v));
    else
        std::fputs("null", out);
}

// One member of a Record 35 plain structure, laid out as its descriptor
// says: every subtype prints through this one walk.
void print_plain(std::FILE *out, const rec35_type &t, const std::uint8_t *p)
{
    switch (t.avro) {
    case REC35_LONG:
        if (t.scale)
            print_double(out, k01_fetch<double>(p, 0));
        else
            std::fprintf(out, "%d", int(k01_fetch<std::int32_t>(p, 0)));
        return;
    case REC35_DOUBLE: print_double(out, k01_fetch<double>(p, 0)); return;
    case REC35_FLOAT: print_float(out, k01_fetch<float>(p, 0)); return;
    case REC35_BYTES: {
        const auto a = k01_fetch<rec35_array_t>(p, 0);
        std::fputc('"', out);
        if (a.count > 0)
            print_hex(out, static_cast<const std::uint8_t *>(a.d), std::size_t(a.count));
        std::fputc('"', out);
        return;
    }
    case REC35_ARRAY: {
        const auto a = k01_fetch<rec35_array_t>(p, 0);
        const std::size_t size = rec35_plain_size(*t.items);
        std::fputc('[', out);
        for (std::int64_t i = 0; i < a.count; ++i) {
            if (i)
                std::fputs(", ", out);
            print_plain(out, *t.items, static_cast<const std::uint8_t *>(a.d) + std::size_t(i) * size);
        }
        std::fputc(']', out);
        return;
    }
    case REC35_RECORD:
        std::fputc('{', out);
        for (std::size_t i = 0; i < t.field_count; ++i) {
            std::fprintf(out, "%s\"%s\": ", i ? ", " : "", t.fields[i].name);
            print_plain(out, t.fields[i].type, p);
            p += rec35_plain_size(t.fields[i].type);
        }
        std::fputc('}', out);
        return;
    }
}

// "sub": the plain structure of a delivered sub-record of a decoded subtype.
void print_sub(std::FILE *out, k01_reader_t *reader, std::uint64_t subtype)
{
    const rec35_subtype_desc *desc = rec35_desc_for(subtype);
    const auto *plain = static_cast<const std::uint8_t *>(k01_reader_rec35_sub(reader, subtype));
    const rec35_type *shape = desc ? rec35_plain_shape(*desc) : nullptr;
    if (!plain || !shape)
        return;
    std::fprintf(out, ", \"sub\": {\"version\": %lld", static_cast<long long>(k01_fetch<std::int64_t>(plain, 0)));
    plain += REC35_VERSION_SIZE;
    for (std::size_t i = 0; i < shape->field_count; ++i) {
        std::fprintf(out, ", \"%s\": ", shape->fields[i].name);
        print_plain(out, shape->fields[i].type, plain);
        plain += rec35_plain_size(shape->fields[i].type);
    }
    std::fputc('}', out);
}

// The range of the weeks seen (none while lowest > highest).
struct WeekRange {
    int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();

    bool any() const { return lowest <= highest; }
    // Takes week `w` into the range when `has` is set. Whether a record has
    // a week follows its type, which no predictor learns; a week outside the
    // range is rare once a few records are in. So a record without a week
    // tests the range's own end (never outside it, once there is a range)
    // and the branch is on the range alone.
    void take_if(bool has, int w)
    {
        const int pick = -int(has); // all bits set: w; a select, not a branch
        const int tested = (w & pick) | (lowest & ~pick);
        if ((tested < lowest) | (tested > highest)) [[unlikely]] {
            if (has) {
                lowest = std::min(lowest, w);
                highest = std::max(highest, w);
            }
        }
    }
};

struct Totals {
    Counts<256> records;  // delivered records per type
    Counts<256> statuses; // read calls per status code
    WeekRange weeks;
};

// Where the totals find the week of a delivered record: the types of
// kWeekFields by their field, a measurement epoch (type 27) by its weekNum.
// The structures stay where they are for the reader's life, so they are
// looked up once; a type without a week reads a zero it does not count.
// The test of each record then has no branch on its type.
class WeekSources {
public:
    explicit WeekSources(k01_reader_t *reader)
    {
        for (unsigned type = 0; type < kWeekFields.size(); ++type) {
            Source &s = sources_[type];
            WeekField f = kWeekFields[type];
            if (type == 27)
                f = {kAnySubtype, std::uint8_t(offsetof(k01_meas_epoch_t, weekNum)), false};
            std::size_t cap = 0;
            const void *rec = f.subtypes ? k01_reader_record(reader, type, &cap) : nullptr;
            if (!rec || cap < f.off + 2u)
                continue;
            s.week = static_cast<const std::uint8_t *>(rec) + f.off;
            for (unsigned sub = 0; sub < 256; ++sub)
                if (sub < 64 ? (f.subtypes >> sub) & 1 : f.subtypes == kAnySubtype)
                    s.subtypes[sub / 64] |= std::uint64_t(1) << (sub % 64);
            s.as_signed = f.is_signed ? -1 : 0;
        }
    }

    // The decoded week of the last record of `type` whose third header byte
    // is `subtype`, and whether such a record carries one (without a branch
    // on either).
    bool week_of(unsigned type, std::uint8_t subtype, int *week) const
    {
        const Source &s = sources_[type % kWeekFields.size()];
        const std::uint16_t w = k01_fetch<std::uint16_t>(s.week, 0);
        *week = (int(std::int16_t(w)) & s.as_signed) | (int(w) & ~s.as_signed);
        return (type < kWeekFields.size()) & ((s.subtypes[subtype / 64] >> (subtype % 64)) & 1);
    }

    void add(WeekRange &r, bool delivered, unsigned type, std::uint8_t subtype) const
    {
        int week;
        const bool carried = week_of(type, subtype, &week);
        r.take_if(delivered & carried, week);
    }

private:
    struct Source {
        const std::uint8_t *week = kZero;
        std::uint64_t subtypes[4] = {}; // a bit per subtype that carries the week
        int as_signed = 0;              // all bits set: the field is signed
    };
    static constexpr std::uint8_t kZero[2] = {};
    std::array<Source, 256> sources_{};
};

template <std::size_t N>
void print_counts(std::FILE *out, const char *name, const Counts<N> &m)
{
    std::fprintf(out, "\"%s\": {", name);
    const char *sep = "";
    for (std::size_t key = 0; key < N; ++key) {
        if (!m.n[key])
            continue;
        std::fprintf(out, "%s\"%zu\": %llu", sep, key, static_cast<unsigned long long>(m.n[key]));
        sep = ", ";
    }
    for (const auto &[key, n] : m.large) {
        std::fprintf(out, "%s\"%u\": %llu", sep, key, static_cast<unsigned long long>(n));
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
    if (t.weeks.any())
        std::fprintf(out, ", \"lowestWeek\": %d, \"highestWeek\": %d", t.weeks.lowest, t.weeks.highest);
    else
        std::fputs(", \"lowestWeek\": null, \"highestWeek\": null", out);
    std::fprintf(out, ", \"bytes\": %ld}\n", bytes);
}

// The read loop. One instance per way of reading (DAT blocks or the
// reader's stream read) and per output (totals or a line per call): the
// summary over DAT blocks, the one run over the largest files, then tests
// no option per record. Returns the input position reached.
template <bool Blocks, bool Summary>
long read_all(const Options &opt, k01_reader_t *reader, DatBlocks *blocks, std::FILE *in, long size,
              std::FILE *out, Totals &totals)
{
    const bool dat = Blocks || opt.kind == K01_FILE_DAT;
    const std::uint8_t *h = k01_reader_header(reader); // the same for every read
    const WeekSources weeks(reader);
    WeekRange range; // kept here, not in `totals`: in registers through the loop
    long pos = 0;
    int stalled = 0;            // identical failures in a row without reading input
    unsigned last_status = 0;
    for (;;) {
        std::uint16_t type_out = 0;
        k01_status status = 0;
        std::size_t consumed = 0;
        std::uint16_t len;
        const long before = pos;
        // A DAT read reports what it took from the stream; asking the stream
        // would cost a system call per record.
        if constexpr (Blocks) {
            len = blocks->read(reader, &status, &consumed);
            pos += long(consumed);
        } else {
            len = k01_read_record(reader, opt.kind, in, &type_out, &status);
            pos = dat ? pos + long(k01_reader_dat_consumed(reader)) : k01_reader_position(reader, in);
        }
        const unsigned type = dat ? h[3] : type_out;
        const bool delivered = len > 0 && status == 0;
        totals.statuses.add(status);
        if (delivered)
            totals.records.add(type);
        weeks.add(range, delivered, type, h[2]);

        if constexpr (!Summary) {
            // A measurement epoch shows its weekNum below, not as "week".
            int week = 0;
            const bool has_week = delivered && type != 27 && weeks.week_of(type, h[2], &week);
            const k01_meas_epoch_t *epoch = nullptr;
            if (delivered && type == 27)
                epoch = static_cast<const k01_meas_epoch_t *>(k01_reader_record(reader, 27, nullptr));
            std::fprintf(out, "{\"pos\": %ld, \"type\": %u, \"len\": %u, \"status\": %u, \"hdr\": \"%02x%02x%02x%02x\"",
                         pos, type, unsigned(len), unsigned(status), h[0], h[1], h[2], h[3]);
            if (has_week)
                std::fprintf(out, ", \"week\": %d", week);
            if (epoch) {
                std::fprintf(out, ", \"weekNum\": %u, \"receiveTime\": ", unsigned(epoch->weekNum));
                print_double(out, epoch->receiveTime);
                std::fprintf(out, ", \"numSvs\": %u", unsigned(epoch->numSvs));
                if (opt.align_b > 0)
                    std::fprintf(out, ", \"slips\": %u", slip_flags(epoch));
            }
            const rec35_content_t *r35 = nullptr;
            if (delivered && type == 35 && opt.kind != K01_FILE_DAT) {
                r35 = static_cast<const rec35_content_t *>(k01_reader_record(reader, 35, nullptr));
                std::fprintf(out, ", \"subtype\": %lld, \"subsubtype\": %lld",
                             static_cast<long long>(r35->subtype), static_cast<long long>(r35->subsubtype));
                if (opt.with_struct)
                    print_sub(out, reader, std::uint64_t(r35->subtype));
            }
            std::size_t cap = 0;
            const void *rec = delivered && opt.with_struct && !r35 ? k01_reader_record(reader, type, &cap) : nullptr;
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
        if (dat && (size >= 0 ? pos >= size : !delivered && std::feof(in)))
            break;
        if (delivered || pos != before) [[likely]]
            stalled = 0;
        else
            stalled = status == last_status ? stalled + 1 : 1;
        last_status = status;
        if (stalled && stuck(status, stalled))
            break;
    }
    totals.weeks = range;
    return pos;
}

int dump(const Options &opt, std::FILE *in, std::FILE *out)
{
    k01_reader_t *reader = k01_reader_create();
    if (!reader) {
        std::fputs("k01dump: out of memory\n", stderr);
        return 2;
    }
    k01_reader_set_alignment(reader, opt.align_a, opt.align_b);
    for (const OptionSetting &o : opt.settings)
        k01_reader_options(reader)->*(o.member) = o.value;
    // A summary shows no positions, so the reader may run a block ahead of
    // the records it delivers (a reader that cannot start the thread reads
    // as by default).
    if (opt.summary && opt.kind != K01_FILE_DAT && !std::getenv("K01DUMP_SYNC"))
        k01_reader_set_read_ahead(reader, 1);
    // A DAT record's status comes from its framing alone, so the totals need
    // the decoded structures only of the types whose week they take: the
    // others (most of a file's bytes) are framed and counted, not decoded.
    if (opt.summary && opt.kind == K01_FILE_DAT) {
        std::uint8_t types[256];
        std::size_t n = 0;
        for (unsigned type = 0; type < kWeekFields.size(); ++type)
            if (kWeekFields[type].subtypes || type == 27)
                types[n++] = std::uint8_t(type);
        k01_reader_decode_only(reader, types, n);
    }
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::rewind(in);

    Totals totals;
    // A DAT file of known size is read in blocks; a stream of unknown size
    // (a pipe) through the reader.
    std::unique_ptr<DatBlocks> blocks = opt.kind == K01_FILE_DAT && size >= 0 ? std::make_unique<DatBlocks>(in) : nullptr;
    if (blocks && !blocks->start())
        blocks.reset();
    DatBlocks *b = blocks.get();
    const long pos = b ? (opt.summary ? read_all<true, true>(opt, reader, b, in, size, out, totals)
                                      : read_all<true, false>(opt, reader, b, in, size, out, totals))
                       : (opt.summary ? read_all<false, true>(opt, reader, b, in, size, out, totals)
                                      : read_all<false, false>(opt, reader, b, in, size, out, totals));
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
        } else if (std::strcmp(a, "--option") == 0 || std::strncmp(a, "--option=", 9) == 0) {
            const char *v = a[8] == '=' ? a + 9 : (i + 1 < argc ? argv[++i] : "");
            const char *eq = std::strchr(v, '=');
            const NamedOption *found = nullptr;
            for (const NamedOption &o : kExpandOptions)
                if (eq && std::strlen(o.name) == std::size_t(eq - v) && std::strncmp(v, o.name, std::size_t(eq - v)) == 0)
                    found = &o;
            char *end = nullptr;
            const long value = eq ? std::strtol(eq + 1, &end, 10) : -1;
            if (!found || !end || end == eq + 1 || *end != '\0' || value < 0 || value > 255) {
                std::fprintf(stderr, "k01dump: bad option '%s' (NAME=VALUE, VALUE 0 to 255)\n%s", v, kUsage);
                return 2;
            }
            opt.settings.push_back({found->member, std::uint8_t(value)});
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
        } else if (std::strcmp(a, "--align-a") == 0 || std::strcmp(a, "--align-b") == 0) {
            const char *v = i + 1 < argc ? argv[++i] : "";
            char *end = nullptr;
            const float seconds = std::strtof(v, &end);
            if (!*v || *end || !(seconds >= 0)) {
                std::fprintf(stderr, "k01dump: %s needs a number of seconds, not '%s'\n", a, v);
                return 2;
            }
            (a[8] == 'a' ? opt.align_a : opt.align_b) = seconds;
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
    // The reader takes a few bytes at a time; a large buffer turns them into
    // few large reads.
    static char inbuf[1 << 20];
    std::setvbuf(in, inbuf, _IOFBF, sizeof inbuf);
    k01_library_init();
    const int rc = dump(opt, in, stdout);
    k01_library_exit();
    std::fclose(in);
    std::fflush(stdout);
    return rc;
}
