// Writes the same measurement epochs as compressed records (types 36 to 39)
// and as plain type-27 records: BASE.k04 and BASE_plain.k04 (block files of
// zlib blocks), BASE.k00 and BASE_plain.k00 (stream files). Reading the
// compressed file gives exactly what reading its plain twin gives (k01dump
// --struct shows it).
//
//   k0x_compressed_twins BASE [SEED [EPOCHS]]      random epochs (key epoch every 20)
//   k0x_compressed_twins BASE realistic [EPOCHS]   40 satellites, 3 signals, 1 Hz, key epoch every 60
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/gen/compressed_epochs_writer.h"

static bool write(const std::string &path, const datgen::Bytes &b)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: k0x_compressed_twins BASE [SEED|realistic [EPOCHS]]\n");
        return 2;
    }
    const std::string base = argv[1];
    const bool realistic = argc >= 3 && std::strcmp(argv[2], "realistic") == 0;
    const std::uint64_t seed = argc >= 3 && !realistic ? std::strtoull(argv[2], nullptr, 10) : 1;
    const unsigned epochs = argc == 4 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : realistic ? 600 : 40;
    const k0xgen::CompressedSeries s = realistic ? k0xgen::realistic_compressed_series(40, 3, epochs, 60)
                                                 : k0xgen::random_compressed_series(seed, epochs, 20);
    const bool ok = write(base + ".k04", k0xgen::compressed_k04(s)) && write(base + "_plain.k04", k0xgen::plain_k04(s)) &&
                    write(base + ".k00", k0xgen::compressed_k00(s)) && write(base + "_plain.k00", k0xgen::plain_k00(s));
    if (!ok) {
        std::fprintf(stderr, "k0x_compressed_twins: cannot write %s.*\n", base.c_str());
        return 1;
    }
    return 0;
}
