// Writes the same records as a DAT file and as K0x files: BASE.dat, BASE.k00
// (a stream file) and BASE.k04 (a block file with one zlib block), one record
// of every type the K0x fixed-layout decoders deliver. Reading any of them
// gives the same records (k01dump --struct shows it).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/gen/k0x_records.h"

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
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: k0x_twins BASE [SEED]\n");
        return 2;
    }
    const std::string base = argv[1];
    const std::uint64_t seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const k0xgen::TwinFiles files = k0xgen::twin_files(seed);
    const bool ok = write(base + ".dat", files.dat) &&
                    write(base + ".k00", k0xgen::stream_file(files.records, false)) &&
                    write(base + ".k04", k0xgen::block_file({k0xgen::records_block(k0xgen::ZLIB, files.records)}));
    if (!ok) {
        std::fprintf(stderr, "k0x_twins: cannot write %s.*\n", base.c_str());
        return 1;
    }
    return 0;
}
