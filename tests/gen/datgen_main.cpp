// datgen: writes a synthetic DAT file.
//
//   datgen [--records N | --size BYTES] [--seed N] [--junk PERCENT] [--weeks PERCENT]
//          [--truncate] OUTPUT
//
// Records of every generated kind in random order, weeks on both sides of
// 1800; --weeks makes that percentage of them week-carrying records. --size
// stops at the first record that reaches the size; --junk puts 1 to 8 junk
// bytes before that percentage of records; --truncate ends the file with a
// record cut short.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/gen/dat_stream.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: datgen [--records N | --size BYTES] [--seed N] [--junk PERCENT] [--weeks PERCENT] "
                         "[--truncate] OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::uint64_t records = 0, size = 0, seed = 1;
    datgen::StreamOptions opt;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        auto value = [&]() -> std::uint64_t {
            if (i + 1 >= argc)
                std::exit(usage());
            return std::strtoull(argv[++i], nullptr, 0);
        };
        if (!std::strcmp(a, "--records")) records = value();
        else if (!std::strcmp(a, "--size")) size = value();
        else if (!std::strcmp(a, "--seed")) seed = value();
        else if (!std::strcmp(a, "--junk")) opt.junk_percent = unsigned(value());
        else if (!std::strcmp(a, "--weeks")) opt.week_percent = unsigned(value());
        else if (!std::strcmp(a, "--truncate")) opt.truncate = true;
        else if (a[0] == '-' || path) return usage();
        else path = a;
    }
    if (!path || (records == 0 && size == 0))
        return usage();
    std::FILE *f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return 1;
    }
    datgen::Rng rng(seed);
    datgen::Bytes chunk;
    std::uint64_t written = 0, count = 0;
    auto flush = [&] {
        if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::perror(path);
            std::exit(1);
        }
        written += chunk.size();
        chunk.clear();
    };
    while ((records == 0 || count < records) && (size == 0 || written + chunk.size() < size)) {
        datgen::append_stream_record(chunk, rng, opt);
        ++count;
        if (chunk.size() >= (1u << 20))
            flush();
    }
    if (opt.truncate)
        datgen::append_truncated_record(chunk, rng);
    flush();
    if (std::fclose(f) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}
