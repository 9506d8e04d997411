// weekdiff: shows which weeks a repair changed.
//
//   weekdiff INPUT.dat REPAIRED.dat
//
// Frames both files record by record (the repair keeps every record at its
// offset) and prints, for each record whose bytes differ, its offset, type,
// subtype and the week before and after (or that the record was only
// normalised by its re-serialization), then a one-line summary.
#include <cstdio>
#include <cstring>

#include "reader/k01_bytes.h"
#include "tool/repair.h"

namespace {

struct Side {
    std::FILE *f = nullptr;
    k01_reader_t *reader = nullptr;
    const std::uint8_t *raw = nullptr;
    std::size_t length = 0;

    bool next()
    {
        k01_status status = K01_OK;
        k01_read_record(reader, K01_FILE_DAT, f, nullptr, &status);
        raw = k01_reader_dat_record(reader, &length);
        return length > 0;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: weekdiff INPUT.dat REPAIRED.dat\n");
        return 2;
    }
    Side a, b;
    a.f = std::fopen(argv[1], "rb");
    b.f = std::fopen(argv[2], "rb");
    if (!a.f || !b.f) {
        std::fprintf(stderr, "weekdiff: cannot open %s\n", a.f ? argv[2] : argv[1]);
        return 2;
    }
    a.reader = k01_reader_create();
    b.reader = k01_reader_create();
    long records = 0, changed = 0;
    std::printf("%10s %5s %4s  %s\n", "offset", "type", "sub", "week");
    while (a.next() && b.next()) {
        ++records;
        const long offset = long(ftello(a.f)) - long(a.length);
        if (a.length == b.length && std::memcmp(a.raw, b.raw, a.length) == 0)
            continue;
        ++changed;
        std::printf("%10ld %5u %4u  ", offset, a.raw[3], a.length >= 4 ? a.raw[2] : 0);
        const k01_week_rule *rule = a.length >= 4 ? k01_week_rule_of(a.raw[3]) : nullptr;
        if (rule && k01_week_rule_applies(*rule, a.raw[2]) && rule->offset + 2u <= a.length && a.length == b.length) {
            const auto before = k01_le<std::uint16_t>(k01_bytes(a.raw, a.length), rule->offset);
            const auto after = k01_le<std::uint16_t>(k01_bytes(b.raw, b.length), rule->offset);
            std::printf("%u -> %u", before, after);
        } else {
            std::printf("normalised, week not repaired");
        }
        std::printf("\n");
    }
    std::printf("%ld records, %ld changed\n", records, changed);
    k01_reader_destroy(a.reader);
    k01_reader_destroy(b.reader);
    std::fclose(a.f);
    std::fclose(b.f);
    return 0;
}
