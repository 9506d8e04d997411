// zpayloads: the baseline of the K04 reading benchmarks. Walks a block file
// and inflates the payload of every zlib block (kind 2) with `uncompress`
// into one 530,134-byte buffer, doing nothing else.
#include <cstdio>
#include <vector>
#include <zlib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zpayloads FILE\n");
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 2;
    }
    std::vector<unsigned char> block(530134), out(530134);
    unsigned long long total = 0;
    unsigned char head[4];
    while (std::fread(head, 1, 4, in) == 4) {
        const std::size_t length = (std::size_t(head[1]) << 16) | (std::size_t(head[2]) << 8) | head[3];
        if (length > block.size() || std::fread(block.data(), 1, length, in) != length)
            return 1;
        if (head[0] != 2 || length < 6)
            continue;
        uLongf n = uLongf(out.size());
        if (uncompress(out.data(), &n, block.data() + 6, uLong(length - 6)) != Z_OK)
            return 1;
        total += n;
    }
    std::printf("%llu\n", total);
    return 0;
}
