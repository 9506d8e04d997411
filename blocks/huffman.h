// The static Huffman code of K01, K02 and K04 files.
//
// The format defines one fixed prefix code over 257 symbols: the 256 byte
// values and an end symbol. It is used by Huffman blocks (kind 3) and by every
// byte of K01, K02 and K04 stream files. The code is defined by a tree built
// from a fixed weight table with a fixed tie-breaking order (huffman.cpp); the
// decoder does not walk that tree bit by bit but looks up a table indexed by
// (cursor, input byte) that is derived from it once, at library start-up.
//
// The tree and the table are process-wide and read-only while files are read.
#pragma once

#include <cstdint>

// Symbols of the code: byte values 0 to 255, and the end symbol.
constexpr unsigned K01_HUFFMAN_SYMBOLS = 257;
constexpr unsigned K01_HUFFMAN_END_SYMBOL = 256;
// Result of k01_huffman_decode_byte when the end symbol was reached.
constexpr std::uint8_t K01_HUFFMAN_END_REACHED = 0xFF;

// A reader's position inside the code: the inner node of the tree at which
// the next bit starts (an index 0 to 255; the root when no code is open).
typedef std::uint16_t k01_huffman_cursor;

// Builds the tree from the weight table. Returns false and changes nothing
// when it already exists.
bool k01_huffman_build();
// Derives the decode table from the tree, once after each build; nothing
// without a tree. Every decoder of Huffman bytes calls it before it decodes
// (the block and stream framing do), so that programs that never decode a
// block do not pay for the table. Safe to call from several threads.
void k01_huffman_prepare();
// Drops the tree and the table. Returns false when there was none.
bool k01_huffman_free();

// One entry of the decode table: what one input byte yields from one cursor.
struct k01_huffman_step {
    std::uint8_t out[3];
    std::uint8_t count; // 0 to 3, or K01_HUFFMAN_END_REACHED
    std::uint8_t next;  // cursor after the byte
    std::uint8_t pad[3];
};
// The decode table, [cursor][input byte]; all zero while no code is built.
extern k01_huffman_step k01_huffman_table[256][256];
constexpr k01_huffman_cursor K01_HUFFMAN_ROOT = 255;

// With `reset` set: puts the cursor at the root and returns 0. Otherwise
// decodes the eight bits of `byte` (most significant first), continuing the
// code the cursor is in, writes the byte values completed to `out` (room for
// at least 3) and returns their number (0 to 3), or K01_HUFFMAN_END_REACHED
// when the end symbol completed: then the bits after it in `byte`, and the byte values
// completed before it in `byte`, are dropped and the cursor is at the root.
// Without a tree, or before k01_huffman_prepare, every byte yields nothing.
inline std::uint8_t k01_huffman_decode_byte(k01_huffman_cursor *cursor, std::uint8_t byte, std::uint8_t *out, int reset)
{
    if (reset) {
        *cursor = K01_HUFFMAN_ROOT;
        return 0;
    }
    const k01_huffman_step &s = k01_huffman_table[*cursor & 0xFF][byte];
    *cursor = s.next;
    if (s.count != K01_HUFFMAN_END_REACHED) {
        out[0] = s.out[0];
        out[1] = s.out[1];
        out[2] = s.out[2];
    }
    return s.count;
}

// The code of `symbol` as the tree defines it: `*length` bits (3 to 11 with
// the format's weights), first bit read from the root in the highest of them,
// in the low bits of `*bits`. Returns false without a tree or for a symbol
// outside 0 to 256. Used by writers of Huffman-coded data.
bool k01_huffman_code(unsigned symbol, std::uint32_t *bits, unsigned *length);
