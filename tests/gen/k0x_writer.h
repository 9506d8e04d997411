// Synthetic K00, K01, K02 and K04 files for tests, benchmarks and fuzz corpora.
//
// Records, blocks and whole files are built here byte by byte from the
// format's description: full and compact record forms, blocks of every kind
// (compressed with zlib, bzip2 or Brotli, Huffman-coded with an encoder
// derived from the library's static code, stored, scrambled), file header
// blocks and stream files. Every piece is returned as bytes, so a test can
// corrupt or cut it before reading.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/gen/dat_gen.h"

namespace k0xgen {

using Bytes = datgen::Bytes;

// A record by its type and body. `body` is everything after the type and,
// for the types whose fourth byte holds length bits (the 16-bit-length types
// and type 35), after that byte. For type 35 `hi_upper` gives the upper four
// bits of the fourth byte.
struct Record {
    std::uint8_t type;
    Bytes body;
    std::uint8_t hi_upper = 0;
};

// Full form: 02, length, type, [length high byte], body, checksum, 03. A
// packed type ends with two zero checksum bytes and no end byte.
Bytes full_record(const Record &r);
// Compact form, as compressed blocks hold it: length, type, [high byte], body.
Bytes compact_record(const Record &r);
// A record of `type` whose full form is `length` bytes long (at least 6),
// with a deterministic body.
Record record_of_length(std::uint8_t type, std::size_t length, std::uint32_t seed = 1);

// Block kinds.
enum Kind : std::uint8_t {
    HEADER = 0, BZIP2_FULL = 1, ZLIB = 2, HUFFMAN = 3, STORED = 4,
    BZIP2_COMPACT = 5, SCRAMBLED = 6, BROTLI = 7, REFUSED = 8,
};
// True for the kinds whose records are in compact form.
bool compact_kind(unsigned kind);

// The decoded payload of a block of `kind` holding `records`, each in the
// form the kind carries.
Bytes block_payload(unsigned kind, std::span<const Record> records);
// A whole block of `kind` (1 to 8) around a decoded payload: compressed,
// coded or stored as the kind requires, with its head and magic.
Bytes block(unsigned kind, const Bytes &payload);
Bytes records_block(unsigned kind, std::span<const Record> records);
// A block of `kind` whose payload bytes are given as they stand in the file.
Bytes raw_block(unsigned kind, const Bytes &payload_as_stored);
// Rewrites a block's length field from its size (after cutting or growing it).
void set_block_length(Bytes &block);
// A file header block (kind 0) with format version major.minor, `size` bytes;
// in its second form it carries the kind-8 magic instead of the kind-0 one.
Bytes header_block(std::int8_t major, std::int8_t minor, std::size_t size = 16, bool second_form = false);
// A block file: a file header block of version 8.77, then `blocks`. (A file
// that does not start with a header block is read as a stream file.)
Bytes block_file(std::initializer_list<Bytes> blocks, bool second_form = false);
// A block file of version 8.77 whose records fill zlib blocks in turn, each
// closed before its records would pass `block_bytes` in full form.
Bytes zlib_records_file(std::span<const Record> records, std::size_t block_bytes = 400000);

// Huffman-codes `data` with the library's static code. With `close` the
// output ends with the end symbol (so a decoder's cursor is back at the root);
// without, the last byte is filled with zero bits.
Bytes huffman_encode(const Bytes &data, bool close);

// A stream file: the records in full form back to back, Huffman-coded when
// `huffman` (K01, K02, K04), plain otherwise (K00).
Bytes stream_file(std::span<const Record> records, bool huffman);

Bytes concat(std::initializer_list<Bytes> parts);

} // namespace k0xgen
