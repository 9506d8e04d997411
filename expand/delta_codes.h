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

#include "reader/k01_status.h"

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
    void take(std::uint8_t *dst, std::size_t n);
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
    void put(const std::uint8_t *src, std::size_t n);
    bool overflow() const { return pos > capacity; }
};

// a <- a + b over n bytes.
void beAdd(std::uint8_t *a, const std::uint8_t *b, std::size_t n);
// a <- a - b over n bytes; returns true when a borrow left the top byte.
bool beSub(std::uint8_t *a, const std::uint8_t *b, std::size_t n);
// out <- 2 * newer - older over n bytes: the linear prediction of the next
// value. `out` may be the same place as either input.
void beExtrapolate(std::uint8_t *out, const std::uint8_t *older, const std::uint8_t *newer, std::size_t n);
// Arithmetic right shift of an n-byte string by s bits (0 to 8), filling from
// the sign bit.
void beShiftRight(std::uint8_t *a, std::size_t n, unsigned s);

// Decodes a field of n bytes from the code k:
//  - k == fullCode: the next n stream bytes are the field;
//  - k > n or n > 8: status 8, nothing changes and nothing is read;
//  - otherwise the field is the reference plus a sign-magnitude change of k
//    stream bytes (bit 7 of the first is the sign); k = 0 keeps the
//    reference.
// `field` and `ref` may be the same place.
void applyDelta(std::uint8_t *field, unsigned n, unsigned k, unsigned fullCode, const std::uint8_t *ref,
                k01_byte_reader *stream, k01_status *status);

// Decodes a field of n bytes from a small code k of b + 1 bits, S = 2^b:
// k == S takes the next n stream bytes; otherwise the field is the reference
// plus k read as a (b + 1)-bit two's-complement number (0 to S - 1 add, S + 1
// to 2S - 1 subtract S - 1 to 1), carried through the whole field. Only the
// escape reads from the stream. Fields wider than 8 bytes keep the reference.
void applySmallDelta(std::uint8_t *field, unsigned n, unsigned S, unsigned k, const std::uint8_t *ref,
                     k01_byte_reader *stream);
