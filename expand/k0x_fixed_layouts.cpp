// Decoders of the K0x record types with fixed layouts.
//
// Each fills the structure that the DAT twin of the record fills and writes
// the current header as that DAT record would carry it. Where the K0x record
// holds its DAT twin's fields in the same order, at the same or a shifted
// offset, the DAT layout table is read big-endian with that shift; the
// tables below describe only what exists in K0x form alone.
//
// Fields are read through the record without its checksum and end byte, so
// a field that a short record does not hold reads as zero, as it does in
// DAT, and never as checksum bytes.
//
// Counts taken from a record never let a decoder write past its structure:
// lists are cut to what the structure holds. The DAT length is the one the
// record's own counts give, as its DAT twin's header would carry it (type 40
// counts the entries it keeps, at most 20). A count kept in the structure is
// the record's, except where the DAT decoder of the type stores the number
// of entries it kept (types 33 and 34), which the K0x decoder does too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "expand/field_readers.h"
#include "expand/k0x_decode.h"
#include "expand/k0x_decoders.h"
#include "expand/satellite_systems.h"
#include "reader/crc24q.h"
#include "k01/k01_records.h"
#include "reader/rec_layouts.h"

namespace {

constexpr k01_order kBig = k01_order::big;
// Type 24 in a K0x record: the twelve doubles from offset 3, then the two
// 32-bit numbers.
constexpr k01_field k01_k0x_rec24_layout[] = {
    k01_fx(3, 0, k01_kind::f64, 12),
    k01_fx(99, 96, k01_kind::u32),
    k01_fx(103, 100, k01_kind::u32),
};
static_assert(k01_layout_end(k01_k0x_rec24_layout) == sizeof(rec24_t));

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
// timeMs, a byte and n follow at the DAT layout's offsets less 39.
constexpr int kRec11TailShift = 37 - 76;

// ---- type 29 -------------------------------------------------------------

constexpr k01_scaled_field kRec29Position[] = {
    k01_sf64(20, 16, 6, -40),        k01_sf64(26, 24, 6, -39),        k01_sf64(32, 32, 4, -12),
    k01_sf64(36, 40, 4, -21),        k01_sf64(40, 48, 4, -21),        k01_sf64(44, 56, 4, -21),
    k01_sf32(48, 64, 4, -26),        k01_sf32(52, 68, 4, -17),        k01_sf32(56, 76, 2, -4, false),
    k01_sf32(58, 80, 2, -4, false),  k01_sf32(60, 84, 2, -4, false),  k01_sf32(62, 88, 2, -11, false),
    k01_sf32(64, 92, 2, -11, false), k01_sf32(66, 96, 2, -11, false), k01_sf32(68, 100, 2, -14, false),
};

} // namespace

std::uint16_t k01_k0x_rec11(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec11;
    std::memset(s, 0, sizeof reader->rec.rec11);
    k01_copy_scaled_layout(s, rec, kRec11Scaled);
    k01_copy_fields_within(s, sizeof reader->rec.rec11, rec, k01_layout_rec11, offsetof(rec11_t, timeMs),
                           offsetof(rec11_t, lists), kBig, kRec11TailShift);
    const unsigned n = k01_get_u8(rec, 42);
    // Both lists lie back to back in record and structure alike; a count
    // above 32 keeps what the structure holds.
    const std::size_t list_bytes = std::min<std::size_t>(2 * n, 2 * K01_REC11_MAX_LIST);
    k01_get_bytes(s + offsetof(rec11_t, lists), rec, 43, std::uint16_t(list_bytes));
    // Two optional bytes after the lists carry 8 more bits of the first two
    // values; they are there when they end before the checksum.
    if (record.size() >= 2 * n + 48) {
        const auto low0 = std::int8_t(k01_get_u8(rec, std::uint16_t(43 + 2 * n)));
        const auto low1 = std::int8_t(k01_get_u8(rec, std::uint16_t(44 + 2 * n)));
        k01_store(s, 0, k01_fetch<double>(s, 0) + std::ldexp(double(low0), -39));
        k01_store(s, 8, k01_fetch<double>(s, 8) + std::ldexp(double(low1), -38));
    }
    return k01_k0x_put_header(reader, 2 * (n + 41), 0, 11);
}

std::uint16_t k01_k0x_body_copy(k01_reader *reader, k01_bytes record, std::uint16_t type)
{
    const k01_bytes rec = k01_k0x_fields(record);
    // The body runs from offset 3 to the checksum. A length byte below 6
    // leaves no body (the count would otherwise wrap past the buffer).
    const unsigned length = k01_get_u8(rec, 1);
    const unsigned count = length >= 6 ? length - 6 : 0;
    std::memset(reader->rec.body, 0, sizeof reader->rec.body);
    k01_get_bytes(reader->rec.body, rec, 3, std::uint16_t(std::min<std::size_t>(count, sizeof reader->rec.body)));
    return k01_k0x_put_header(reader, 4 + count, 0, std::uint8_t(type));
}

std::uint16_t k01_k0x_rec16(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    // Subtype in byte 3, the body from 4 to the checksum.
    const std::size_t count = std::min(k01_k0x_body_span(record, 4), sizeof reader->rec.rec16);
    std::memset(reader->rec.rec16, 0, sizeof reader->rec.rec16);
    k01_get_bytes(reader->rec.rec16, rec, 4, std::uint16_t(count));
    return k01_k0x_put_header(reader, 4 + count, k01_get_u8(rec, 3), 16);
}

std::uint16_t k01_k0x_rec22(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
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

std::uint16_t k01_k0x_rec24(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::memset(reader->rec.rec24, 0, sizeof reader->rec.rec24);
    reader->k0x_layout_24 = 1;
    k01_copy_layout(reader->rec.rec24, sizeof reader->rec.rec24, rec, k01_k0x_rec24_layout, kBig);
    return k01_k0x_put_header(reader, 108, 0, 24);
}

std::uint16_t k01_k0x_rec29(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec29;
    const std::size_t size = sizeof reader->rec.rec29;
    std::memset(s, 0, size);
    // Header block; the K0x block length bytes are not read, the DAT block
    // lengths are set here.
    s[offsetof(rec29_t, hdrLen)] = 15;
    k01_copy_fields_within(s, size, rec, k01_layout_rec29_header, 1, offsetof(rec29_t, posLen), kBig, 0);
    const unsigned sats = s[offsetof(rec29_t, numSvEntries)], flags = s[offsetof(rec29_t, blockFlags)];
    const unsigned fix_type = s[offsetof(rec29_t, fixType)];
    if (s[offsetof(rec29_t, numSVsUsed)] > K01_REC29_MAX_SVS || sats > K01_REC29_MAX_SVS)
        return k01_k0x_put_long_header(reader, 15 + 4, 29);

    // Position block.
    s[offsetof(rec29_t, posLen)] = 93;
    k01_copy_scaled_layout(s, rec, kRec29Position);
    // Not carried: the position dilution (from the horizontal and vertical
    // ones) and the variance of unit weight (the square of a carried value).
    const double h = k01_fetch<float>(s, offsetof(rec29_t, hdop)), v = k01_fetch<float>(s, offsetof(rec29_t, vdop));
    k01_store(s, offsetof(rec29_t, pdop), float(std::sqrt(h * h + v * v)));
    const double sigma = k01_get_scaled(rec, 70, 2, -11, false);
    k01_store(s, offsetof(rec29_t, unitVariance), float(sigma * sigma));
    unsigned p = 72;

    if (k01_rec29_has_corr(fix_type)) { // correction block
        s[offsetof(rec29_t, corrLen)] = 7;
        s[offsetof(rec29_t, corrMisc)] = k01_get_u8(rec, 73);
        k01_store(s, offsetof(rec29_t, corrAge), float(k01_get_scaled(rec, 74, 2, -6, false)));
        s[offsetof(rec29_t, corrFlags)] = k01_get_u8(rec, 76);
        p = 77;
    }
    if (flags & K01_REC29_FLAG_EXTRA) { // extra block of 9 or 10 bytes
        const unsigned c = k01_get_u8(rec, std::uint16_t(p));
        k01_store(s, offsetof(rec29_t, extraValue), float(k01_get_scaled(rec, std::uint16_t(p + 1), 4, -16, true)));
        k01_store(s, offsetof(rec29_t, extraValue) + 4, float(k01_get_scaled(rec, std::uint16_t(p + 5), 4, -16, true)));
        if (c == 9) {
            s[offsetof(rec29_t, extraByte)] = 0;
            p += 9;
        } else {
            s[offsetof(rec29_t, extraByte)] = k01_get_u8(rec, std::uint16_t(p + 9));
            p += 10;
        }
        s[offsetof(rec29_t, extraLen)] = 10;
    }
    k01_meas_clock_t clock{};
    if (flags & K01_REC29_FLAG_CLOCK) { // clock block: up to 7 items of variable width
        clock.blockLen = 3;
        const unsigned b = k01_get_u8(rec, std::uint16_t(p + 1));
        clock.referenceSystem = std::uint8_t(b & 0x0F);
        clock.count = std::uint8_t((b >> 4) & 7);
        unsigned q = p + 2;
        for (unsigned i = 0; i < clock.count; ++i) {
            const unsigned d = k01_get_u8(rec, std::uint16_t(q));
            const unsigned w = (d >> 4) & 7;
            clock.rt_clktype[i] = std::uint8_t(d & 0x0F);
            clock.systemClockOffset[i] = k01_get_scaled(rec, std::uint16_t(q + 1), w, -28, true);
            q += 1 + w;
            clock.blockLen = std::uint8_t(clock.blockLen + 9);
        }
        std::memcpy(s + offsetof(rec29_t, clock), &clock, sizeof clock);
        p = q;
    }
    // Satellite list: 116 entries fill the structure exactly. Its block
    // length byte wraps above 84 entries, so the DAT length counts the list
    // itself rather than that byte.
    k01_get_bytes(s + offsetof(rec29_t, sv), rec, std::uint16_t(p + 1), std::uint16_t(3 * sats));
    s[offsetof(rec29_t, svListLen)] = std::uint8_t(3 * sats + 1);

    const unsigned length = s[offsetof(rec29_t, hdrLen)] + s[offsetof(rec29_t, posLen)] + s[offsetof(rec29_t, corrLen)] +
                            s[offsetof(rec29_t, extraLen)] + clock.blockLen + (3 * sats + 1) + 4;
    const k01_expand_t &opt = reader->options;
    for (unsigned i = 0; i < sats; ++i) {
        std::uint8_t &sv = s[offsetof(rec29_t, sv) + 3 * i];
        std::uint8_t &sys = s[offsetof(rec29_t, sv) + 3 * i + 1];
        if (opt.sys5ToSys7 && sys == 5) {
            sv = remapSys5Prn(sv);
            sys = 7;
        }
        if (opt.sys7ToSys10 && sys == 7)
            sys = 10;
    }
    return k01_k0x_put_long_header(reader, length, 29);
}

std::uint16_t k01_k0x_rec40(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec40;
    std::memset(s, 0, sizeof reader->rec.rec40);
    const std::uint8_t subtype = k01_get_u8(rec, 3);
    // The week and a u32 at their DAT offsets; no count byte follows them.
    k01_copy_fields_within(s, sizeof reader->rec.rec40, rec, k01_layout_rec40, 0, offsetof(rec40_t, count), kBig, 0);
    // Entries of three bytes up to the checksum; the structure holds 20.
    unsigned count = 0;
    for (std::size_t at = 10; at < rec.size() && count < K01_REC40_MAX_ENTRIES; at += 3, ++count) {
        const std::uint8_t kind = k01_get_u8(rec, std::uint16_t(at));
        const std::uint16_t raw = k01_be<std::uint16_t>(rec, at + 1);
        double value;
        if (kind == 7 || kind == 8)
            value = raw;
        else if (kind == 6)
            value = std::int16_t(raw);
        else
            value = std::int16_t(raw) / 100.0;
        const std::size_t entry = offsetof(rec40_t, entries) + K01_REC40_ENTRY_SIZE * count;
        s[entry] = kind;
        k01_store(s, entry + 1, value);
    }
    s[offsetof(rec40_t, count)] = std::uint8_t(count);
    return k01_k0x_put_header(reader, 11 + 9 * count, subtype, 40);
}

std::uint16_t k01_k0x_rec98(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec98;
    std::memset(s, 0, sizeof reader->rec.rec98);
    // The DAT layout at its own offsets: the record's length high byte sits
    // where the DAT header keeps it.
    k01_copy_layout(s, sizeof reader->rec.rec98, rec, k01_layout_rec98, kBig);
    std::size_t data = K01_REC98_PAYLOAD_AT;
    if (s[0] & K01_REC98_FLAG_EXTRA) {
        k01_copy_layout(s, sizeof reader->rec.rec98, rec, k01_layout_rec98_extra, kBig);
        ++data;
    }
    // The payload runs to the checksum; the structure keeps 1,024 bytes of it.
    const std::size_t count = k01_k0x_body_span(record, data);
    k01_get_bytes(s + offsetof(rec98_t, payload), rec, std::uint16_t(data),
                  std::uint16_t(std::min(count, sizeof(rec98_t::payload))));
    return k01_k0x_put_long_header(reader, unsigned(data + count), 98);
}

std::uint16_t k01_k0x_rec99(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec99;
    constexpr std::size_t kCapacity = sizeof(rec99_t::payload);
    std::memset(s, 0, sizeof reader->rec.rec99);
    k01_copy_layout(s, sizeof reader->rec.rec99, rec, k01_layout_rec99, kBig); // coding first
    const std::size_t payload = k01_k0x_body_span(record, K01_REC99_PAYLOAD_AT);
    std::size_t data;
    if (s[0] == 1) {
        // A zlib stream that fails to decode, or decodes to more than the
        // structure holds, is refused instead of being delivered as good.
        uLongf out = kCapacity;
        const Bytef *in = payload ? rec.data() + K01_REC99_PAYLOAD_AT : reinterpret_cast<const Bytef *>("");
        if (uncompress(s + offsetof(rec99_t, payload), &out, in, uLong(payload)) != Z_OK) {
            reader->expand.decoder_status = K01_ZLIB_FAILED;
            return 0;
        }
        data = out;
    } else {
        data = std::min(payload, kCapacity);
        k01_get_bytes(s + offsetof(rec99_t, payload), rec, K01_REC99_PAYLOAD_AT, std::uint16_t(data));
    }
    return k01_k0x_put_long_header(reader, unsigned(data + K01_REC99_PAYLOAD_AT), 99);
}

// ---- the types that carry their DAT twin's layout ------------------------

namespace {

// Type 5, subtype 7 in K0x form: a double where DAT has a u16, the count
// further on, the byte pairs behind it.
constexpr k01_field kRec5Sub7[] = {
    k01_fx(4, 0, k01_kind::u16),
    k01_fx(6, 2, k01_kind::f64),
    k01_fx(14, offsetof(rec5_sub7_t, count), k01_kind::u16),
};
constexpr std::uint16_t kRec5Sub7Pairs = 16;
// Subtype 0: the text at 47 holds as many bytes as the u8 at 46 says.
constexpr std::uint16_t kRec5TextLength = 46, kRec5Text = 47, kRec5TextMax = 51;
// Subtype 1: the 4-byte field at 40 is kept as the record has it.
constexpr std::uint16_t kRec5Raw = 40;

// Type 12: the count and the fields up to the week lie one byte before their
// DAT offsets; a u32 stands where DAT has a double; the later fields lie five
// bytes before their DAT offsets; then scaled integers.
constexpr std::size_t kRec12AfterWeek = 16, kRec12Mid = 24, kRec12Last = 56;
constexpr k01_scaled_field kRec12Scaled[] = {
    k01_sf64(19, 16, 4, 0, false),
    k01_sf64(55, 56, 4, -22),
};
constexpr std::uint16_t kRec12Pairs = 59;

// Type 15: eleven doubles one byte before their DAT offsets, three integers
// stored as doubles, then the eight bytes 17 before theirs.
constexpr k01_scaled_field kRec15Scaled[] = {
    k01_sf64(91, 88, 2, 0),
    k01_sf64(93, 96, 2, 0),
    k01_sf64(95, 104, 4, 0, false),
};

// Type 32: DAT length by subtype.
unsigned rec32_length(unsigned t)
{
    switch (t) {
    case 2: return 5;
    case 3: return 88;
    case 4: return 91;
    case 5: return 103;
    case 6: return 80;
    default: return 0;
    }
}

} // namespace

std::uint16_t k01_k0x_rec5(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec5;
    const std::size_t size = sizeof reader->rec.rec5;
    std::memset(s, 0, size);
    const unsigned sub = k01_get_u8(rec, 3);
    if (sub == 7) {
        k01_copy_layout(s, size, rec, kRec5Sub7, kBig);
        const auto count = k01_fetch<std::int16_t>(s, offsetof(rec5_sub7_t, count));
        const std::size_t pairs = count < 0 ? 0 : std::min<std::size_t>(std::size_t(count), K01_REC5_MAX_PAIRS);
        k01_get_bytes(s + offsetof(rec5_sub7_t, pairs), rec, kRec5Sub7Pairs, std::uint16_t(2 * pairs));
        // The K0x form is six bytes longer than its DAT twin (a double for a
        // u16, the count further on): report the twin's length.
        return k01_k0x_put_header(reader, unsigned(K01_REC5_PAIRS_OFFSET + 2 * pairs), 7, 5);
    } else if (sub < 7) {
        const k01_layout_t layout = k01_layout_rec5_sub[sub];
        if (sub == 0) {
            k01_copy_fields_within(s, size, rec, layout, 0, kRec5Text - 4, kBig, 0);
            const unsigned used = std::min<unsigned>(k01_get_u8(rec, kRec5TextLength), kRec5TextMax);
            k01_get_bytes(s + kRec5Text - 4, rec, kRec5Text, std::uint16_t(used));
        } else {
            k01_copy_layout(s, size, rec, layout, kBig);
            if (sub == 1)
                k01_get_bytes(s + kRec5Raw - 4, rec, kRec5Raw, 4);
        }
    }
    const unsigned length = unsigned(rec.size());
    return k01_k0x_put_header(reader, length, std::uint8_t(sub), 5);
}

std::uint16_t k01_k0x_rec12(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec12;
    const std::size_t size = sizeof reader->rec.rec12;
    std::memset(s, 0, size);
    k01_copy_fields_within(s, size, rec, k01_layout_rec12, 0, kRec12AfterWeek, kBig, -1);
    k01_copy_fields_within(s, size, rec, k01_layout_rec12, kRec12Mid, kRec12Last, kBig, -5);
    k01_copy_scaled_layout(s, rec, kRec12Scaled);
    if (k01_fetch<std::uint16_t>(s, offsetof(rec12_t, field44)) == 0)
        k01_store(s, offsetof(rec12_t, field44), std::uint16_t(s[K01_REC12_FIELD44_FALLBACK - 4]));
    // count - 1 elements, as many as the structure holds (48).
    const unsigned c = s[0];
    const unsigned pairs = c == 0 ? 0 : std::min<unsigned>(c - 1, K01_REC12_MAX_ELEMENTS);
    for (unsigned i = 0; i < pairs; ++i) {
        rec12_element_t e;
        e.first = k01_get_scaled(rec, std::uint16_t(kRec12Pairs + 4 * i), 2, -11, true);
        e.second = k01_get_scaled(rec, std::uint16_t(kRec12Pairs + 2 + 4 * i), 2, -21, true);
        std::memcpy(s + offsetof(rec12_t, elements) + sizeof e * i, &e, sizeof e);
    }
    return k01_k0x_put_long_header(reader, unsigned(k01_rec12_length(c)), 12);
}

std::uint16_t k01_k0x_rec15(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec15;
    const std::size_t size = sizeof reader->rec.rec15;
    k01_copy_fields_within(s, size, rec, k01_layout_rec15, 0, 88, kBig, -1);
    k01_copy_scaled_layout(s, rec, kRec15Scaled);
    k01_copy_fields_within(s, size, rec, k01_layout_rec15, offsetof(rec15_t, flag), size, kBig, 99 - 116);
    return k01_k0x_put_header(reader, 124, 0, 15);
}

std::uint16_t k01_k0x_rec21(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    // The first byte one before its DAT offset, the DAT's second byte not
    // carried, everything from the week on two before its DAT offset.
    std::uint8_t *s = reader->rec.rec21;
    const std::size_t size = sizeof reader->rec.rec21;
    k01_copy_fields_within(s, size, rec, k01_layout_rec21, 0, 1, kBig, -1);
    s[1] = 0;
    k01_copy_fields_within(s, size, rec, k01_layout_rec21, offsetof(rec21_t, week), size, kBig, -2);
    return k01_k0x_put_header(reader, K01_REC21_LENGTH, 0, 21);
}

std::uint16_t k01_k0x_rec25(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    auto *r = k01_rec<rec25_t>(reader->rec.rec25);
    const std::size_t size = sizeof *r;
    const unsigned sub = k01_get_u8(rec, 3);
    if (sub == 0) {
        k01_copy_layout(r, size, rec, k01_layout_rec25_0, kBig);
        return k01_k0x_put_header(reader, 39, 0, 25);
    }
    if (sub != 2)
        return 0;
    k01_copy_layout(r, size, rec, k01_layout_rec25_2, kBig);
    if (r->sub2.flags & K01_REC25_HAS_PARITY) {
        r->sub2.preamble = k01_get_u8(rec, K01_REC25_PREAMBLE_OFFSET);
        r->sub2.crc = k01_get_uint(rec, K01_REC25_CRC_OFFSET, 3);
        return k01_k0x_put_header(reader, 44, 2, 25);
    }
    r->sub2.preamble = k01_sbas_preamble(r->time);
    r->sub2.crc = k01_sbas_parity(r->sub2.preamble, r->sub2.message);
    return k01_k0x_put_header(reader, 40, 2, 25);
}

std::uint16_t k01_k0x_rec26(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    auto *r = k01_rec<rec26_t>(reader->rec.rec26);
    std::uint8_t *s = reader->rec.rec26;
    const std::size_t size = sizeof *r;
    const unsigned sub = k01_get_u8(rec, 3);
    if (sub >= std::size(k01_layout_rec26_sub))
        return 0;
    k01_copy_layout(s, size, rec, k01_layout_rec26_sub[sub], kBig);
    std::uint8_t dat_sub = std::uint8_t(sub);
    unsigned length;
    const k01_rec26_block_t block = k01_rec26_block[sub];
    if (sub == 0 || sub == 1) {
        // Delivered as the DAT subtypes 6 and 7, whose extra fields K0x
        // records of these subtypes do not carry.
        r->b7 = 0;
        k01_store(s, offsetof(rec26_t, tag), std::uint32_t(0));
        if (sub == 0) {
            r->size = 38;
            dat_sub = 6;
            length = 51;
        } else {
            s[offsetof(rec26_t, data)] = 11;
            dat_sub = 7;
            length = 25;
        }
    } else if (block.size) {
        const std::uint8_t tag = k01_get_u8(rec, K01_REC26_TAG_OFFSET);
        std::uint16_t pos = K01_REC26_TAG_OFFSET + 1;
        r->tag = tag;
        r->tag_low = tag & 0x0F;
        if (tag & K01_REC26_TAG_EXTRA)
            r->extra = k01_get_u8(rec, pos++);
        r->code = block.code;
        r->size = block.size;
        k01_get_bytes(r->data, rec, pos, block.size);
        // A short block clears the rest of the longest one it could be.
        constexpr std::size_t kLongBlock = 31;
        if (block.size < kLongBlock)
            std::memset(r->data + block.size, 0, kLongBlock - block.size);
        length = 13u + block.size + ((tag & K01_REC26_TAG_EXTRA) ? 1 : 0);
    } else {
        if (sub == 12)
            s[offsetof(rec26_t, data)] = K01_REC26_SUB12_RUN;
        length = sub == 7 ? 25 : sub == 12 ? 139 : 51;
    }
    if (sub == 8 && reader->options.sys5ToSys7) {
        r->b6 = remapSys5Prn(r->b6);
        dat_sub = 11;
    }
    return k01_k0x_put_header(reader, length, dat_sub, 26);
}

std::uint16_t k01_k0x_rec31(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    auto *r = k01_rec<rec31_t>(reader->rec.rec31);
    k01_copy_layout(r, sizeof *r, rec, k01_layout_rec31, kBig, -1);
    // n is a byte: every list fits the 256 bytes of the structure.
    k01_get_bytes(r->list, rec, K01_REC31_LIST_AT - 1, r->n);
    return k01_k0x_put_header(reader, r->n + 8u, 0, 31);
}

std::uint16_t k01_k0x_rec32(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec32;
    const unsigned t = k01_get_u8(rec, 3);
    const unsigned length = rec32_length(t);
    if (length == 0)
        return 0;
    // Like its DAT twin, a delivered record keeps its subtype at offset 0,
    // also subtype 2, which has no fields behind it.
    s[0] = std::uint8_t(t);
    const std::span<const k01_field> layout = k01_find_layout(k01_layouts_rec32, t);
    k01_copy_fields(s, sizeof reader->rec.rec32, rec, layout.data(), layout.size(), kBig, -1);
    return k01_k0x_put_header(reader, length, 0, 32);
}

std::uint16_t k01_k0x_rec34(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    auto *r = k01_rec<rec34_t>(reader->rec.rec34);
    std::memset(r, 0, sizeof *r);
    // A 16-bit length: the kind sits at its DAT offset 4, and so does the rest.
    const unsigned kind = k01_get_u8(rec, 4);
    r->selector = std::uint8_t(kind);
    unsigned length;
    if (kind == 1 || kind == 2) {
        k01_copy_layout(r, sizeof *r, rec, k01_layout_rec34, kBig);
        const std::span<const k01_field> entry = kind == 1 ? std::span<const k01_field>(k01_layout_rec34_1_entry)
                                                           : std::span<const k01_field>(k01_layout_rec34_2_entry);
        const unsigned stride = unsigned(k01_fields_span(entry));
        length = 8 + stride * r->n;
        r->n = std::uint8_t(k01_copy_entries(r->entries, sizeof r->entries, stride, rec, K01_REC34_ENTRIES_AT,
                                             stride, r->n, kind == 1 ? K01_REC34_SEL1_MAX : K01_REC34_SEL2_MAX,
                                             entry, kBig));
    } else {
        // Other kinds keep their body unchanged, as their DAT twins do.
        const std::size_t count = k01_k0x_body_span(record, 5);
        k01_get_bytes(reinterpret_cast<std::uint8_t *>(r) + 1, rec, 5,
                      std::uint16_t(std::min(count, sizeof *r - 1)));
        length = unsigned(count + 5);
    }
    return k01_k0x_put_long_header(reader, length, 34);
}
