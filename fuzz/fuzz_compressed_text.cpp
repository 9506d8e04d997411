// The compressed measurement decoders in their text modes on arbitrary
// input. The first byte chooses the writer (plain or Compact RINEX, the
// version) and the output's capacity; the rest is read as a K00 stream file
// and, behind a file header block, as a K01 block file. Every framed record
// of types 36 to 39 is decoded into text; a text that does not fit is given
// again with the largest output. Nothing may touch memory outside its
// buffers, a reported length never exceeds the output, and a full output
// reports nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "blocks/block_framing.h"
#include "expand/compressed_epochs.h"
#include "fuzz/k0x_fuzz_common.h"
#include "k01/k01.h"
#include "reader/reader_state.h"

namespace {

constexpr unsigned kVersions[] = {211, 212, 300, 301, 302, 303};

k01_reader_t *reader = nullptr;
// The decoders' state is the harness's own, not the reader's: a reader's
// reset frees the text writer's megabyte of memory, which the next input
// would then allocate and fault in afresh. This one keeps it, cleared
// between inputs to what a new writer has.
k01_compressed_state state;
std::vector<std::uint8_t> output(0xFFFF);

std::uint8_t decode(k01_compressed_state &c, unsigned type, std::uint16_t *length)
{
    const k01_record_image &in = reader->blocks.record_image;
    switch (type) {
    case 38: return decodeKeyEpoch(in.bytes, in.length, output.data(), length, &c.refEpoch, &c.predEpoch, &c.work, &c.conv);
    case 39: return decodePhaseEpoch(in.bytes, in.length, output.data(), length, &c.refEpoch, &c.predEpoch, &c.work, &c.conv);
    default:
        return decodeDeltaEpoch(in.bytes, in.length, output.data(), length, &c.refEpoch, &c.predEpoch, &c.work,
                                &c.conv, type == 36);
    }
}

void write_all(const std::uint8_t *data, std::size_t size, int huffman, std::uint8_t choice)
{
    std::FILE *f = k0x_fuzz_open(data, size);
    if (!f)
        return;
    k01_reader_reset(reader);
    k01_compressed_state &c = state;
    k01_compressed_state_restart(&c);
    const unsigned mode = choice & 1 ? 3 : 1;
    k01_obs_writer_setup(&c.conv.text, mode, kVersions[(choice >> 1) % 6], 1000, (choice >> 4) % 3);
    c.conv.mode = std::uint8_t(mode);
    c.conv.options = *k01_reader_options(reader);
    c.conv.options.keepAllSatellites = (choice >> 6) & 1;
    const std::uint16_t capacity = choice & 0x80 ? 0xFFFF : std::uint16_t(64 + 32 * (choice & 0x0E));
    const std::size_t limit = size + 1 + (size / 5 + 1) * 530134;
    for (std::size_t calls = 0;; ++calls) {
        if (calls > limit)
            std::abort(); // the framing stopped advancing
        k01_status st = 0;
        const std::int16_t type = k01_next_framed_record(reader, f, huffman, &st);
        if (type < 0) {
            if (st == K01_END_OF_INPUT)
                break;
            continue;
        }
        if (type < 36 || type > 39)
            continue;
        c.conv.checksumCheck = !k01_is_compact_mode(reader->blocks.block_mode);
        std::uint16_t length = capacity;
        std::uint16_t given = capacity;
        std::uint8_t status = decode(c, unsigned(type), &length);
        if (status == K01_MEAS_OUTPUT_FULL) {
            if (length != 0)
                std::abort(); // a full output reports nothing
            length = given = 0xFFFF;
            status = decode(c, unsigned(type), &length);
        }
        if (length > given)
            std::abort();
    }
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return (reader = k0x_fuzz_setup()) ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t choice = data[0];
    const std::vector<std::uint8_t> &behind_header = k0x_behind_header(data + 1, size - 1);
    write_all(data + 1, size - 1, 0, choice);
    write_all(behind_header.data(), behind_header.size(), 1, choice);
    return 0;
}
