// K0x decoders of types 19, 28, 30 and 33, whose layouts are chosen by a
// subtype or selector byte at offset 3.
//
// Types 19 and 30 carry their subtype in the DAT header, so their K0x fields
// sit at the DAT offsets. Types 28 and 33 carry the selector as the first DAT
// body byte, so their K0x fields sit one byte earlier than in DAT. Type 19
// also has K0x subtypes of its own that code a value against a prediction.
#include <algorithm>
#include <cstring>

#include "expand/field_readers.h"
#include "expand/k0x_decode.h"
#include "expand/k0x_decoders.h"
#include "expand/satellite_systems.h"
#include "k01/k01_records.h"
#include "reader/rec_layouts.h"

namespace {

constexpr k01_order kBig = k01_order::big;

// ---- type 19: the predictor groups ----------------------------------------

// One record of a group: the first three fields of a DAT subtype-7 record.
#pragma pack(push, 1)
struct rec19_key_t {
    std::uint8_t kind;
    std::uint16_t counter;
    double value;
};
struct rec19_group_t {
    rec19_key_t last;
    rec19_key_t predicted;
};
#pragma pack(pop)
static_assert(sizeof(rec19_group_t) == 22);
static_assert(2 * sizeof(rec19_group_t) == sizeof(k01_expand_state::work19));

// Group A (subtypes 10 and 12) sits first in the work area, group B (9, 11) second.
struct rec19_coding {
    std::uint8_t kind;  // the kind the group's records carry
    std::size_t group;  // offset of the group in the work area
    bool delta;         // the value is a signed byte added to the prediction
};
constexpr rec19_coding kRec19Coding[4] = {
    {2, sizeof(rec19_group_t), false}, // 9
    {1, 0, false},                     // 10
    {2, sizeof(rec19_group_t), true},  // 11
    {1, 0, true},                      // 12
};
constexpr std::uint8_t K01_REC19_PREDICTED_SUBTYPE = 7;

std::uint16_t decode_rec19_predicted(k01_reader *reader, k01_bytes rec, unsigned subtype)
{
    const rec19_coding &c = kRec19Coding[subtype - 9];
    std::uint8_t *area = reader->expand.work19 + c.group;
    rec19_group_t g;
    std::memcpy(&g, area, sizeof g);
    rec19_key_t n;
    n.kind = c.kind;
    if (c.delta) {
        // A delta record continues its group: the predicted counter and the
        // predicted value corrected by the signed byte.
        n.counter = g.predicted.counter;
        n.value = g.predicted.value + std::int8_t(k01_get_u8(rec, 4));
    } else {
        n.counter = k01_be<std::uint16_t>(rec, 4);
        n.value = k01_get_f32(rec, 6);
    }
    g.predicted = n;
    g.predicted.counter = std::uint16_t(n.counter + 1);
    g.predicted.value = n.value + (n.value - g.last.value);
    g.last = n;
    std::memcpy(area, &g, sizeof g);
    std::memcpy(reader->rec.rec19, &n, sizeof n);
    return k01_k0x_put_header(reader, 15, K01_REC19_PREDICTED_SUBTYPE, 19);
}

// ---- type 33 ---------------------------------------------------------------

// Reads values one after another into structure offsets.
struct Cursor {
    k01_bytes rec;
    std::uint8_t *s;
    unsigned p;
    std::uint8_t u8(std::size_t to)
    {
        const std::uint8_t v = k01_get_u8(rec, std::uint16_t(p++));
        s[to] = v;
        return v;
    }
    void f32(std::size_t to)
    {
        k01_store(s, to, k01_get_f32(rec, std::uint16_t(p)));
        p += 4;
    }
    void f32s(std::size_t to, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            f32(to + 4 * i);
    }
};

constexpr k01_field kRec33Sel21Head[] = {
    k01_fx(4, 1, k01_kind::u32), k01_fx(8, 5, k01_kind::u16), k01_fx(10, 7, k01_kind::u32),
    k01_fx(14, 11, k01_kind::f64, 3), k01_fx(38, 35, k01_kind::f32), k01_fx(42, 39, k01_kind::u16, 3),
    k01_fx(48, 45, k01_kind::u8, 2),
};

// Selector 21 in K0x form: a head, then up to three groups announced by
// bits 0, 1 and 2 of the flag byte at 49. Each group opens with one or two
// bytes and a flag byte of its own; its floats depend on the version V (the
// u32 at 4): version 1 has an optional float (bit 7 of the group's flag
// byte) and runs of floats, other versions four floats.
struct Sel21Run {
    std::uint16_t dst;
    std::uint8_t count;
};
struct Sel21Group {
    std::uint8_t bit;
    std::uint16_t head;      // structure offset of the group's first byte
    std::uint8_t head_bytes; // bytes before the floats, the flag byte last
    std::uint16_t optional;  // version 1: read when bit 7 of the flag byte
    Sel21Run runs[3];        // version 1
    std::uint16_t other[4];  // other versions
};
constexpr Sel21Group kRec33Sel21Groups[3] = {
    {0x01, 47, 2, 49, {{65, 3}, {77, 9}, {0, 0}}, {49, 53, 57, 61}},
    {0x02, 113, 2, 115, {{131, 3}, {143, 9}, {0, 0}}, {115, 127, 139, 175}},
    {0x04, 179, 3, 182, {{198, 3}, {210, 9}, {246, 5}}, {182, 186, 190, 194}},
};
constexpr std::uint16_t kRec33Sel21Flags = 46, kRec33Sel21Groups0 = 50;

void decode_rec33_sel21(std::uint8_t *s, std::size_t size, k01_bytes rec)
{
    k01_copy_layout(s, size, rec, kRec33Sel21Head, kBig);
    const bool v1 = k01_be<std::uint32_t>(rec, 4) == 1;
    const std::uint8_t flags = s[kRec33Sel21Flags];
    Cursor c{rec, s, kRec33Sel21Groups0};
    for (const Sel21Group &g : kRec33Sel21Groups) {
        if (!(flags & g.bit))
            continue;
        std::uint8_t group_flags = 0;
        for (unsigned i = 0; i < g.head_bytes; ++i)
            group_flags = c.u8(g.head + i);
        if (!v1) {
            for (std::uint16_t to : g.other)
                c.f32(to);
            continue;
        }
        if (group_flags & 0x80)
            c.f32(g.optional);
        for (const Sel21Run &run : g.runs)
            c.f32s(run.dst, run.count);
    }
}

constexpr k01_field kRec33Sel28[] = {
    k01_fx(4, 1, k01_kind::u16),      k01_fx(6, 3, k01_kind::u32),      k01_fx(10, 7, k01_kind::u8),
    k01_fx(11, 8, k01_kind::u16),     k01_fx(13, 10, k01_kind::f32, 3), k01_fx(25, 22, k01_kind::f64, 3),
    k01_fx(49, 46, k01_kind::f32, 3),
};

// Selectors without a layout (0, 24, above 28) keep their body behind the
// selector, and the selector at structure offset 249.
void unknown_rec33(std::uint8_t *s, std::size_t size, k01_bytes rec, unsigned c, unsigned dat_length)
{
    const std::size_t count = dat_length > 5 ? dat_length - 5 : 0;
    k01_get_bytes(s + 1, rec, 4, std::uint16_t(std::min(count, size - 1)));
    s[249] = std::uint8_t(c);
    s[0] = 0;
}

// Selector 19 may continue behind its DAT layout with two bytes and three
// doubles; they are read only when the record holds them before its checksum.
constexpr k01_field kRec33Sel19Extension[] = {
    k01_fx(98, 95, k01_kind::u8, 2),
    k01_fx(100, 97, k01_kind::f64, 3),
};
constexpr std::size_t kRec33Sel19ExtensionEnd = 124;

void rec33_sel19_extension(std::uint8_t *s, std::size_t size, k01_bytes rec)
{
    if (rec.size() >= kRec33Sel19ExtensionEnd)
        k01_copy_layout(s, size, rec, kRec33Sel19Extension, kBig);
}

// ---- type 28 ---------------------------------------------------------------

// Selector 10 exists in K0x form only.
constexpr k01_field kRec28Sel10[] = {
    k01_fx(4, 1, k01_kind::u8, 5),  k01_fx(9, 6, k01_kind::u16),   k01_fx(11, 8, k01_kind::f64, 2),
    k01_fx(27, 40, k01_kind::f64),  k01_fx(35, 32, k01_kind::f64), k01_fx(43, 56, k01_kind::f64),
    k01_fx(51, 72, k01_kind::f64),  k01_fx(59, 48, k01_kind::f64), k01_fx(67, 64, k01_kind::f64),
    k01_fx(75, 24, k01_kind::f64),  k01_fx(83, 80, k01_kind::f64), k01_fx(91, 88, k01_kind::f64),
};
// DAT length by selector (0: no layout).
constexpr std::uint8_t kRec28Length[14] = {0, 102, 139, 218, 188, 181, 181, 181, 68, 181, 100, 181, 0, 181};

// Selector 3 ends in two groups (u32 and four doubles) that the K0x record
// of length 220 opens with a u16 each and that of length 216 carries alone.
constexpr std::size_t kRec28Sel3Head = 138, kRec28Sel3Group1 = 140, kRec28Sel3Group2 = 178;
constexpr std::uint16_t kRec28Sel3Word1 = 138, kRec28Sel3Word2 = 176;

void decode_rec28_sel3(std::uint8_t *s, std::size_t size, k01_bytes rec)
{
    k01_copy_fields_within(s, size, rec, k01_layout_rec28_3, 0, kRec28Sel3Head, kBig, -1);
    const unsigned length = k01_get_u8(rec, 1);
    if (length == 216) {
        k01_store(s, kRec28Sel3Word1, std::uint16_t(0xFFFF));
        k01_store(s, kRec28Sel3Word2, std::uint16_t(0xFFFF));
        k01_copy_fields_within(s, size, rec, k01_layout_rec28_3, kRec28Sel3Group1, size, kBig, -1);
    } else if (length == 220) {
        k01_store(s, kRec28Sel3Word1, k01_be<std::uint16_t>(rec, 141));
        k01_copy_fields_within(s, size, rec, k01_layout_rec28_3, kRec28Sel3Group1, kRec28Sel3Word2, kBig, +1);
        k01_store(s, kRec28Sel3Word2, k01_be<std::uint16_t>(rec, 179));
        k01_copy_fields_within(s, size, rec, k01_layout_rec28_3, kRec28Sel3Group2, size, kBig, +3);
    }
}

// Type 19 subtypes whose K0x form differs from DAT: a u32 count stored as a
// double, where DAT carries the double.
constexpr k01_scaled_field kRec19Sub1Count[] = {k01_sf64(4, 0, 4, 0, false)};
constexpr k01_field kRec19Sub1Word[] = {k01_fx(8, 8, k01_kind::u16)};
constexpr k01_scaled_field kRec19ShortCount[] = {k01_sf64(6, 2, 4, 0, false)};

} // namespace

std::uint16_t k01_k0x_rec19(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    const unsigned s = k01_get_u8(rec, 3);
    // Subtypes without a K0x layout carry nothing that could be delivered.
    if (s == 0 || s > 12)
        return 0;
    std::uint8_t *d = reader->rec.rec19;
    std::memset(d, 0, sizeof reader->rec.rec19);
    if (s >= 9)
        return decode_rec19_predicted(reader, rec, s);
    const std::size_t size = sizeof reader->rec.rec19;
    const k01_layout_t layout = k01_layout_rec19_sub[s];
    unsigned length = k01_rec19_length[s];
    switch (s) {
    case 1:
        k01_copy_scaled_layout(d, rec, kRec19Sub1Count);
        k01_copy_layout(d, size, rec, kRec19Sub1Word, kBig);
        break;
    case 2: case 4: case 5:
        k01_copy_fields_within(d, size, rec, layout, 0, 2, kBig, 0);
        k01_copy_scaled_layout(d, rec, kRec19ShortCount);
        break;
    case 3: case 8: {
        // The fixed fields, then the rest of the record up to the checksum;
        // the DAT twin is the record length - 3 bytes long.
        k01_copy_layout(d, size, rec, layout, kBig);
        const std::size_t from = k01_rec19_run_offset[s];
        const std::size_t run = std::min(k01_k0x_body_span(record, from), size - (from - 4));
        k01_get_bytes(d + from - 4, rec, std::uint16_t(from), std::uint16_t(run));
        length = unsigned(from + run);
        break;
    }
    default: // 6, 7
        k01_copy_layout(d, size, rec, layout, kBig);
        break;
    }
    return k01_k0x_put_header(reader, length, std::uint8_t(s), 19);
}

std::uint16_t k01_k0x_rec28(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec28;
    const std::size_t size = sizeof reader->rec.rec28;
    const unsigned c = k01_get_u8(rec, 3);
    const unsigned length = c < sizeof kRec28Length ? kRec28Length[c] : 0;
    if (length == 0)
        return 0; // no layout: nothing to deliver
    s[0] = std::uint8_t(c);
    if (c == 10) {
        k01_copy_layout(s, size, rec, kRec28Sel10, kBig);
    } else if (c == 3) {
        decode_rec28_sel3(s, size, rec);
    } else if (k01_rec28_has_rec21_body(c)) {
        // The type-21 body without its tail, from structure offset 1: each
        // field at its type-21 DAT offset in the K0x record.
        std::uint8_t *body = s + K01_REC28_REC21_AT;
        k01_copy_fields_within(body, size - K01_REC28_REC21_AT, rec, k01_layout_rec21, 0,
                               offsetof(rec21_t, tail), kBig, 0);
        std::memset(s + K01_REC28_REC21_TAIL, 0, K01_REC28_REC21_TAIL_LEN);
    } else {
        const std::span<const k01_field> layout = k01_find_layout(k01_layouts_rec28, c);
        k01_copy_fields(s, size, rec, layout.data(), layout.size(), kBig, -1);
    }
    k01_k0x_put_header(reader, length, 0, 28);
    if (reader->options.sys5ToSys7 && c == 6) {
        s[1] = remapSys5Prn(s[1]);
        s[0] = 9;
    }
    return std::uint16_t(length);
}

std::uint16_t k01_k0x_rec30(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    const unsigned s = k01_get_u8(rec, 3);
    if (s > 3)
        return 0;
    std::uint8_t *d = reader->rec.rec30;
    std::memset(d, 0, sizeof reader->rec.rec30);
    unsigned length = 0;
    if (s == 0) {
        const std::size_t count = std::min(k01_k0x_body_span(record, 4), sizeof reader->rec.rec30);
        k01_get_bytes(d, rec, 4, std::uint16_t(count));
        length = unsigned(4 + count);
    } else {
        // The DAT blocks at their DAT offsets; the length is where the last
        // field read ends.
        length = unsigned(k01_read_rec30_blocks(d, rec, 5, k01_get_u8(rec, 4),
                                                k01_rec30_blocks(s), kBig));
    }
    return k01_k0x_put_header(reader, length, std::uint8_t(s), 30);
}

std::uint16_t k01_k0x_rec33(k01_reader *reader, k01_bytes record, std::uint16_t)
{
    const k01_bytes rec = k01_k0x_fields(record);
    std::uint8_t *s = reader->rec.rec33;
    const std::size_t size = sizeof reader->rec.rec33;
    std::memset(s, 0, size);
    const unsigned c = k01_get_u8(rec, 3);
    s[0] = std::uint8_t(c);
    // The DAT twin holds the same body behind a four-byte header instead of
    // three leading and three trailing bytes: two bytes fewer.
    const unsigned length = record.size() >= 2 ? unsigned(record.size() - 2) : 0;
    switch (c) {
    case 16: {
        s[1] = k01_get_u8(rec, 4);
        s[2] = k01_get_u8(rec, 5);
        const unsigned n = k01_get_u8(rec, 6);
        s[3] = std::uint8_t(n);
        // Up to 30 doubles, unless the second byte is above 18; doubles the
        // record does not hold read as zero.
        if (s[2] <= 18)
            for (unsigned i = 0; i < std::min(n, 30u); ++i)
                k01_store(s, 4 + 8 * i, k01_get_f64(rec, std::uint16_t(7 + 8 * i)));
        break;
    }
    case 21:
        decode_rec33_sel21(s, size, rec);
        break;
    case 28:
        k01_copy_layout(s, size, rec, kRec33Sel28, kBig);
        break;
    case 0: case 24:
        unknown_rec33(s, size, rec, c, length);
        break;
    default:
        if (c > 28) {
            unknown_rec33(s, size, rec, c, length);
            break;
        }
        // The DAT layouts one byte earlier; counts computed from the DAT length.
        k01_rec33_fill(k01_rec<rec33_t>(reader->rec.rec33), rec, c, length, kBig, -1);
        if (c == 19)
            rec33_sel19_extension(s, size, rec);
        break;
    }
    if (c == 3) {
        const k01_expand_t &opt = reader->options;
        for (unsigned i = 0; i < s[1]; ++i) {
            std::uint8_t &sys = s[K01_REC33_TRIPLET_LISTS[0] + i];
            if (opt.sys5ToSys7 && sys == 5)
                sys = 7;
            if (opt.sys7ToSys10 && sys == 7)
                sys = 10;
        }
    }
    return k01_k0x_put_header(reader, length, 0, 33);
}
