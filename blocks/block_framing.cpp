// K0x framing: the reading loop, the layout decision, block completion and
// decoding, the resynchronisation search and records from decoded blocks.
#include "blocks/block_framing.h"

#include <cstring>

#include "blocks/block_ahead.h"
#include "blocks/block_codecs.h"
#include "blocks/record_form.h"
#include "reader/k01_bytes.h"
#include "reader/reader_state.h"
#include "rec35/rec35_pieces.h"

namespace {

constexpr unsigned kFirstBytes = 10;    // bytes that decide the layout
constexpr unsigned kLongHead = 10;      // kind, length, six-byte magic
constexpr unsigned kShortHead = 4;      // kind, length
constexpr unsigned kHeaderBlockMin = 16; // a file header block up to its version bytes
constexpr std::int8_t kMaxMajor = 8;    // newest readable format version: 8.77
constexpr std::int8_t kMaxMinor = 77;
// The search gives up on the bytes it examined once this many positions
// failed, keeping only the last ten bytes.
constexpr std::uint32_t kSearchSpan = 4096;

struct Kind {
    const std::uint8_t *magic;
    std::uint8_t magic_length;
    std::uint8_t head;  // bytes in front of the payload
    std::uint8_t mode;  // block mode it sets
};

constexpr std::uint8_t kMagicHeader[] = {0x74, 0xBA, 0x79, 0x4B, 0xCF, 0x6B};
constexpr std::uint8_t kMagicBzip2[] = {0x42, 0x5A, 0x68}; // "BZh", the bzip2 signature
constexpr std::uint8_t kMagicZlib[] = {0xC2, 0xEA, 0xB4, 0xD8, 0xBE, 0xF1};
constexpr std::uint8_t kMagicHuffman[] = {0x77, 0x01, 0xEE, 0xA8, 0x9C, 0xCC};
constexpr std::uint8_t kMagicStored[] = {0xA1, 0x74, 0xF9, 0x60, 0x35, 0x99};
constexpr std::uint8_t kMagicBrotli[] = {0x01, 0x00, 0x00};
constexpr std::uint8_t kMagicRefused[] = {0xD1, 0x60, 0x42, 0x2E, 0xF8, 0xF9};

// Indexed by kind. Kind 8 is only ever recognised (by the search, and as a
// file start); a block of kind 8 is never decoded.
constexpr Kind kKinds[9] = {
    {kMagicHeader, 6, kLongHead, K01_MODE_NONE},
    {kMagicBzip2, 3, kShortHead, K01_MODE_BZIP2_FULL},
    {kMagicZlib, 6, kLongHead, K01_MODE_ZLIB},
    {kMagicHuffman, 6, kLongHead, K01_MODE_HUFFMAN},
    {kMagicStored, 6, kLongHead, K01_MODE_STORED},
    {kMagicBzip2, 3, kShortHead, K01_MODE_BZIP2_COMPACT},
    {kMagicBzip2, 3, kShortHead, K01_MODE_BZIP2_COMPACT},
    {kMagicBrotli, 3, kShortHead, K01_MODE_BROTLI},
    {kMagicRefused, 6, kLongHead, K01_MODE_NONE},
};

std::uint32_t length_at(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

bool has_magic(const std::uint8_t *block, unsigned kind)
{
    return std::memcmp(block + 4, kKinds[kind].magic, kKinds[kind].magic_length) == 0;
}

// Removes the first n bytes of raw_block; what follows moves to the front.
void discard(k01_block_state &b, std::uint32_t n)
{
    if (n > b.raw_count)
        n = b.raw_count;
    b.raw_count -= n;
    if (b.raw_count)
        std::memmove(b.raw_block, b.raw_block + n, b.raw_count);
}

// Records that raw_block holds bytes up to raw_count.
inline void note_raw_written(k01_block_state &b)
{
    if (b.raw_count > b.raw_written)
        b.raw_written = b.raw_count;
}

// Records that a decoder wrote decoded_block up to n.
inline void note_decoded_written(k01_block_state &b, std::uint32_t n)
{
    if (n > b.decoded_written)
        b.decoded_written = n;
}

// Ends the current decoded block.
void end_decoded_block(k01_block_state &b)
{
    b.decoded_length = 0;
    b.decoded_position = 0;
}

// The first ten bytes of a block file: a kind-0 block shorter than 256 bytes
// carrying the kind-0 or the kind-8 magic.
bool starts_block_file(const std::uint8_t *first)
{
    return first[0] == 0 && first[1] == 0 && first[2] == 0 && (has_magic(first, 0) || has_magic(first, 8));
}

bool header_version_refused(const std::uint8_t *block, std::uint32_t block_size)
{
    // A header block too short to hold its version bytes cannot be shown to
    // be readable: it is refused like a newer version.
    if (block_size < kHeaderBlockMin)
        return true;
    return std::int8_t(block[14]) > kMaxMajor || std::int8_t(block[15]) > kMaxMinor;
}

// The stream side of a step: feeds the framer the new byte, or, without one,
// lets it go on with what it holds and then with the file's first bytes that
// have not been framed yet.
std::int16_t stream_step(k01_reader *reader, int have_byte, std::uint8_t byte, int huffman_stream,
                         k01_status *status)
{
    k01_block_state &b = reader->blocks;
    k01_stream_framer *f = &b.stream_framer;
    for (;;) {
        if (!have_byte && !k01_stream_has_work(f)) {
            if (b.replay_position >= b.replay_count)
                return 0;
            byte = b.raw_block[b.replay_position++];
            have_byte = 1;
        }
        const std::int16_t result = k01_stream_frame_byte(f, have_byte, byte, status, huffman_stream, &b.record_image);
        have_byte = 0;
        if (result != 0) {
            b.records_pending = k01_stream_has_work(f) || b.replay_position < b.replay_count;
            return result;
        }
    }
}

// From now on the file is a stream file; the bytes collected so far are
// framed first, each record they complete delivered in turn.
void begin_stream_file(k01_block_state &b)
{
    b.at_file_start = 0;
    b.stream_mode = 1;
    b.replay_position = 0;
    b.replay_count = std::uint8_t(b.raw_count);
    b.raw_count = 0;
}

// Takes the payload decoder's failure: the block stays in place and, unless
// a search is running already, a search starts behind it.
std::uint8_t codec_failed(k01_reader *reader, k01_status *status, k01_status code)
{
    end_decoded_block(reader->blocks);
    *status = code;
    if (reader->blocks.resyncing)
        return 0xFF;
    return k01_block_resync(reader, status) ? 1 : 0xFF;
}

// A bzip2 or Brotli block decoded during a search ends the search and says so.
void note_search_success(k01_block_state &b, k01_status *status)
{
    if (b.resyncing) {
        *status = K01_OUT_OF_SEQUENCE;
        b.resyncing = 0;
    } else {
        *status = K01_OK;
    }
}

} // namespace

void k01_record_image_resize(k01_record_image *image, std::uint16_t length)
{
    if (image->length > length)
        std::memset(image->bytes + length, 0, image->length - length);
    image->length = length;
}

void k01_block_state_init(k01_reader *reader)
{
    k01_block_state &b = reader->blocks;
    b.at_file_start = 1;
    b.header_accepted = 1;
    k01_huffman_decode_byte(&b.stream_framer.cursor, 0, b.stream_framer.out, 1);
}

std::int16_t k01_next_framed_record(k01_reader *reader, std::FILE *stream, int huffman_stream, k01_status *status)
{
    k01_block_state &b = reader->blocks;
    for (;;) {
        int have_byte = 0;
        std::uint8_t byte = 0;
        // Records already decoded are delivered before the end of the input.
        if (!b.records_pending && b.ahead && k01_block_ahead_take(b, &byte)) {
            have_byte = 1; // the last byte of the block read ahead
        } else if (!b.records_pending) {
            // The bytes a fill takes would each have gone through a step
            // that delivers nothing.
            if (b.stream_mode ? k01_stream_fill(&b.stream_framer, stream, huffman_stream)
                              : !b.at_file_start && k01_block_fill(reader, stream))
                b.last_record_type = 0;
            const int c = getc_unlocked(stream);
            if (c == EOF) {
                // A file that ends within its first ten bytes cannot be a block
                // file; the records those bytes hold are delivered.
                if (b.at_file_start && b.raw_count > 0) {
                    begin_stream_file(b);
                    b.records_pending = 1;
                    continue;
                }
                *status = K01_END_OF_INPUT;
                return -1;
            }
            have_byte = 1;
            byte = std::uint8_t(c);
        }
        const std::int16_t result = k01_frame_byte(reader, have_byte, byte, huffman_stream, status);
        if (b.ahead)
            k01_block_ahead_after_step(reader, stream);
        if (result != 0)
            return result;
    }
}

std::int16_t k01_frame_byte(k01_reader *reader, int have_byte, std::uint8_t byte, int huffman_stream,
                            k01_status *status)
{
    k01_block_state &b = reader->blocks;
    *status = K01_OK;
    b.records_pending = 0;
    std::int16_t result;
    if (b.at_file_start) {
        b.raw_block[b.raw_count++] = byte;
        note_raw_written(b);
        if (b.raw_count < kFirstBytes)
            return 0;
        b.at_file_start = 0;
        if (starts_block_file(b.raw_block))
            return 0; // the ten bytes begin the first block
        begin_stream_file(b);
        result = stream_step(reader, 0, 0, huffman_stream, status);
    } else if (b.stream_mode) {
        result = stream_step(reader, have_byte, byte, huffman_stream, status);
    } else {
        result = k01_block_take_byte(reader, have_byte, byte, status);
        result = rec35_take_piece(reader, result, status);
    }
    b.last_record_type = std::uint16_t(result);
    return result;
}

namespace {

// The search's share of k01_block_fill. A step of the search appends its
// byte and examines the one position that byte completes, ten bytes back.
// Those ten bytes can begin a block only if the first names a kind and the
// fifth begins that kind's magic, both known before the byte is read: while
// they cannot, the step would only append its byte (and drop the examined
// bytes once the search span is passed), which is done here without the
// step. A byte that may complete a candidate goes through a step of its own.
bool search_fill(k01_block_state &b, std::FILE *stream)
{
    if (b.decoded_length != 0)
        return false;
    std::uint8_t *const raw = b.raw_block;
    std::uint32_t count = b.raw_count;
    std::uint32_t most = b.raw_written;
    bool took = false;
    while (count < K01_BLOCK_CAPACITY) {
        if (count + 1 >= kFirstBytes) {
            const std::uint8_t *at = raw + count + 1 - kFirstBytes;
            if (at[0] <= 8 && at[4] == kKinds[at[0]].magic[0])
                break;
        }
        const int c = getc_unlocked(stream);
        if (c == EOF)
            break;
        raw[count++] = std::uint8_t(c);
        took = true;
        if (count > most)
            most = count;
        if (count > kSearchSpan + kFirstBytes - 1) {
            std::memmove(raw, raw + count - kFirstBytes, kFirstBytes);
            count = kFirstBytes;
        }
    }
    b.raw_count = count;
    b.raw_written = most;
    return took;
}

} // namespace

bool k01_block_fill(k01_reader *reader, std::FILE *stream)
{
    k01_block_state &b = reader->blocks;
    if (b.resyncing)
        return search_fill(b, stream);
    if (b.raw_count <= 4)
        return false;
    const std::uint32_t size = length_at(b.raw_block + 1) + 4;
    if (size > K01_BLOCK_CAPACITY || b.raw_count + 1 >= size)
        return false;
    // Every byte before the block's last only joins raw_block: take them in
    // one read. The last byte goes through a step of its own.
    const auto got = std::uint32_t(std::fread(b.raw_block + b.raw_count, 1, size - 1 - b.raw_count, stream));
    b.raw_count += got;
    note_raw_written(b);
    return got > 0;
}

std::int16_t k01_block_take_byte(k01_reader *reader, int have_byte, std::uint8_t byte, k01_status *status)
{
    k01_block_state &b = reader->blocks;
    if (have_byte) {
        // A block is complete by the time raw_block could be full, except a
        // block refused for good, which stays in front and never moves again:
        // bytes behind it could never be used and are not kept.
        if (b.raw_count < K01_BLOCK_CAPACITY) {
            b.raw_block[b.raw_count++] = byte;
            note_raw_written(b);
        }
        if (b.resyncing) {
            if (!k01_block_resync(reader, status))
                return 0;
        } else {
            const std::uint8_t done = k01_block_complete(reader, status);
            if (done == 0)
                return 0;
            if (done == 0xFF)
                return -1;
        }
    }
    return k01_block_next_record(reader, status);
}

namespace {

// Block completion for the block that starts at `base` in raw_block (0, or a
// candidate of the search). Consuming the block discards everything up to its
// end; a block that fails and stays in place leaves raw_block as it is, so the
// search does not move the buffer for every candidate it rejects.
std::uint8_t complete_at(k01_reader *reader, std::uint32_t base, k01_status *status)
{
    k01_block_state &b = reader->blocks;
    std::uint8_t *const block = b.raw_block + base;
    const std::uint32_t held = b.raw_count - base;
    if (held <= 4)
        return 0;
    const std::uint32_t length = length_at(block + 1);
    const std::uint32_t size = length + 4;
    if (size > K01_BLOCK_CAPACITY) {
        end_decoded_block(b);
        *status = K01_BLOCK_TOO_LONG;
        if (b.resyncing)
            return 0xFF;
        return k01_block_resync(reader, status) ? 1 : 0xFF;
    }
    if (held < size)
        return 0;
    const std::int8_t kind = std::int8_t(block[0]);
    if (kind < 0 || kind > 7) {
        *status = K01_NO_RECORD;
        return 0xFF;
    }
    if (kind == 0) {
        if (header_version_refused(block, size)) {
            b.header_accepted = 0;
            end_decoded_block(b);
            *status = K01_HEADER_REFUSED;
            return 0xFF;
        }
        b.header_accepted = 1;
        discard(b, base + size);
        return 1;
    }
    const Kind &k = kKinds[kind];
    b.block_mode = k.mode;
    if (kind == 6 && !(b.block_options & 1)) {
        end_decoded_block(b);
        *status = K01_SCRAMBLED;
        return 0xFF;
    }
    if (b.block_options & 1)
        k01_descramble(block, length);
    if (!b.header_accepted) {
        end_decoded_block(b);
        *status = K01_HEADER_REFUSED;
        discard(b, base + size);
        return 0xFF;
    }
    if (size < k.head) {
        // Kinds 2, 3 and 4 shorter than their ten-byte head: no payload to
        // decode. The length field is intact, so the next block follows.
        end_decoded_block(b);
        *status = K01_NO_RECORD;
        discard(b, base + size);
        return 0xFF;
    }
    const std::uint8_t *payload = block + k.head;
    const std::uint32_t payload_length = size - k.head;
    std::uint32_t n = K01_BLOCK_CAPACITY;
    b.decoded_position = 0;
    // Every decoder leaves in n how far it wrote, whether it succeeds or not.
    switch (k.mode) {
    case K01_MODE_STORED:
        k01_decode_stored(k01_decoded_block(b), &n, payload, payload_length); // always fits
        note_decoded_written(b, n);
        break;
    case K01_MODE_HUFFMAN: {
        const k01_huffman_block got = k01_decode_huffman_block(&b.stream_framer.cursor, k01_decoded_block(b), &n, payload,
                                                               payload_length);
        note_decoded_written(b, n);
        switch (got) {
        case k01_huffman_block::decoded:
            break;
        case k01_huffman_block::empty:
            // Nothing but end symbols: a block without records. It is consumed
            // rather than kept waiting in front of every later block.
            n = 0;
            break;
        case k01_huffman_block::overflow:
            // Decodes to more than the decoded block holds: refused like a
            // block that is too long. Its length field is intact, so it is
            // consumed and the next block follows.
            end_decoded_block(b);
            *status = K01_BLOCK_TOO_LONG;
            discard(b, base + size);
            return 0xFF;
        }
        break;
    }
    case K01_MODE_ZLIB: {
        // A block read ahead was decompressed by the second thread already.
        bool ok;
        if (base != 0 || !k01_block_ahead_result(b, &ok, &n))
            ok = k01_decode_zlib(k01_decoded_block(b), &n, payload, payload_length);
        note_decoded_written(b, n);
        if (!ok)
            return codec_failed(reader, status, K01_ZLIB_FAILED);
        break;
    }
    case K01_MODE_BZIP2_FULL:
    case K01_MODE_BZIP2_COMPACT: {
        const bool ok = k01_decode_bzip2(k01_decoded_block(b), &n, payload, payload_length);
        note_decoded_written(b, n);
        if (!ok)
            return codec_failed(reader, status, K01_BLOCK_TOO_LONG);
        note_search_success(b, status);
        break;
    }
    case K01_MODE_BROTLI: {
        std::size_t out = n;
        const int failed = k01_brotli_decode(k01_decoded_block(b), &out, payload, payload_length);
        n = std::uint32_t(out);
        note_decoded_written(b, n);
        if (failed != 0)
            return codec_failed(reader, status, K01_BROTLI_FAILED);
        note_search_success(b, status);
        break;
    }
    }
    b.decoded_length = n;
    discard(b, base + size);
    k01_block_ahead_note_decoded(b);
    return 1;
}

} // namespace

std::uint8_t k01_block_complete(k01_reader *reader, k01_status *status)
{
    return complete_at(reader, 0, status);
}

bool k01_block_resync(k01_reader *reader, k01_status *status)
{
    k01_block_state &b = reader->blocks;
    std::uint32_t p;
    if (!b.resyncing) {
        // First call: position 0 holds the block that failed.
        b.resyncing = 1;
        p = 1;
    } else {
        // Later calls: only the position that the new byte completed.
        if (b.raw_count < kFirstBytes)
            return false;
        p = b.raw_count - kFirstBytes;
    }
    while (p + kFirstBytes <= b.raw_count) {
        const std::uint8_t *at = b.raw_block + p;
        const unsigned kind = at[0];
        if (kind > 8 || !has_magic(at, kind) || length_at(at + 1) > K01_BLOCK_CAPACITY) {
            ++p;
            continue;
        }
        const std::uint32_t before = b.raw_count;
        const std::uint8_t done = complete_at(reader, p, status);
        if (done == 0) {
            discard(b, p);
            b.resyncing = 0; // normal reading goes on from this block
            return false;
        }
        if (done == 1 && kind != 0)
            return true;
        // A consumed block (an accepted file header, a discarded data block)
        // was removed with everything before it, and the bytes after it, now
        // at position 0, are examined in turn. A failed candidate stays where
        // it is; the bytes before it are never looked at again.
        p = b.raw_count < before ? 0 : p + 1;
    }
    if (b.raw_count > kSearchSpan + kFirstBytes - 1)
        discard(b, b.raw_count - kFirstBytes);
    return false;
}

std::int16_t k01_block_next_record(k01_reader *reader, k01_status *status)
{
    k01_block_state &b = reader->blocks;
    if (b.decoded_length == 0)
        return 0;
    const bool compact = k01_is_compact_mode(b.block_mode);
    const std::uint8_t *const data = k01_decoded_block(b);
    const k01_bytes block(data, b.decoded_length);
    const std::uint32_t at = b.decoded_position;
    const std::uint32_t s = compact ? 0 : 1;
    const std::uint8_t lo = k01_be<std::uint8_t>(block, at + s);
    const std::uint8_t type = k01_be<std::uint8_t>(block, at + s + 1);
    const std::uint8_t hi = k01_be<std::uint8_t>(block, at + s + 2);
    const std::uint16_t n = k01_record_length(type, lo, hi);
    if (n == 0 || n > b.decoded_length - at) {
        // A length of 0 hides where the next record starts, and a record that
        // reaches past the block is cut short: the rest of the block is lost.
        end_decoded_block(b);
        *status = K01_NO_RECORD;
        return -1;
    }
    const bool packed = k01_is_packed_type(type);
    const std::uint32_t image_length = compact ? n + (packed ? 3u : 4u) : n;
    std::int16_t result = type;
    k01_record_image &image = b.record_image;
    if (image_length > K01_RECORD_CAPACITY) {
        // Longer than any record image: skipped, the records after it are
        // still delivered.
        *status = K01_NO_RECORD;
        result = -1;
    } else if (!compact) {
        k01_record_image_resize(&image, n);
        std::memcpy(image.bytes, data + at, n);
    } else {
        // Rebuilt in full form: lead byte, the record, a zero checksum and, for
        // a plain type, the end byte; the length fields give the full length.
        const std::uint16_t full = std::uint16_t(image_length);
        k01_record_image_resize(&image, full);
        image.bytes[0] = 0x02;
        std::memcpy(image.bytes + 1, data + at, n);
        k01_store_record_length(type, full, &image.bytes[1], &image.bytes[3]);
        image.bytes[n + 1] = 0;
        image.bytes[n + 2] = 0;
        if (!packed)
            image.bytes[n + 3] = 0x03;
    }
    b.decoded_position = at + n;
    if (b.decoded_position < b.decoded_length)
        b.records_pending = 1;
    else
        end_decoded_block(b);
    return result;
}
