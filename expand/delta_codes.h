// Difference codes over stored big-endian fields.
//
// Compressed records code a field as a change against the same field of a
// predicted record, and the change is applied to the stored bytes, never to a
// decoded value: a rebuilt field is bit-exact whatever its scale, so a
// checksum carried by the compressed record can be verified on the rebuilt
// one. Every field here is a big-endian two's-complement byte string; all
// arithmetic wraps modulo 2^(8n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "k01/k01_status.h"
#include "reader/k01_bytes.h"

// The first n bytes (0 to 8) of the big-endian eight-byte number x, as a
// number; no branch, so a width that varies from field to field costs no
// misprediction.
inline std::uint64_t k01_top_bytes(std::uint64_t x, unsigned n)
{
    return n ? x >> (64 - 8 * n) : 0;
}

// The sign-magnitude number of k bytes (1 to 8; 0 gives 0) whose top bit is
// the sign, as a two's-complement change.
inline std::uint64_t k01_sign_magnitude(std::uint64_t bytes, unsigned k)
{
    const unsigned top = (8 * k - 1) & 63;
    const std::uint64_t negative = (bytes >> top) & 1;
    const std::uint64_t magnitude = bytes & ~(negative << top);
    return (magnitude ^ (0 - negative)) + negative;
}

// A read position in the bytes of a compressed record. Reads past `size`
// yield zero and never touch memory beyond it; `overrun()` then tells the
// decoder that the record promised more than it holds.
struct k01_byte_reader {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;

    std::uint8_t u8()
    {
        const std::uint8_t v = pos < size ? data[pos] : 0;
        ++pos;
        return v;
    }
    // The next byte without taking it.
    std::uint8_t peek() const { return pos < size ? data[pos] : 0; }
    // The next `n` bytes into `dst` (zero where the record has ended).
    void take(std::uint8_t *dst, std::size_t n)
    {
        if (pos <= size && n <= size - pos) [[likely]] {
            std::memcpy(dst, data + pos, n);
            pos += n;
            return;
        }
        take_near_end(dst, n);
    }
    // The rest of take and be, for reads that reach the record's end: out of
    // line and apart from the hot code, as the decoders inline both at many
    // places and the byte-by-byte loops would make every copy longer than
    // the path nearly every read takes (delta_codes.cpp).
    [[gnu::cold]] void take_near_end(std::uint8_t *dst, std::size_t n);
    [[gnu::cold]] std::uint64_t be_near_end(unsigned n);
    // Whether eight bytes from the read position lie inside the record: the
    // decoders then read a field of any width up to 8 with one load.
    bool has8() const { return pos <= size && size - pos >= 8; }
    // The next eight bytes as a big-endian number, not taken (has8() holds).
    std::uint64_t next8() const { return k01_be_value(data + pos, 8); }
    // The next `n` bytes (at most 8) as a big-endian number.
    std::uint64_t be(unsigned n)
    {
        if (n <= 8 && has8()) [[likely]] {
            const std::uint64_t v = k01_top_bytes(next8(), n);
            pos += n;
            return v;
        }
        return be_near_end(n);
    }
    bool overrun() const { return pos > size; }
};

// A write position in an output buffer of fixed capacity. A write that does
// not fit is not made; the position still advances, so `overflow()` tells the
// caller and `pos` says how long the output would have been.
struct k01_byte_writer {
    std::uint8_t *data;
    std::size_t capacity;
    std::size_t pos;

    void u8(std::uint8_t v)
    {
        if (pos < capacity)
            data[pos] = v;
        ++pos;
    }
    void put(const std::uint8_t *src, std::size_t n)
    {
        if (pos <= capacity && n <= capacity - pos)
            std::memcpy(data + pos, src, n);
        pos += n;
    }
    bool overflow() const { return pos > capacity; }
};

// Decodes a field of n bytes from the code k:
//  - k == fullCode: the next n stream bytes are the field;
//  - k > n or n > 8: status 8, nothing changes and nothing is read;
//  - otherwise the field is the reference plus a sign-magnitude change of k
//    stream bytes (bit 7 of the first is the sign); k = 0 keeps the
//    reference.
// `field` and `ref` may be the same place.
inline void applyDelta(std::uint8_t *field, unsigned n, unsigned k, unsigned fullCode, const std::uint8_t *ref,
                       k01_byte_reader *stream, k01_status *status);
// The rest of applyDelta: a field within eight bytes of the record's end, or
// wider than eight bytes. Out of line (delta_codes.cpp) and apart from the
// hot code: the decoders inline applyDelta at every field, and the
// byte-by-byte path would make each copy several times longer than the path
// nearly every field takes.
[[gnu::cold]] void k01_apply_delta_near_end(std::uint8_t *field, unsigned n, unsigned k, unsigned fullCode,
                                            const std::uint8_t *ref, k01_byte_reader *stream);

// Decodes a field of n bytes from a small code k of b + 1 bits, S = 2^b:
// k == S takes the next n stream bytes; otherwise the field is the reference
// plus k read as a (b + 1)-bit two's-complement number (0 to S - 1 add, S + 1
// to 2S - 1 subtract S - 1 to 1), carried through the whole field. Only the
// escape reads from the stream. Fields wider than 8 bytes are left unchanged.
inline void applySmallDelta(std::uint8_t *field, unsigned n, unsigned S, unsigned k, const std::uint8_t *ref,
                            k01_byte_reader *stream);

// The low n bytes (1 to 8) of v read as a two's-complement number.
inline std::int64_t k01_be_signed(std::uint64_t v, unsigned n)
{
    const unsigned unused = 64 - 8 * n;
    return std::int64_t(v << unused) >> unused;
}

// Copies and clears of the decoders' whole state images (a few hundred
// bytes). They are out of line on purpose: with the size known where they are
// called, compilers expand such copies into string instructions whose start-up
// costs more than the copy; the library's memcpy and memset move them in
// vector registers.
void k01_copy_image(void *to, const void *from, std::size_t n);
void k01_clear_image(void *to, std::size_t n);

// Arithmetic on n-byte fields. A field of 1 to 8 bytes is one 64-bit number;
// only wider strings (none of the record forms has one, but the helpers take
// any width) go byte by byte, in delta_codes.cpp.
void beAddWide(std::uint8_t *a, const std::uint8_t *b, std::size_t n);
bool beSubWide(std::uint8_t *a, const std::uint8_t *b, std::size_t n);
void beExtrapolateWide(std::uint8_t *out, const std::uint8_t *older, const std::uint8_t *newer, std::size_t n);
void beShiftRightWide(std::uint8_t *a, std::size_t n, unsigned s);

// a <- a + b over n bytes.
inline void beAdd(std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    if (n > 8)
        return beAddWide(a, b, n);
    const unsigned w = unsigned(n);
    k01_be_store_value(a, k01_be_value(a, w) + k01_be_value(b, w), w);
}
// a <- a - b over n bytes; returns true when a borrow left the top byte.
inline bool beSub(std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    if (n > 8)
        return beSubWide(a, b, n);
    const unsigned w = unsigned(n);
    const std::uint64_t x = k01_be_value(a, w), y = k01_be_value(b, w);
    k01_be_store_value(a, x - y, w);
    return y > x;
}
// out <- 2 * newer - older over n bytes: the linear prediction of the next
// value. `out` may be the same place as either input.
inline void beExtrapolate(std::uint8_t *out, const std::uint8_t *older, const std::uint8_t *newer, std::size_t n)
{
    if (n > 8)
        return beExtrapolateWide(out, older, newer, n);
    const unsigned w = unsigned(n);
    k01_be_store_value(out, 2 * k01_be_value(newer, w) - k01_be_value(older, w), w);
}
// Arithmetic right shift of an n-byte string by s bits (0 to 8; more counts
// as 8), filling from the sign bit.
inline void beShiftRight(std::uint8_t *a, std::size_t n, unsigned s)
{
    if (n == 0 || s == 0)
        return;
    s = s < 8 ? s : 8;
    if (n > 8)
        return beShiftRightWide(a, n, s);
    const unsigned w = unsigned(n);
    k01_be_store_value(a, std::uint64_t(k01_be_signed(k01_be_value(a, w), w) >> s), w);
}

// The value of a field of n bytes (1 to 8) from the code k (k == fullCode,
// or k <= n) when `next8` holds the next eight stream bytes: one load for
// either case, as the codes of neighbouring fields vary from record to record
// and choosing without a branch pays. `used` is the number of stream bytes
// the code takes.
struct k01_delta_value {
    std::uint64_t value;
    unsigned used;
};
// The same against a reference already held as a number (a decoder that
// keeps its state in host order); only the low n bytes of the value count.
inline k01_delta_value k01_delta_apply(unsigned n, unsigned k, unsigned fullCode, std::uint64_t ref,
                                       std::uint64_t next8)
{
    const bool raw = k == fullCode;
    const unsigned used = raw ? n : k;
    const std::uint64_t bytes = k01_top_bytes(next8, used);
    const std::uint64_t v = ref + k01_sign_magnitude(bytes, k);
    return {raw ? bytes : v, used};
}
inline k01_delta_value k01_delta_decode(unsigned n, unsigned k, unsigned fullCode, const std::uint8_t *ref,
                                        std::uint64_t next8)
{
    return k01_delta_apply(n, k, fullCode, k01_be_value(ref, n), next8);
}

// Both codes sit on the hot path of every compressed epoch: fields are at
// most 8 bytes wide, so the arithmetic is done on one 64-bit number.
inline void applyDelta(std::uint8_t *field, unsigned n, unsigned k, unsigned fullCode, const std::uint8_t *ref,
                       k01_byte_reader *stream, k01_status *status)
{
    if (k != fullCode && (k > n || n > 8)) {
        *status = 8;
        return;
    }
    if (n <= 8 && stream->has8()) [[likely]] {
        const k01_delta_value d = k01_delta_decode(n, k, fullCode, ref, stream->next8());
        k01_be_store_value(field, d.value, n);
        stream->pos += d.used;
        return;
    }
    k01_apply_delta_near_end(field, n, k, fullCode, ref, stream);
}

inline void applySmallDelta(std::uint8_t *field, unsigned n, unsigned S, unsigned k, const std::uint8_t *ref,
                            k01_byte_reader *stream)
{
    if (k == S) {
        stream->take(field, n);
        return;
    }
    if (n > 8)
        return; // fields of the compressed forms are 1 or 2 bytes wide
    // k read as a two's-complement number of b + 1 bits.
    const std::int64_t change = k < S ? std::int64_t(k) : std::int64_t(k) - std::int64_t(2 * S);
    k01_be_store_value(field, k01_be_value(ref, n) + std::uint64_t(change), n);
}
