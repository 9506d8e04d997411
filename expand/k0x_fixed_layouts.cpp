// Decoders of the K0x record types with fixed layouts.
//
// Each fills the structure that the DAT twin of the record fills and writes
// the current header as that DAT record would carry it. Where the K0x record
// holds its DAT twin's fields in the same order, at the same or a shifted
// offset, the DAT layout table is read big-endian with that shift; the
// tables below describe only what exists in K0x form alone.
//
// Counts taken from a record never let a decoder write past its structure:
// lists are cut to what the structure holds, while counts and DAT lengths
// are reported as the record states them (as a DAT twin would carry them).
#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "expand/k0x_decode.h"
#include "expand/k0x_decoders.h"
#include "expand/field_readers.h"
#include "reader/k01_records.h"

namespace {

constexpr k01_order kBig = k01_order::big;

// One field of a layout whose position depends on the record's content.
void copy_one(void *dst, std::size_t dst_size, k01_bytes rec, std::size_t at, std::size_t to, k01_kind kind,
              std::size_t count = 1)
{
    const k01_field f{std::uint16_t(at), std::uint16_t(to), kind, std::uint16_t(count)};
    k01_copy_fields(dst, dst_size, rec, &f, 1, kBig);
}

// ---- type 11 -------------------------------------------------------------

// The nine leading values, stored as doubles from scaled integers.
constexpr k01_scaled_field kRec11Scaled[] = {
    k01_sf64(3, 0, 4, -31),  k01_sf64(7, 8, 4, -30),  k01_sf64(11, 16, 4, -12),
    k01_sf64(15, 24, 4, -9), k01_sf64(19, 32, 4, -17), k01_sf64(23, 40, 2, -3, false),
    k01_sf64(25, 48, 4, -44), k01_sf64(29, 56, 4, -32), k01_sf64(33, 64, 4, -21),
};
constexpr k01_field kRec11Tail[] = {
    k01_fx(37, 72, k01_kind::u32), // timeMs
    k01_fx(41, 76, k01_kind::u8, 2),
};
constexpr std::size_t kRec11Lists = 78;

// ---- type 29 -------------------------------------------------------------

constexpr k01_scaled_field kRec29Position[] = {
    k01_sf64(20, 16, 6, -40),        k01_sf64(26, 24, 6, -39),        k01_sf64(32, 32, 4, -12),
    k01_sf64(36, 40, 4, -21),        k01_sf64(40, 48, 4, -21),        k01_sf64(44, 56, 4, -21),
    k01_sf32(48, 64, 4, -26),        k01_sf32(52, 68, 4, -17),        k01_sf32(56, 76, 2, -4, false),
    k01_sf32(58, 80, 2, -4, false),  k01_sf32(60, 84, 2, -4, false),  k01_sf32(62, 88, 2, -11, false),
    k01_sf32(64, 92, 2, -11, false), k01_sf32(66, 96, 2, -11, false), k01_sf32(68, 100, 2, -14, false),
};
constexpr k01_field kRec29Header[] = {
    k01_fx(5, 1, k01_kind::u16),
    k01_fx(7, 3, k01_kind::u32),
    k01_fx(11, 7, k01_kind::u8, 8),
};

} // namespace

std::uint16_t k01_k0x_rec11(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    std::uint8_t *s = reader->rec.rec11;
    std::memset(s, 0, sizeof reader->rec.rec11);
    k01_copy_scaled_layout(s, rec, kRec11Scaled);
    k01_copy_layout(s, sizeof reader->rec.rec11, rec, kRec11Tail, kBig);
    const unsigned n = k01_get_u8(rec, 42);
    // Both lists lie back to back in record and structure alike; a count
    // above 32 keeps what the structure holds.
    const std::size_t list_bytes = std::min<std::size_t>(2 * n, sizeof reader->rec.rec11 - kRec11Lists);
    k01_get_bytes(s + kRec11Lists, rec, 43, std::uint16_t(list_bytes));
    // Two optional bytes after the lists carry 8 more bits of the first two
    // values; they are there when they end before the checksum.
    if (rec.size() >= 2 * n + 48) {
        const auto low0 = std::int8_t(k01_get_u8(rec, std::uint16_t(43 + 2 * n)));
        const auto low1 = std::int8_t(k01_get_u8(rec, std::uint16_t(44 + 2 * n)));
        k01_store(s, 0, k01_fetch<double>(s, 0) + std::ldexp(double(low0), -39));
        k01_store(s, 8, k01_fetch<double>(s, 8) + std::ldexp(double(low1), -38));
    }
    return k01_k0x_put_header(reader, 2 * (n + 41), 0, 11);
}

std::uint16_t k01_k0x_body_copy(k01_reader *reader, k01_bytes rec, std::uint16_t type)
{
    // The body runs from offset 3 to the checksum. A length byte below 6
    // leaves no body (the count would otherwise wrap past the buffer).
    const unsigned length = k01_get_u8(rec, 1);
    const unsigned count = length >= 6 ? length - 6 : 0;
    std::memset(reader->rec.body, 0, sizeof reader->rec.body);
    k01_get_bytes(reader->rec.body, rec, 3, std::uint16_t(std::min<std::size_t>(count, sizeof reader->rec.body)));
    return k01_k0x_put_header(reader, 4 + count, 0, std::uint8_t(type));
}

std::uint16_t k01_k0x_rec16(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    // Subtype in byte 3, the body from 4 to the checksum.
    const std::size_t count = std::min(k01_k0x_body_span(rec, 4), sizeof reader->rec.rec16);
    std::memset(reader->rec.rec16, 0, sizeof reader->rec.rec16);
    k01_get_bytes(reader->rec.rec16, rec, 4, std::uint16_t(count));
    return k01_k0x_put_header(reader, 4 + count, k01_get_u8(rec, 3), 16);
}

std::uint16_t k01_k0x_rec22(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    std::uint8_t *s = reader->rec.rec22;
    const std::size_t size = sizeof reader->rec.rec22;
    std::memset(s, 0, size);
    reader->k0x_layout_22 = 1;
    // Fields follow one another; the byte lists hold n + 1 entries and the
    // four word lists n + 1 words each. n above 7 keeps the first 8 entries
    // of every list and still finds the later fields where they are.
    const unsigned n = k01_get_u8(rec, 3);
    const unsigned kept = std::min(n + 1, K01_REC22_SLOTS);
    s[0] = std::uint8_t(n);
    copy_one(s, size, rec, 4, offsetof(rec22_t, values), k01_kind::f64, 4);
    copy_one(s, size, rec, 36, offsetof(rec22_t, bytes1), k01_kind::u8, 8);
    copy_one(s, size, rec, 44, offsetof(rec22_t, list1), k01_kind::u8, kept);
    copy_one(s, size, rec, 45 + n, offsetof(rec22_t, bytes2), k01_kind::u8, 6);
    copy_one(s, size, rec, 51 + n, offsetof(rec22_t, list2), k01_kind::u8, kept);
    copy_one(s, size, rec, 52 + 2 * n, offsetof(rec22_t, words), k01_kind::u16, 4);
    for (unsigned k = 0; k < 4; ++k)
        copy_one(s, size, rec, 60 + 2 * n + 4 * (n + 1) * k, offsetof(rec22_t, lists) + 32 * k, k01_kind::u32, kept);
    const unsigned e = 76 + 18 * n;
    copy_one(s, size, rec, e, offsetof(rec22_t, tail16), k01_kind::u16);
    copy_one(s, size, rec, e + 2, offsetof(rec22_t, tail32), k01_kind::u32, 2);
    copy_one(s, size, rec, e + 10, offsetof(rec22_t, tail16b), k01_kind::u16, 2);
    return k01_k0x_put_header(reader, 90 + 18 * n, 0, 22);
}

std::uint16_t k01_k0x_rec24(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    std::memset(reader->rec.rec24, 0, sizeof reader->rec.rec24);
    reader->k0x_layout_24 = 1;
    k01_copy_layout(reader->rec.rec24, sizeof reader->rec.rec24, rec, k01_k0x_rec24_layout, kBig);
    return k01_k0x_put_header(reader, 108, 0, 24);
}

std::uint16_t k01_k0x_rec29(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    std::uint8_t *s = reader->rec.rec29;
    const std::size_t size = sizeof reader->rec.rec29;
    std::memset(s, 0, size);
    // Header block; the K0x block length bytes are not read, the DAT block
    // lengths are set here.
    s[0] = 15;
    k01_copy_layout(s, size, rec, kRec29Header, kBig);
    const unsigned sats = s[8], flags = s[11], mode = s[13];
    if (s[9] > 116 || sats > 116)
        return k01_k0x_put_long_header(reader, 15 + 4, 29);

    // Position block.
    s[15] = 93;
    k01_copy_scaled_layout(s, rec, kRec29Position);
    const double east = k01_fetch<float>(s, 76), north = k01_fetch<float>(s, 80);
    k01_store(s, 72, float(std::sqrt(east * east + north * north)));
    const double rms = k01_get_scaled(rec, 70, 2, -11, false);
    k01_store(s, 104, float(rms * rms));
    unsigned p = 72;

    if (mode >= 3 && mode <= 6) { // correction block
        s[108] = 7;
        s[109] = k01_get_u8(rec, 73);
        k01_store(s, 110, float(k01_get_scaled(rec, 74, 2, -6, false)));
        s[114] = k01_get_u8(rec, 76);
        p = 77;
    }
    if (flags & 0x02) { // extra block of 9 or 10 bytes
        const unsigned c = k01_get_u8(rec, std::uint16_t(p));
        k01_store(s, 134, float(k01_get_scaled(rec, std::uint16_t(p + 1), 4, -16, true)));
        k01_store(s, 138, float(k01_get_scaled(rec, std::uint16_t(p + 5), 4, -16, true)));
        if (c == 9) {
            s[142] = 0;
            p += 9;
        } else {
            s[142] = k01_get_u8(rec, std::uint16_t(p + 9));
            p += 10;
        }
        s[133] = 10;
    }
    if (flags & 0x10) { // clock block: up to 7 items of variable width
        s[147] = 3;
        const unsigned b = k01_get_u8(rec, std::uint16_t(p + 1));
        const unsigned items = (b >> 4) & 7;
        s[148] = std::uint8_t(b & 0x0F);
        s[149] = std::uint8_t(items);
        unsigned q = p + 2;
        for (unsigned i = 0; i < items; ++i) {
            const unsigned d = k01_get_u8(rec, std::uint16_t(q));
            const unsigned w = (d >> 4) & 7;
            s[150 + i] = std::uint8_t(d & 0x0F);
            k01_store(s, 158 + 8 * i, k01_get_scaled(rec, std::uint16_t(q + 1), w, -28, true));
            q += 1 + w;
            s[147] = std::uint8_t(s[147] + 9);
        }
        p = q;
    }
    // Satellite list: 116 entries fill the structure exactly.
    k01_get_bytes(s + 223, rec, std::uint16_t(p + 1), std::uint16_t(3 * sats));
    s[222] = std::uint8_t(3 * sats + 1);

    const unsigned length = s[0] + s[15] + s[108] + s[133] + s[147] + s[222] + 4;
    const k01_expand_t &opt = reader->options;
    for (unsigned i = 0; i < sats; ++i) {
        std::uint8_t &sv = s[223 + 3 * i];
        std::uint8_t &sys = s[224 + 3 * i];
        if (opt.sys5ToSys7 && sys == 5) {
            sv = k01_k0x_remap_sys5(sv);
            sys = 7;
        }
        if (opt.sys7ToSys10 && sys == 7)
            sys = 10;
    }
    return k01_k0x_put_long_header(reader, length, 29);
}

std::uint16_t k01_k0x_rec40(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    std::uint8_t *s = reader->rec.rec40;
    std::memset(s, 0, sizeof reader->rec.rec40);
    const std::uint8_t subtype = k01_get_u8(rec, 3);
    k01_store(s, 0, k01_be<std::uint16_t>(rec, 4)); // week
    k01_store(s, 2, k01_be<std::uint32_t>(rec, 6));
    // Entries of three bytes up to the checksum; the structure holds 20.
    constexpr unsigned kMaxEntries = 20;
    unsigned count = 0;
    for (std::size_t at = 10; at + 3 < rec.size() && count < kMaxEntries; at += 3, ++count) {
        const std::uint8_t kind = k01_get_u8(rec, std::uint16_t(at));
        const std::uint16_t raw = k01_be<std::uint16_t>(rec, at + 1);
        double value;
        if (kind == 7 || kind == 8)
            value = raw;
        else if (kind == 6)
            value = std::int16_t(raw);
        else
            value = std::int16_t(raw) / 100.0;
        s[7 + 9 * count] = kind;
        k01_store(s, 8 + 9 * count, value);
    }
    s[6] = std::uint8_t(count);
    return k01_k0x_put_header(reader, 11 + 9 * count, subtype, 40);
}

std::uint16_t k01_k0x_rec98(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    std::uint8_t *s = reader->rec.rec98;
    std::memset(s, 0, sizeof reader->rec.rec98);
    s[0] = k01_get_u8(rec, 4);
    k01_store(s, 1, k01_be<std::uint16_t>(rec, 5));
    k01_store(s, 3, k01_be<std::uint32_t>(rec, 7));
    std::size_t data = 11;
    if (s[0] & 0x80) {
        s[7] = k01_get_u8(rec, 11);
        data = 12;
    }
    // The payload runs to the checksum; the structure keeps 1,024 bytes of it.
    const std::size_t count = k01_k0x_body_span(rec, data);
    k01_get_bytes(s + 8, rec, std::uint16_t(data), std::uint16_t(std::min<std::size_t>(count, sizeof reader->rec.rec98 - 8)));
    return k01_k0x_put_long_header(reader, unsigned(data + count), 98);
}

std::uint16_t k01_k0x_rec99(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    std::uint8_t *s = reader->rec.rec99;
    constexpr std::size_t kCapacity = sizeof reader->rec.rec99 - 7;
    std::memset(s, 0, sizeof reader->rec.rec99);
    s[0] = k01_get_u8(rec, 4); // coding
    k01_store(s, 1, k01_be<std::uint16_t>(rec, 5));
    k01_store(s, 3, k01_be<std::uint32_t>(rec, 7));
    const std::size_t payload = k01_k0x_body_span(rec, 11);
    std::size_t data;
    if (s[0] == 1) {
        // A zlib stream that fails to decode, or decodes to more than the
        // structure holds, is refused instead of being delivered as good.
        uLongf out = kCapacity;
        const Bytef *in = payload ? rec.data() + 11 : reinterpret_cast<const Bytef *>("");
        if (uncompress(s + 7, &out, in, uLong(payload)) != Z_OK) {
            reader->expand.decoder_status = K01_ZLIB_FAILED;
            return 0;
        }
        data = out;
    } else {
        data = std::min(payload, kCapacity);
        k01_get_bytes(s + 7, rec, 11, std::uint16_t(data));
    }
    return k01_k0x_put_long_header(reader, unsigned(data + 11), 99);
}

// Not yet decoded: these wait for their DAT layout tables.
#define K01_PLACEHOLDER(name) \
    std::uint16_t name(k01_reader *, k01_bytes, std::uint16_t) { return 0; }
K01_PLACEHOLDER(k01_k0x_rec5)
K01_PLACEHOLDER(k01_k0x_rec12)
K01_PLACEHOLDER(k01_k0x_rec15)
K01_PLACEHOLDER(k01_k0x_rec21)
K01_PLACEHOLDER(k01_k0x_rec25)
K01_PLACEHOLDER(k01_k0x_rec26)
K01_PLACEHOLDER(k01_k0x_rec31)
K01_PLACEHOLDER(k01_k0x_rec32)
K01_PLACEHOLDER(k01_k0x_rec34)
