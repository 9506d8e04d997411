// K0x record forms: the length rule, its inverse, the packed types and the
// record checksum.
//
// A record in full form is: lead byte 0x02, length low byte, type, fourth byte
// (length high byte for the types that have one, else the first body byte),
// body, 16-bit checksum (high byte first), end byte 0x03. Its length counts
// every byte. In the compact form of compressed blocks a record has no lead
// byte, checksum or end byte, and its length counts only what remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Packed types carry no checksum that the framing checks and are rebuilt into
// plain records by their pre-decoders before they are decoded.
constexpr bool k01_is_packed_type(unsigned type)
{
    switch (type) {
    case 36: case 37: case 38: case 39: case 41:
    case 54: case 55: case 56: case 57:
    case 66: case 67: case 68: case 69:
    case 74: case 75: case 76: case 77:
    case 84: case 85: case 86:
        return true;
    default:
        return false;
    }
}

// How a type stores its length.
enum class k01_length_form : std::uint8_t {
    low_byte,      // lo only
    plus_256,      // lo + 256 (types 74 to 77); the byte after the type is body
    high_byte,     // lo + 256 * hi
    high_nibble,   // lo + 256 * (hi & 0x0F) (type 35): the upper four bits are body
};

constexpr k01_length_form k01_length_form_of(unsigned type)
{
    switch (type) {
    case 74: case 75: case 76: case 77:
        return k01_length_form::plus_256;
    case 27: case 29: case 34: case 36: case 37: case 38: case 39:
    case 56: case 57: case 98: case 99:
        return k01_length_form::high_byte;
    case 35:
        return k01_length_form::high_nibble;
    default:
        return k01_length_form::low_byte;
    }
}

// The length rule: the record length from its low byte, type and the byte
// after the type.
constexpr std::uint16_t k01_record_length(unsigned type, std::uint8_t lo, std::uint8_t hi)
{
    switch (k01_length_form_of(type)) {
    case k01_length_form::plus_256: return std::uint16_t(lo + 256);
    case k01_length_form::high_byte: return std::uint16_t(lo + 256 * hi);
    case k01_length_form::high_nibble: return std::uint16_t(lo + 256 * (hi & 0x0F));
    case k01_length_form::low_byte: break;
    }
    return lo;
}

// The inverse: writes `length` back into `*lo` and, for the types whose byte
// after the type holds length bits, into `*hi` (type 35 keeps the upper four
// bits of `*hi`). For every other type `*hi` is left alone.
constexpr void k01_store_record_length(unsigned type, std::uint16_t length, std::uint8_t *lo, std::uint8_t *hi)
{
    *lo = std::uint8_t(length & 0xFF);
    switch (k01_length_form_of(type)) {
    case k01_length_form::high_byte: *hi = std::uint8_t(length >> 8); break;
    case k01_length_form::high_nibble: *hi = std::uint8_t((*hi & 0xF0) | ((length >> 8) & 0x0F)); break;
    case k01_length_form::plus_256:
    case k01_length_form::low_byte: break;
    }
}

// The record checksum: the sum of the bytes modulo 65536. Eight bytes are
// added at a time: the odd and the even bytes of a word go into four 16-bit
// lanes (at most 510 a word), so 128 words fit in the lanes without a carry
// from one into the next; then the lanes are added.
inline std::uint16_t byteSumChecksum(const std::uint8_t *bytes, std::size_t count)
{
    constexpr std::uint64_t kEveryOther = 0x00FF00FF00FF00FFu;
    constexpr std::size_t kWordsPerRun = 128;
    std::uint64_t sum = 0;
    std::size_t i = 0;
    while (count - i >= 8) {
        const std::size_t words = (count - i) / 8 < kWordsPerRun ? (count - i) / 8 : kWordsPerRun;
        std::uint64_t lanes = 0;
        for (const std::size_t end = i + 8 * words; i < end; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            lanes += (w & kEveryOther) + ((w >> 8) & kEveryOther);
        }
        sum += (lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) + (lanes >> 48);
    }
    for (; i < count; ++i)
        sum += bytes[i];
    return std::uint16_t(sum);
}

// True when a full-form record of `length` bytes carries, at length - 3, the
// checksum of the bytes before it (high byte first). A record shorter than 3
// bytes has no room for one and fails.
inline bool k01_checksum_matches(const std::uint8_t *record, std::size_t length)
{
    if (length < 3)
        return false;
    const std::uint16_t stored = std::uint16_t(record[length - 3] << 8 | record[length - 2]);
    return stored == byteSumChecksum(record, length - 3);
}
