// Writes a seed corpus of small K0x files into the directory given: block
// files with blocks of every kind, stream files plain and Huffman-coded, and
// damaged variants of them; and for every packed record form a sequence of
// its records as a K00 stream file (carried checksums verified), a block
// file of one stored block and one of a zlib block (compact records).
#include <cstdio>
#include <string>
#include <vector>

#include "k01/k01.h"
#include "tests/gen/k0x_writer.h"
#include "tests/gen/packed_writer.h"

using namespace k0xgen;

static bool write(const std::string &dir, const std::string &name, const Bytes &b)
{
    std::FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: k0x_seeds DIRECTORY\n");
        return 2;
    }
    k01_library_init();
    const std::string dir = argv[1];
    const std::vector<Record> recs{record_of_length(21, 60, 1), record_of_length(29, 300, 2),
                                   record_of_length(54, 20, 3), Record{35, Bytes(12, 4), 0x30},
                                   record_of_length(13, 9, 4)};
    bool ok = true;
    for (unsigned kind = 1; kind <= 8; ++kind) {
        Bytes file = block_file({records_block(kind, recs), records_block(STORED, recs)});
        ok &= write(dir, "block_kind" + std::to_string(kind), file);
        Bytes damaged = file;
        damaged[damaged.size() / 3] ^= 0x5A;
        ok &= write(dir, "block_kind" + std::to_string(kind) + "_damaged", damaged);
        damaged.resize(file.size() * 2 / 3);
        ok &= write(dir, "block_kind" + std::to_string(kind) + "_cut", damaged);
    }
    ok &= write(dir, "block_refused_header", concat({header_block(9, 0), records_block(STORED, recs)}));
    ok &= write(dir, "stream_k00", stream_file(recs, false));
    ok &= write(dir, "stream_k01", stream_file(recs, true));
    Bytes noisy = concat({Bytes{7, 2, 0x88, 0x1D, 0x13}, stream_file(recs, false)});
    ok &= write(dir, "stream_k00_noisy", noisy);
    ok &= write(dir, "stream_k01_noisy", huffman_encode(noisy, true));
    unsigned i = 0;
    for (const packgen::Twins &t : packgen::twin_sequences(11, 8)) {
        const std::string base = "packed" + std::to_string(i++) + "_" + std::to_string(t.packed[0][2]);
        ok &= write(dir, base + "_k00", packgen::k00_file(t.packed));
        ok &= write(dir, base + "_stored", block_file({block(STORED, packgen::k00_file(t.packed))}));
        ok &= write(dir, base + "_zlib", packgen::k04_file(t.packed));
    }
    return ok ? 0 : 1;
}
