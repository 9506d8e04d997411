// The payload decoders of K0x data blocks, one narrow function each.
//
// Every decoder writes into `dest`, whose capacity is `*dest_length` on entry,
// and on success leaves the number of decoded bytes in `*dest_length`. On
// failure no partial output may be used; `*dest_length` then says how far
// into `dest` the decoder may have written (at most the capacity).
//
// The working memory of the zlib, bzip2 and Brotli decoders comes from
// k01_codec_alloc (blocks/codec_memory.h): kept from block to block on the
// same thread instead of being mapped and faulted in again for every block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/huffman.h"

// Stored payload: copied. Fails when it does not fit.
bool k01_decode_stored(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length);

enum class k01_huffman_block : std::uint8_t {
    decoded,  // at least one byte was decoded
    empty,    // the payload held nothing but end symbols or an unfinished code
    overflow, // the decoded bytes would not fit the destination
};
// Static-Huffman payload: every byte decoded with the reader's cursor (which
// carries over from block to block), end symbols yielding nothing.
k01_huffman_block k01_decode_huffman_block(k01_huffman_cursor *cursor, std::uint8_t *dest, std::uint32_t *dest_length,
                                           const std::uint8_t *src, std::uint32_t src_length);

// A whole zlib stream (header and Adler-32 trailer) in one call.
bool k01_decode_zlib(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length);

// Adler-32 (the zlib stream checksum) of `n` bytes continued from `adler`
// (1 for a new stream).
std::uint32_t k01_adler32(std::uint32_t adler, const std::uint8_t *bytes, std::size_t n);

// A whole bzip2 stream, its signature included, in one call.
bool k01_decode_bzip2(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length);

// A Brotli block payload: the three magic bytes 01 00 00, then one complete
// Brotli stream, decoded with a fresh decoder state. Returns 0 on success, 1
// on failure (including a payload shorter than its magic, a stream that needs
// more input and an output that does not fit).
int k01_brotli_decode(std::uint8_t *dest, std::size_t *dest_length, const std::uint8_t *src, std::size_t src_length);

// The 128-byte scramble table and the descrambler: byte i of `bytes` is
// exclusive-ored with entry i mod 128, in place (scrambling is the same
// operation). Returns 0.
extern const std::uint8_t k01_scramble_table[128];
int k01_descramble(std::uint8_t *bytes, std::size_t count);
