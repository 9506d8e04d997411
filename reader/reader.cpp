// Reader context and the record-read entry point.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "blocks/block_ahead.h"
#include "blocks/block_framing.h"
#include "expand/compressed_epochs.h"
#include "expand/expand_record.h"
#include "reader/dat_decoders.h"
#include "reader/reader_state.h"

namespace {

// The reader's life cycle is three steps that create, reset and destroy
// share: release what the reader owns outside its own block, re-zero the
// block, and give every sub-state its initial values. A sub-state that needs
// initial values other than zero adds one line to init_states, in the order
// of creation; one that owns heap memory adds one line to release_owned as
// well, and its release must leave its pointers none. Nothing else is
// needed for create, reset and destroy to cover it.

// Releases everything the reader owns on the heap: the Record 35 assembly,
// decoders and plain structures, and the observation-text writer's memory of
// the compressed measurement decoders.
void release_owned(k01_reader *reader)
{
    k01_status status = K01_OK;
    rec35_reader_release(&reader->rec35, &status); // assembly and decoder states
    rec35_content_release(k01_rec<rec35_content_t>(reader->rec.rec35), &status); // payload, plain structures
    k01_obs_writer_release(&reader->compressed.conv.text); // text modes' working memory
    k01_block_ahead_release(reader->blocks); // the read-ahead thread and its buffers
}

// Gives the reader the zeros of its creation. The three large buffers (two
// block buffers of 530 KB, the DAT image of 64 KB) are cleared only up to how
// far they were ever written: beyond that they still hold those zeros, and
// clearing them would cost more than reading a small file.
void zero_reader(k01_reader *reader)
{
    struct written_part {
        std::uint8_t *at;
        std::size_t size;
        std::size_t written;
    };
    written_part parts[] = {
        {reader->dat_image, sizeof reader->dat_image, reader->dat_written},
        {reader->blocks.raw_block, sizeof reader->blocks.raw_block, reader->blocks.raw_written},
        {reader->blocks.decoded_block, sizeof reader->blocks.decoded_block, reader->blocks.decoded_written},
    };
    std::sort(std::begin(parts), std::end(parts),
              [](const written_part &a, const written_part &b) { return std::less<>()(a.at, b.at); });
    auto *at = reinterpret_cast<std::uint8_t *>(reader);
    for (const written_part &part : parts) {
        std::memset(at, 0, std::size_t(part.at - at) + std::min(part.written, part.size));
        at = part.at + part.size;
    }
    std::memset(at, 0, std::size_t(reinterpret_cast<std::uint8_t *>(reader + 1) - at));
}

// Initial values of every sub-state on a zero-filled reader, in creation
// order.
void init_states(k01_reader *reader)
{
    k01_status status = K01_OK;
    rec35_reader_init(&reader->rec35, &status); // Record 35 assembly, no decoder yet
    k01_block_state_init(reader);  // K0x framing, Huffman cursor at the root
    k01_packed_state_init(&reader->packed); // packed record forms
    k01_expand_state_init(reader); // expansion state, option defaults
    k01_compressed_state_init(reader); // reference epochs of the compressed measurement records
    k01_align_init(&reader->align); // epoch alignment, off
}

} // namespace

k01_reader_t *k01_reader_create(void)
{
    // One zero-filled block; every buffer and all working state live in it.
    auto *reader = static_cast<k01_reader *>(std::calloc(1, sizeof(k01_reader)));
    if (!reader)
        return nullptr;
    init_states(reader);
    return reader;
}

void k01_reader_reset(k01_reader_t *reader)
{
    if (!reader)
        return;
    const k01_diag_sink diag = reader->diag; // where the lines go is the program's choice, not reading state
    release_owned(reader);
    zero_reader(reader);
    init_states(reader);
    reader->diag = diag;
}

k01_reader_t *k01_reader_destroy(k01_reader_t *reader)
{
    if (!reader)
        return nullptr;
    release_owned(reader);
    std::free(reader);
    return nullptr;
}

std::uint16_t k01_read_record(k01_reader_t *reader, int file_type, std::FILE *stream,
                              std::uint16_t *type_out, k01_status *status)
{
    const k01_diag_scope lines(reader->diag);
    int branch;
    unsigned length = 0;
    switch (file_type) {
    case K01_FILE_DAT: {
        int n = k01_dat_read_record(reader, stream, status);
        if (n >= 1) {
            length = unsigned(n);
            branch = reader->header[3];
        } else {
            *status = K01_NO_RECORD;
            branch = -1;
        }
        break;
    }
    case K01_FILE_K00:
        branch = std::int16_t(k01_next_framed_record(reader, stream, 0, status));
        break;
    case K01_FILE_K01:
    case K01_FILE_K02:
    case K01_FILE_K04:
        branch = std::int16_t(k01_next_framed_record(reader, stream, 1, status));
        break;
    default:
        *status = K01_UNSUPPORTED_FILE;
        branch = -1;
        break;
    }
    if (branch < 0 || *status != K01_OK)
        return 0;
    if (file_type == K01_FILE_DAT)
        return std::uint16_t(length);
    std::uint16_t ignored = 0;
    return k01_expand_record(reader, std::uint16_t(branch), type_out ? type_out : &ignored, status);
}

const std::uint8_t *k01_reader_header(const k01_reader_t *reader)
{
    return reader->header;
}

const std::uint8_t *k01_reader_dat_record(const k01_reader_t *reader, std::size_t *length)
{
    if (length)
        *length = reader->dat_length;
    return reader->dat_image;
}

std::size_t k01_reader_dat_consumed(const k01_reader_t *reader)
{
    return reader->dat_consumed;
}

const void *k01_reader_rec35_sub(const k01_reader_t *reader, std::uint64_t subtype)
{
    // The plain structure of a sub-record delivered only as its conversion is
    // built on the first request: the reader's state changes, not what it reads.
    return rec35_plain_of(const_cast<k01_reader_t *>(reader), subtype);
}

k01_expand_t *k01_reader_options(k01_reader_t *reader)
{
    return &reader->options;
}

void *k01_reader_record(k01_reader_t *reader, unsigned type, std::size_t *capacity)
{
    k01_record_buffers &b = reader->rec;
    std::uint8_t *p = nullptr;
    std::size_t n = 0;
#define K01_BUF(field) (p = b.field, n = sizeof b.field)
    switch (type) {
    case 0: K01_BUF(rec0); break;
    case 5: K01_BUF(rec5); break;
    case 11: K01_BUF(rec11); break;
    case 12: K01_BUF(rec12); break;
    case 14: case 23: K01_BUF(body); break;
    case 22: if (reader->k0x_layout_22) K01_BUF(rec22); else K01_BUF(body); break;
    case 24: if (reader->k0x_layout_24) K01_BUF(rec24); else K01_BUF(body); break;
    case 15: K01_BUF(rec15); break;
    case 16: K01_BUF(rec16); break;
    case 17: K01_BUF(rec17); break;
    case 19: K01_BUF(rec19); break;
    case 20: K01_BUF(rec20); break;
    case 21: K01_BUF(rec21); break;
    case 25: K01_BUF(rec25); break;
    case 26: K01_BUF(rec26); break;
    case 27: K01_BUF(rec27); break;
    case 28: K01_BUF(rec28); break;
    case 29: K01_BUF(rec29); break;
    case 30: K01_BUF(rec30); break;
    case 31: K01_BUF(rec31); break;
    case 32: K01_BUF(rec32); break;
    case 33: K01_BUF(rec33); break;
    case 34: K01_BUF(rec34); break;
    case 35: K01_BUF(rec35); break;
    case 40: K01_BUF(rec40); break;
    case 98: K01_BUF(rec98); break;
    case 99: K01_BUF(rec99); break;
    case 101: K01_BUF(rec101); break;
    case 102: K01_BUF(rec102); break;
    default: break;
    }
#undef K01_BUF
    if (capacity)
        *capacity = n;
    return p;
}

// The buffers are laid out with the capacities the library promises.
#define K01_CHECK_CAP(field, type, k0x) \
    static_assert(sizeof(k01_record_buffers::field) == k01_record_capacity(type, k0x))
K01_CHECK_CAP(rec0, 0, false);
K01_CHECK_CAP(rec5, 5, false);
K01_CHECK_CAP(rec11, 11, false);
K01_CHECK_CAP(rec12, 12, false);
K01_CHECK_CAP(body, 14, false);
K01_CHECK_CAP(rec15, 15, false);
K01_CHECK_CAP(rec16, 16, false);
K01_CHECK_CAP(rec17, 17, false);
K01_CHECK_CAP(rec19, 19, false);
K01_CHECK_CAP(rec20, 20, false);
K01_CHECK_CAP(rec21, 21, false);
K01_CHECK_CAP(rec22, 22, true);
K01_CHECK_CAP(rec24, 24, true);
K01_CHECK_CAP(rec25, 25, false);
K01_CHECK_CAP(rec26, 26, false);
K01_CHECK_CAP(rec27, 27, false);
K01_CHECK_CAP(rec28, 28, false);
K01_CHECK_CAP(rec29, 29, false);
K01_CHECK_CAP(rec30, 30, false);
K01_CHECK_CAP(rec31, 31, false);
K01_CHECK_CAP(rec32, 32, false);
K01_CHECK_CAP(rec33, 33, false);
K01_CHECK_CAP(rec34, 34, false);
K01_CHECK_CAP(rec35, 35, false);
K01_CHECK_CAP(rec40, 40, false);
K01_CHECK_CAP(rec98, 98, false);
K01_CHECK_CAP(rec99, 99, false);
K01_CHECK_CAP(rec101, 101, false);
K01_CHECK_CAP(rec102, 102, false);
#undef K01_CHECK_CAP
