// Writes fuzz seeds holding every packed record form into the directory
// given: for each sequence of packed records, a K00 stream file (full form,
// carried checksums verified), a block file of one stored block (full form)
// and one of a zlib block (compact records).
#include <cstdio>
#include <string>

#include "reader/k01.h"
#include "tests/gen/packed_writer.h"

static bool write(const std::string &path, const packgen::Bytes &b)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: packed_seeds DIRECTORY\n");
        return 2;
    }
    k01_library_init();
    const std::string dir = argv[1];
    bool ok = true;
    unsigned i = 0;
    for (const packgen::Twins &t : packgen::twin_sequences(11, 8)) {
        const std::string base = dir + "/packed" + std::to_string(i++) + "_" + std::to_string(t.packed[0][2]);
        std::vector<k0xgen::Record> records;
        for (const packgen::Bytes &r : t.packed)
            records.push_back(packgen::as_record(r));
        ok &= write(base + "_k00", packgen::k00_file(t.packed));
        ok &= write(base + "_stored", k0xgen::block_file({k0xgen::block(k0xgen::STORED, packgen::k00_file(t.packed))}));
        ok &= write(base + "_zlib", packgen::k04_file(t.packed));
    }
    return ok ? 0 : 1;
}
