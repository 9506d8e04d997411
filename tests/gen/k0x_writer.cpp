// Synthetic K0x files: record forms, blocks of every kind, stream files.
#include "tests/gen/k0x_writer.h"

#include <brotli/encode.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "blocks/block_codecs.h"
#include "blocks/huffman.h"

namespace k0xgen {
namespace {

// How a type stores its length, written out here from the format's rules
// rather than taken from the reader, so that the tests compare two readings.
enum class Len { low, plus256, high, nibble };

// Types missing from the cases use the one-byte form. put_head and has_length_byte both go by this
// answer, so moving a type between cases changes the bytes written and the sizes counted together.
Len length_form(unsigned type)
{
    switch (type) {
    case 74: case 75: case 76: case 77:
        return Len::plus256;
    case 27: case 29: case 34: case 36: case 37: case 38: case 39: case 56: case 57: case 98: case 99:
        return Len::high;
    case 35:
        return Len::nibble;
    default:
        return Len::low;
    }
}

// Holds the same types as `is_packed` in packgen::as_record, which strips record endings by its
// own copy of the list; the two must stay equal.
bool packed(unsigned type)
{
    static const unsigned kPacked[] = {36, 37, 38, 39, 41, 54, 55, 56, 57, 66, 67, 68, 69, 74, 75, 76, 77, 84, 85, 86};
    for (unsigned t : kPacked)
        if (t == type)
            return true;
    return false;
}

// The plus256 types have no fourth byte, because their type number alone stands for the added 256.
bool has_length_byte(unsigned type)
{
    const Len f = length_form(type);
    return f == Len::high || f == Len::nibble;
}

// Lead, length and type bytes with the length `n` written by the type's rule.
void put_head(Bytes &out, const Record &r, std::size_t n)
{
    // A length of 300 is 0x12C: type 29 gets 2C 1D 01, and type 74 gets 2C 4A, where the type
    // implies the missing 256. A type-35 length of 0x123 with `hi_upper` 0x30 gets the fourth byte
    // 0x31.
    const Len f = length_form(r.type);
    const std::size_t lowest = f == Len::plus256 ? 256 : 1;
    const std::size_t highest = f == Len::plus256 ? 511 : f == Len::high ? 0xFFFF : f == Len::nibble ? 0xFFF : 0xFF;
    // Without this check a length out of range would be cut to its low bits, and the record would
    // state a wrong size.
    if (n < lowest || n > highest)
        throw std::invalid_argument("record length does not fit its type");
    out.push_back(std::uint8_t(n));
    out.push_back(r.type);
    if (f == Len::high)
        out.push_back(std::uint8_t(n >> 8));
    else if (f == Len::nibble)
        out.push_back(std::uint8_t((r.hi_upper & 0xF0) | ((n >> 8) & 0x0F)));
}

// Indexed by block kind; rows with fewer than six values are filled up with zeros. raw_block
// copies a row only for the kinds long_head names, and header_block takes the REFUSED row for its
// second form.
const std::uint8_t kMagic[9][6] = {
    {0x74, 0xBA, 0x79, 0x4B, 0xCF, 0x6B}, {0x42, 0x5A, 0x68}, {0xC2, 0xEA, 0xB4, 0xD8, 0xBE, 0xF1},
    {0x77, 0x01, 0xEE, 0xA8, 0x9C, 0xCC}, {0xA1, 0x74, 0xF9, 0x60, 0x35, 0x99}, {0x42, 0x5A, 0x68},
    {0x42, 0x5A, 0x68}, {0x01, 0x00, 0x00}, {0xD1, 0x60, 0x42, 0x2E, 0xF8, 0xF9},
};

bool long_head(unsigned kind) { return kind == 0 || kind == 2 || kind == 3 || kind == 4 || kind == 8; }

Bytes zlib_compress(const Bytes &in)
{
    // `n` goes in as the buffer's capacity, large enough for the worst case, and comes back as the
    // number of bytes written, hence the resize.
    uLongf n = compressBound(uLong(in.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), uLong(in.size()), 6) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(n);
    return out;
}

Bytes bzip2_compress(const Bytes &in)
{
    // One percent plus 600 bytes is the margin bzip2 asks for input that does not compress. The
    // input is copied because the C interface takes a non-const source pointer.
    unsigned n = unsigned(in.size() + in.size() / 100 + 600);
    Bytes out(n);
    Bytes src = in;
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(out.data()), &n, reinterpret_cast<char *>(src.data()),
                                 unsigned(src.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 compress failed");
    out.resize(n);
    return out;
}

Bytes brotli_compress(const Bytes &in)
{
    std::size_t n = BrotliEncoderMaxCompressedSize(in.size());
    Bytes out(n ? n : 16);
    // `n` is capacity on entry and size on return, so it has to follow the buffer again when the
    // bound came back as 0.
    n = out.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(), &n, out.data()))
        throw std::runtime_error("brotli compress failed");
    out.resize(n);
    return out;
}

} // namespace

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes full_record(const Record &r)
{
    const bool plain = !packed(r.type);
    // The length covers the whole record, from the lead byte through the checksum and end byte. A
    // type-21 record with 54 body bytes gives 3 + 54 + 2 + 1 = 60.
    const std::size_t n = 3 + (has_length_byte(r.type) ? 1 : 0) + r.body.size() + 2 + (plain ? 1 : 0);
    Bytes out{0x02};
    put_head(out, r, n);
    out.insert(out.end(), r.body.begin(), r.body.end());
    // The sum runs from the lead byte to the end of the body, so it has to be complete before the
    // checksum bytes are appended.
    std::uint32_t sum = 0;
    for (std::uint8_t b : out)
        sum += b;
    out.push_back(plain ? std::uint8_t(sum >> 8) : 0);
    out.push_back(plain ? std::uint8_t(sum) : 0);
    if (plain)
        out.push_back(0x03);
    return out;
}

Bytes compact_record(const Record &r)
{
    // Leaves out the lead byte, checksum and end byte: the type-21 record that is 60 bytes long in
    // full form has length 56 here. put_head checks its range on this shorter length.
    const std::size_t n = 2 + (has_length_byte(r.type) ? 1 : 0) + r.body.size();
    Bytes out;
    put_head(out, r, n);
    out.insert(out.end(), r.body.begin(), r.body.end());
    return out;
}

Record record_of_length(std::uint8_t type, std::size_t length, std::uint32_t seed)
{
    // The bytes around the body: 7 for type 29, so length 300 leaves a body of 293. The
    // subtraction below is unsigned and would wrap without the check.
    const std::size_t fixed = 3 + (has_length_byte(type) ? 1 : 0) + 2 + (packed(type) ? 0 : 1);
    if (length < fixed)
        throw std::invalid_argument("record too short");
    Record r{type, Bytes(length - fixed), 0};
    datgen::Rng rng(seed);
    // Mostly small numbers, as receivers write them, so that codecs find
    // something to compress.
    for (std::uint8_t &b : r.body)
        b = rng.below(4) ? std::uint8_t(rng.below(16)) : rng.byte();
    return r;
}

bool compact_kind(unsigned kind)
{
    return kind == ZLIB || kind == BZIP2_COMPACT || kind == SCRAMBLED || kind == BROTLI;
}

Bytes block_payload(unsigned kind, std::span<const Record> records)
{
    Bytes out;
    for (const Record &r : records) {
        Bytes one = compact_kind(kind) ? compact_record(r) : full_record(r);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

Bytes raw_block(unsigned kind, const Bytes &stored)
{
    const unsigned magic = long_head(kind) ? 6 : 0; // the short-head kinds carry theirs in the payload
    // The three length bytes stay zero until the block is complete, when set_block_length fills
    // them in.
    Bytes out{std::uint8_t(kind), 0, 0, 0};
    out.reserve(4 + magic + stored.size());
    for (unsigned i = 0; i < magic; ++i)
        out.push_back(kMagic[kind % 9][i]);
    out.insert(out.end(), stored.begin(), stored.end());
    set_block_length(out);
    return out;
}

void set_block_length(Bytes &block)
{
    // Counts what follows the four head bytes, magic included, and is stored in 24 bits: 70000
    // becomes 01 11 70. The block must already hold its four head bytes.
    const std::size_t length = block.size() - 4;
    block[1] = std::uint8_t(length >> 16);
    block[2] = std::uint8_t(length >> 8);
    block[3] = std::uint8_t(length);
}

Bytes block(unsigned kind, const Bytes &payload)
{
    switch (kind) {
    case BZIP2_FULL:
    case BZIP2_COMPACT:
        return raw_block(kind, bzip2_compress(payload));
    case SCRAMBLED: {
        // Scrambled over the first L bytes counted from the kind byte, except
        // the four head bytes, which the reader takes before descrambling.
        Bytes out = raw_block(kind, bzip2_compress(payload));
        // In a block of 104 bytes this is 100, so bytes 4 to 99 are changed and the last four stay
        // as they are. The table index counts from the kind byte and therefore starts at entry 4.
        const std::size_t length = out.size() - 4;
        for (std::size_t i = 4; i < length; ++i)
            out[i] ^= k01_scramble_table[i % 128];
        return out;
    }
    case ZLIB:
        return raw_block(kind, zlib_compress(payload));
    case HUFFMAN:
        return raw_block(kind, huffman_encode(payload, true));
    case BROTLI:
        // raw_block adds no magic for this kind, so the three bytes ahead of the Brotli stream are
        // supplied here.
        return raw_block(kind, concat({Bytes{0x01, 0x00, 0x00}, brotli_compress(payload)}));
    default:
        return raw_block(kind, payload);
    }
}

Bytes records_block(unsigned kind, std::span<const Record> records)
{
    return block(kind, block_payload(kind, records));
}

Bytes header_block(std::int8_t major, std::int8_t minor, std::size_t size, bool second_form)
{
    // raw_block puts 10 bytes of head and magic before the zeros. Sizes below 10 are cut down by
    // the resize, which comes after the magic copy because that copy writes bytes 4 to 9.
    Bytes out = raw_block(HEADER, Bytes(size > 10 ? size - 10 : 0));
    if (second_form)
        std::copy(kMagic[REFUSED], kMagic[REFUSED] + 6, out.begin() + 4);
    out.resize(size);
    out[3] = std::uint8_t(size - 4);
    if (size > 15) {
        out[14] = std::uint8_t(major);
        out[15] = std::uint8_t(minor);
    }
    return out;
}

Bytes block_file(std::initializer_list<Bytes> blocks, bool second_form)
{
    Bytes out = header_block(8, 77, 16, second_form);
    for (const Bytes &b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes zlib_records_file(std::span<const Record> records, std::size_t block_bytes)
{
    Bytes out = header_block(8, 77);
    std::size_t first = 0, size = 0;
    const auto flush = [&](std::size_t end) {
        if (end == first)
            return;
        const Bytes b = records_block(ZLIB, records.subspan(first, end - first));
        out.insert(out.end(), b.begin(), b.end());
        first = end;
        size = 0;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        // With `block_bytes` 100 and three bodies of 40, the size grows to 48 and 96, then 96 + 40
        // passes the limit and the third record opens a new block. A body larger than the limit
        // gets a block of its own.
        if (size + records[i].body.size() > block_bytes)
            flush(i);
        size += records[i].body.size() + 8;
    }
    flush(records.size());
    return out;
}

Bytes huffman_encode(const Bytes &data, bool close)
{
    Bytes out;
    std::uint32_t acc = 0;
    unsigned bits = 0;
    auto put = [&](unsigned symbol) {
        std::uint32_t code;
        unsigned length;
        if (!k01_huffman_code(symbol, &code, &length))
            throw std::runtime_error("no Huffman code: library not initialised");
        // Code bits go out highest first and run on across byte boundaries, so a symbol may start
        // in the middle of a byte.
        for (unsigned i = length; i-- > 0;) {
            acc = acc << 1 | ((code >> i) & 1);
            if (++bits == 8) {
                out.push_back(std::uint8_t(acc));
                acc = 0;
                bits = 0;
            }
        }
    };
    for (std::uint8_t b : data)
        put(b);
    if (close)
        put(256);
    // Moves the leftover bits to the top of the last byte: three bits 101 become 0xA0.
    if (bits)
        out.push_back(std::uint8_t(acc << (8 - bits)));
    return out;
}

Bytes stream_file(std::span<const Record> records, bool huffman)
{
    Bytes plain;
    for (const Record &r : records) {
        Bytes one = full_record(r);
        plain.insert(plain.end(), one.begin(), one.end());
    }
    return huffman ? huffman_encode(plain, false) : plain;
}

} // namespace k0xgen
