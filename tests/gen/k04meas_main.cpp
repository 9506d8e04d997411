// k04meas: writes a K04 block file of zlib blocks holding one-second K01
// measurement epochs (type 27), for reading benchmarks; with --compressed
// the same epochs as compressed records (types 36 to 39, a key epoch every
// 60 epochs). MEGABYTES counts the epochs' plain record bytes either way, so
// both forms hold the same epochs.
//
//   k04meas [--compressed] OUT.k04 [MEGABYTES of record bytes, default 256] [SATELLITES, default 40] [SIGNALS, default 3]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/gen/compressed_epochs_writer.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/k0x_writer.h"

int main(int argc, char **argv)
{
    const bool compressed = argc > 1 && std::strcmp(argv[1], "--compressed") == 0;
    if (compressed) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: k04meas [--compressed] OUT.k04 [MEGABYTES] [SATELLITES] [SIGNALS]\n");
        return 2;
    }
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 256.0;
    const unsigned nsv = argc > 3 ? unsigned(std::atoi(argv[3])) : 40;
    const unsigned nsig = argc > 4 ? unsigned(std::atoi(argv[4])) : 3;
    const std::size_t target = std::size_t(megabytes * 1024 * 1024);
    // Stay well below the 530,134-byte decoded block.
    const std::size_t block_budget = 480 * 1024;

    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 2;
    }
    const k0xgen::Bytes header = k0xgen::header_block(8, 77);
    std::fwrite(header.data(), 1, header.size(), out);

    std::size_t written = 0;
    std::uint32_t time_ms = 1000;
    std::vector<k0xgen::Record> records;
    std::size_t in_block = 0;
    auto flush = [&] {
        if (records.empty())
            return;
        const k0xgen::Bytes b = k0xgen::records_block(k0xgen::ZLIB, records);
        std::fwrite(b.data(), 1, b.size(), out);
        records.clear();
        in_block = 0;
    };
    k0xgen::CompressedEncoder encoder(60);
    while (written < target) {
        const k0xgen::MeasEpoch e = k0xgen::realistic_epoch(nsv, nsig, time_ms);
        const k0xgen::Bytes full = k0xgen::rec27(e);
        time_ms += 1000;
        // Compact form: the full record less its lead byte, checksum and end byte.
        k0xgen::Record r = compressed ? k0xgen::as_record(encoder.encode(e))
                                      : k0xgen::Record{27, k0xgen::Bytes(full.begin() + 4, full.end() - 3)};
        const std::size_t compact = r.body.size() + 3;
        if (in_block + compact > block_budget)
            flush();
        records.push_back(std::move(r));
        in_block += compact;
        written += full.size() - 4;
    }
    flush();
    return std::fclose(out) == 0 ? 0 : 1;
}
