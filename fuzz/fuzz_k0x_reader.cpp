// Reads arbitrary bytes as K00 and as K01 files: as they are (mostly stream
// files, where the two differ) and behind a file header block (a block file,
// which both read alike), the block file a second time with read-ahead on,
// which must give every call's result as the first read did. The reader must
// neither touch memory outside its buffers nor stop advancing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/k0x_fuzz_common.h"
#include "k01/k01.h"
#include "reader/reader_state.h"

namespace {

k01_reader_t *reader = nullptr;

// What one call gave.
struct Call {
    std::uint16_t length;
    std::uint16_t type;
    k01_status status;
    bool operator==(const Call &) const = default;
};
std::vector<Call> calls_made;

void read_all(const std::uint8_t *data, std::size_t size, int file_type, bool aligned, bool ahead = false)
{
    std::FILE *f = k0x_fuzz_open(data, size);
    if (!f)
        return;
    k01_reader_t *r = reader;
    k01_reader_reset(r);
    // Half of the reads thin the epochs to a grid, so the alignment runs too.
    if (aligned)
        k01_reader_set_alignment(r, 2.0f, 1.0f);
    if (ahead)
        k01_reader_set_read_ahead(r, 1);
    calls_made.clear();
    // Every call reads a byte or takes a record of at least one decoded byte,
    // and every block (at least five bytes) decodes to at most 530134 bytes.
    const std::size_t limit = size + 1 + (size / 5 + 1) * 530134;
    std::size_t calls = 0;
    for (;; ++calls) {
        if (calls > limit)
            std::abort(); // the reader stopped advancing
        std::uint16_t type = 0;
        k01_status status = 0;
        const std::uint16_t length = k01_read_record(r, file_type, f, &type, &status);
        calls_made.push_back(Call{length, type, status});
        if (status == K01_END_OF_INPUT)
            break;
    }
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return (reader = k0x_fuzz_setup()) ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The layout matters only to a stream file: once the first ten bytes
    // have begun a block file, K00 and K01 read alike, so a block file is
    // read once (the reader's framing state says which it took).
    read_all(data, size, K01_FILE_K00, false);
    if (reader->blocks.stream_mode || reader->blocks.at_file_start)
        read_all(data, size, K01_FILE_K01, false);
    const std::vector<std::uint8_t> &behind_header = k0x_behind_header(data, size);
    read_all(behind_header.data(), behind_header.size(), K01_FILE_K01, true);
    const std::vector<Call> by_default = calls_made;
    read_all(behind_header.data(), behind_header.size(), K01_FILE_K01, true, true);
    if (calls_made != by_default)
        std::abort(); // read-ahead changed what a call delivers
    return 0;
}
