// Working state of the K0x block and stream framing, held in the reader.
//
// Everything is a fixed part of the reader, allocated with it: the raw block
// being collected, the decoded block, the delivered record image and the
// stream framer. Nothing is allocated per block or per record.
#pragma once

#include <cstdint>

#include "blocks/huffman.h"

// Capacity of the raw block (a whole block, head included, must fit) and of
// the decoded block; also the output limit handed to every codec.
constexpr std::uint32_t K01_BLOCK_CAPACITY = 530134;
// Capacity of a record image and of the stream framer's assembly buffer.
constexpr std::uint16_t K01_RECORD_CAPACITY = 4096;

// A record and its length. Bytes at and after `length` are always zero, so a
// reader of the record that looks past its end finds zeros, as if the image
// had been cleared before the record was put in.
struct k01_record_image {
    std::uint8_t bytes[K01_RECORD_CAPACITY];
    std::uint16_t length;
};

// Gives `image` the length `length` (at most K01_RECORD_CAPACITY) and zeroes
// what the previous record left beyond it; the caller then fills bytes 0 to
// length - 1. Clearing only the stale tail leaves the same image as clearing
// all 4096 bytes before every record, at a fraction of the cost.
void k01_record_image_resize(k01_record_image *image, std::uint16_t length);

// The stream framer: assembles the framed records of a stream file.
struct k01_stream_framer {
    std::uint8_t buffer[K01_RECORD_CAPACITY]; // start of the record being assembled
    std::uint16_t count;                      // bytes in `buffer`
    k01_huffman_cursor cursor;                // Huffman position; Huffman blocks use it too
    std::uint8_t out[4];                      // bytes that the last input byte yielded
    std::uint8_t out_count;                   // how many of them
    std::uint8_t out_used;                    // how many of them went into `buffer`
    std::uint8_t recheck;                     // the last step ended on a record or a refusal
};

struct k01_block_state {
    std::uint8_t raw_block[K01_BLOCK_CAPACITY];     // bytes received and not yet consumed
    std::uint32_t raw_count;
    std::uint8_t decoded_block[K01_BLOCK_CAPACITY]; // payload of the current data block, unless
                                                    // decoded_other holds it
    std::uint32_t decoded_length;                   // 0: no block
    std::uint32_t decoded_position;                 // next record in decoded_block
    k01_record_image record_image;                  // the delivered record, full form
    k01_stream_framer stream_framer;
    std::uint8_t block_mode;      // decoder of the last data block: 0 none, 1 stored,
                                  // 2 Huffman, 3 zlib, 4 bzip2 full, 5 bzip2 compact, 6 Brotli
    std::uint8_t at_file_start;   // the first ten bytes are still being collected
    std::uint8_t stream_mode;     // the file is a stream file
    std::uint8_t header_accepted; // 0 after a refused file header block
    std::uint16_t block_options;  // bit 0: descramble every data block
    std::uint8_t resyncing;       // a resynchronisation search is running
    std::uint8_t records_pending; // the next step needs no input byte
    std::uint16_t last_record_type;
    // A stream file's first bytes, examined before the layout was known, are
    // handed to the stream framer from raw_block[replay_position] on, one per
    // step, before any new byte is read.
    std::uint8_t replay_position;
    std::uint8_t replay_count;
    // How far raw_block and decoded_block were ever written: beyond these
    // they still hold the zeros of the reader's creation, so a reset clears
    // only what lies before them.
    std::uint32_t raw_written;
    std::uint32_t decoded_written;
    // The next block read ahead and decompressed on a second thread; null
    // unless read-ahead was switched on (blocks/block_ahead.h).
    struct k01_block_ahead *ahead;
    // Null while the current data block's payload is in decoded_block. A
    // block that the second thread decompressed stays in the buffer it was
    // decompressed into and is taken from here instead: the two buffers
    // change roles rather than the block being copied.
    std::uint8_t *decoded_other;
};

// The buffer that holds the current data block's payload; every decoder
// writes the block it decodes there.
inline std::uint8_t *k01_decoded_block(k01_block_state &b)
{
    return b.decoded_other ? b.decoded_other : b.decoded_block;
}

// Block modes.
enum k01_block_mode : std::uint8_t {
    K01_MODE_NONE = 0,
    K01_MODE_STORED = 1,
    K01_MODE_HUFFMAN = 2,
    K01_MODE_ZLIB = 3,
    K01_MODE_BZIP2_FULL = 4,
    K01_MODE_BZIP2_COMPACT = 5,
    K01_MODE_BROTLI = 6,
};

// Records of the compact modes lack lead byte, checksum and end byte.
constexpr bool k01_is_compact_mode(unsigned mode)
{
    return mode == K01_MODE_ZLIB || mode == K01_MODE_BZIP2_COMPACT || mode == K01_MODE_BROTLI;
}

struct k01_reader;
// Initial values of the framing state (called once by k01_reader_create on a
// zero-filled reader).
void k01_block_state_init(k01_reader *reader);
