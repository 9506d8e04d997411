/*
 * Builds pairs of records with the same content in two byte forms, little-endian DAT and
 * big-endian K0x, from random fields. A Twin holds one buffer for each form: its field writers
 * append to both, and where the forms differ the code appends to t.dat and t.k0x separately.
 * Builder::add frames the DAT bytes, puts any lead bytes before the K0x content and stores the
 * pair. twin_records runs the add_type functions in a fixed order on one shared generator, so an
 * extra or moved draw changes the records after it for the same seed. twin_files reduces that list
 * to a smaller set and joins its DAT bytes.
 */
#include "tests/gen/k0x_records.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <zlib.h>

namespace k0xgen {

void Twin::put(Bytes &out, std::uint64_t v, unsigned width, bool big)
{
    // Writes to the one buffer passed in, which is what the places where the two forms differ
    // need; the local array limits width to 8.
    std::uint8_t b[8];
    k01_put_uint(b, v, width, big ? k01_order::big : k01_order::little);
    out.insert(out.end(), b, b + width);
}

void Twin::f32(float v)
{
    // The bit pattern is copied unchanged, so the two forms hold the same float and differ just in
    // byte order.
    const auto bits = std::bit_cast<std::uint32_t>(v);
    put(dat, bits, 4, false);
    put(k0x, bits, 4, true);
}

void Twin::f64(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    put(dat, bits, 8, false);
    put(k0x, bits, 8, true);
}

void Twin::bytes(std::span<const std::uint8_t> b)
{
    dat.insert(dat.end(), b.begin(), b.end());
    k0x.insert(k0x.end(), b.begin(), b.end());
}

void Twin::scaled(std::int64_t raw, unsigned width, int exponent, bool dat_f32)
{
    // width describes the K0x integer alone; DAT gets the physical value as a float or double. Raw
    // 3 with exponent -4 and width 2 is 00 03 in K0x and 0.1875 in DAT.
    const double v = std::ldexp(double(raw), exponent);
    if (dat_f32)
        put(dat, std::bit_cast<std::uint32_t>(float(v)), 4, false);
    else
        put(dat, std::bit_cast<std::uint64_t>(v), 8, false);
    put(k0x, std::uint64_t(raw), width, true);
}

namespace {

using datgen::Rng;

// Writes random fields by a short layout text: "u8 u16*3 f64 b12" (bN: N
// random bytes; *K: K fields of the kind).
void fill(Twin &t, Rng &rng, const char *layout)
{
    // Reads one token per round and writes it at once, so the layout text also fixes the order of
    // the random draws. Editing a layout therefore changes the records built after it.
    const char *p = layout;
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        // Zero-filled and limited to three characters, so the text stays terminated for strcmp.
        char kind[4] = {};
        unsigned k = 0;
        // Digits belong to the kind except after a leading b: "u16" is kept whole with n left at
        // 0, while "b12" splits into kind "b" and n = 12.
        while (*p && *p != ' ' && *p != '*' && !(kind[0] == 'b' && *p >= '0' && *p <= '9') && k < 3)
            kind[k++] = *p++;
        unsigned n = 0;
        while (*p >= '0' && *p <= '9')
            n = n * 10 + unsigned(*p++ - '0');
        unsigned repeat = 1;
        if (*p == '*') {
            ++p;
            // Starts from 0 to collect the digits, so "f64*3" repeats three times and a star
            // without digits writes nothing.
            repeat = 0;
            while (*p >= '0' && *p <= '9')
                repeat = repeat * 10 + unsigned(*p++ - '0');
        }
        // A kind that matches no branch writes nothing and raises no error, so a misspelt layout
        // shows up only as a short record.
        for (unsigned r = 0; r < repeat; ++r) {
            if (kind[0] == 'b') {
                Bytes b(n);
                for (auto &x : b)
                    x = rng.byte();
                t.bytes(b);
            } else if (!std::strcmp(kind, "u8")) {
                t.u8(rng.byte());
            } else if (!std::strcmp(kind, "u16")) {
                t.u16(rng.next() & 0xFFFF);
            } else if (!std::strcmp(kind, "u32")) {
                t.u32(rng.next() & 0xFFFFFFFF);
            } else if (!std::strcmp(kind, "f32")) {
                t.f32(float(rng.real()));
            } else if (!std::strcmp(kind, "f64")) {
                t.f64(rng.real());
            }
        }
    }
}

struct Builder {
    // Both members are borrowed from twin_records and have to outlive the builder.
    std::vector<TwinRecord> &out;
    Rng &rng;

    // DAT record with `subtype` in its header; the K0x record carries
    // `k0x_lead` bytes before the content (the subtype for most types).
    void add(std::string name, std::uint8_t type, std::uint8_t subtype, const Twin &t, Bytes k0x_lead = {},
             std::vector<std::pair<std::uint16_t, std::uint16_t>> ignore = {}, std::uint8_t k0x_type = 0)
    {
        TwinRecord r;
        r.name = std::move(name);
        // The subtype reaches just the DAT header here. The K0x record knows it through k0x_lead,
        // and types with a selector pass no lead because the selector is already part of the body.
        datgen::append_record(r.dat, type, subtype, t.dat);
        Bytes content = std::move(k0x_lead);
        content.insert(content.end(), t.k0x.begin(), t.k0x.end());
        // A k0x_type of 0 means that both forms use the same type number.
        r.k0x = Record{k0x_type ? k0x_type : type, std::move(content)};
        r.ignore = std::move(ignore);
        out.push_back(std::move(r));
    }
    // Subtype in the DAT header and in K0x byte 3; fields at the same offsets.
    void subtyped(const char *name, std::uint8_t type, std::uint8_t subtype, const char *layout)
    {
        Twin t;
        fill(t, rng, layout);
        add(name, type, subtype, t, {subtype});
    }
    // Selector as the first body byte in both forms (K0x offset = DAT - 1).
    // `set` gives bytes by DAT record offset that the layout fixes.
    void selected(const char *name, std::uint8_t type, std::uint8_t selector, const char *layout,
                  std::initializer_list<std::pair<unsigned, std::uint8_t>> set = {})
    {
        Twin t;
        t.u8(selector);
        fill(t, rng, layout);
        // Offsets count the 4-byte DAT header, so offset 4 is the selector and {7, 0x0C} lands on
        // index 3, the third byte of the layout. One index serves both buffers because selector
        // and layout fill them equally. Patching after the fill leaves the number of draws
        // unchanged. Fix single-byte fields only: the bytes of wider ones lie in opposite order in
        // the two forms.
        for (auto [at, v] : set)
            t.dat[at - 4] = t.k0x[at - 4] = v;
        add(name, type, 0, t);
    }
};

// Renumbers a satellite of system 5 for the DAT side: 1 becomes 30, 3 becomes 1 and 11 becomes 5.
// Numbers above 11 give 0, as does 0 itself.
std::uint8_t remap_sys5(std::uint8_t sv)
{
    static constexpr std::uint8_t map[12] = {0, 30, 2, 1, 3, 6, 4, 7, 8, 9, 10, 5};
    return sv < 12 ? map[sv] : 0;
}

void add_type5(Builder &b)
{
    static constexpr const char *kLayouts[7] = {
        nullptr,
        "u16 b5 u8 u16*4 u16 u16*3 u16 u8*10 b4 f64 u32*3 u8",
        "u16*6 b12 b12 u8*8 f64 u32 u16 u8 u8",
        "u16 f64*12 u32*2",
        "u16 u8*4 u32*4",
        "u16 u8*2 u32*6",
        "u16*2 u32*4",
    };
    // Starts at 1 because entry 0 of the table is null; subtype 0 is built by hand below. The
    // temporary name lives until the call returns, and add keeps its own copy.
    for (std::uint8_t sub = 1; sub < 7; ++sub)
        b.subtyped(("5/" + std::to_string(sub)).c_str(), 5, sub, kLayouts[sub]);
    { // the text carries only its used bytes' worth of content
        Twin t;
        fill(t, b.rng, "u16 b5 u8 f64*4 u8 u8");
        const std::uint8_t used = 20;
        t.u8(used);
        // The text field has a fixed 51 bytes; those beyond the used count stay zero in both
        // forms.
        Bytes text(51, 0);
        for (unsigned i = 0; i < used; ++i)
            text[i] = std::uint8_t('a' + i);
        t.bytes(text);
        b.add("5/0", 5, 0, t, {0});
    }
    { // subtype 7: K0x has a double where DAT has a u16 and unwritten bytes
        Twin t;
        t.u16(0x1234);
        t.dat.insert(t.dat.end(), {0x22, 0x11});
        Twin::put(t.k0x, std::bit_cast<std::uint64_t>(3.5), 8, true);
        t.u16(3);
        fill(t, b.rng, "u8*6");
        b.add("5/7", 5, 7, t, {7}, {{2, 10}});
    }
}

void add_type11(Builder &b, bool refined)
{
    static constexpr struct { unsigned width; int exponent; } kScales[9] = {
        {4, -31}, {4, -30}, {4, -12}, {4, -9}, {4, -17}, {2, -3}, {4, -44}, {4, -32}, {4, -21},
    };
    // Extra signed low-order bytes for the first two values. Each adds 8 bits below the 32-bit
    // integer, so the exponents drop by 8: -31 to -39 and -30 to -38. With -5, the first value is
    // raw * 2^-31 - 5 * 2^-39.
    const std::int8_t low[2] = {-5, 77};
    Twin t;
    for (unsigned i = 0; i < 9; ++i) {
        // The 2-byte value is drawn as unsigned, the 4-byte ones as signed; DAT has to be computed
        // from the same reading of the raw bits.
        const std::int64_t raw = kScales[i].width == 2 ? std::int64_t(b.rng.below(65536))
                                                        : std::int64_t(std::int32_t(b.rng.next()));
        double v = std::ldexp(double(raw), kScales[i].exponent);
        if (refined && i < 2)
            v += std::ldexp(double(low[i]), i == 0 ? -39 : -38);
        Twin::put(t.dat, std::bit_cast<std::uint64_t>(v), 8, false);
        Twin::put(t.k0x, std::uint64_t(raw), kScales[i].width, true);
    }
    t.u32(123456789);
    t.u8(9);
    const unsigned n = 5;
    t.u8(n);
    fill(t, b.rng, "b10");
    if (refined) {
        // K0x carries the low bytes at the end of the record, whereas in DAT they are already part
        // of the two doubles.
        t.k0x.push_back(std::uint8_t(low[0]));
        t.k0x.push_back(std::uint8_t(low[1]));
    }
    b.add(refined ? "11 refined" : "11", 11, 0, t);
}

void add_type12(Builder &b, unsigned count)
{
    Twin t;
    t.u8(count);
    fill(t, b.rng, "u8 u16 u16");
    t.u8(7); // structure 6: replaces a zero in the u16 at DAT offset 44
    fill(t, b.rng, "u8 u16 u8*4 u16");
    t.scaled(std::int64_t(b.rng.below(0x7FFFFFFF)), 4, 0);
    fill(t, b.rng, "u8*8 u32 u32");
    // Count 3 provides the zero in this field that the remark on structure 6 speaks of; the other
    // counts keep a nonzero value here.
    t.u16(count == 3 ? 0 : 4321);
    fill(t, b.rng, "u8*14");
    t.scaled(std::int32_t(b.rng.next()), 4, -22);
    // Written as i + 1 < count because count - 1 would wrap for an unsigned 0. Counts 0 and 1 give
    // no pairs, 3 gives two and 49 gives 48.
    for (unsigned i = 0; i + 1 < count; ++i) {
        t.scaled(std::int16_t(b.rng.next()), 2, -11);
        t.scaled(std::int16_t(b.rng.next()), 2, -21);
    }
    b.add("12/" + std::to_string(count), 12, 0, t);
}

void add_type19(Builder &b)
{
    { // a 32-bit count in K0x, a double in DAT
        Twin t;
        // The limit keeps bit 31 clear, so the 4-byte count reads the same as signed or unsigned.
        t.scaled(b.rng.below(0x7FFFFFFF), 4, 0);
        t.u16(777);
        b.add("19/1", 19, 1, t, {1});
    }
    for (std::uint8_t s : {2, 4, 5}) {
        Twin t;
        t.u16(2200 + s);
        t.scaled(b.rng.below(0x7FFFFFFF), 4, 0);
        b.add("19/" + std::to_string(s), 19, s, t, {s});
    }
    b.subtyped("19/3", 19, 3, "u16 b40");
    b.subtyped("19/7", 19, 7, "u8 u16 f64");
    b.subtyped("19/8", 19, 8, "u8 u16 b33");
    { // DAT decodes the leading u16 of subtype 6 as 0; K0x keeps it
        Twin t;
        fill(t, b.rng, "u16 f64");
        b.add("19/6", 19, 6, t, {6}, {{0, 2}});
    }
    { // key record of group B: DAT subtype 7 with kind 2 and the float widened
        Twin t;
        // This kind byte exists in DAT alone. K0x tells the variant by its lead byte 9, while the
        // DAT header has subtype 7.
        t.dat.push_back(2);
        t.u16(31);
        // 1234.5 is exact as a float, so widening it to double for DAT adds no rounding.
        const float v = 1234.5f;
        Twin::put(t.dat, std::bit_cast<std::uint64_t>(double(v)), 8, false);
        Twin::put(t.k0x, std::bit_cast<std::uint32_t>(v), 4, true);
        b.add("19/9", 19, 7, t, {9});
    }
}

void add_type25(Builder &b)
{
    b.subtyped("25/0", 25, 0, "u32 u16 u8 b28");
    for (std::uint32_t time : {3u, 4u, 5u}) { // computed preamble and check value
        Twin t;
        t.u32(time);
        fill(t, b.rng, "u16 u8");
        t.u8(0x00);
        fill(t, b.rng, "b28");
        b.add("25/2 time " + std::to_string(time), 25, 2, t, {2});
    }
    { // preamble and check value carried: DAT least significant byte first
        Twin t;
        fill(t, b.rng, "u32 u16 u8");
        t.u8(0x40);
        fill(t, b.rng, "b28 u8");
        // Three different bytes make a wrong order visible: DAT holds 01 02 03 and K0x holds 03 02
        // 01.
        Twin::put(t.dat, 0x030201, 3, false);
        Twin::put(t.k0x, 0x030201, 3, true);
        b.add("25/2 carried", 25, 2, t, {2});
    }
}

void add_type26(Builder &b)
{
    for (std::uint8_t s : {6, 9, 10, 11, 13})
        b.subtyped(("26/" + std::to_string(s)).c_str(), 26, s, "u32 u16 u8 u8 u8 b38");
    b.subtyped("26/7", 26, 7, "u32 u16 u8 u8 u8 u8 b11");
    b.subtyped("26/12", 26, 12, "u32 u16 u8 u8 u8 u8 b125");
    static constexpr struct { std::uint8_t subtype, size; } kBlocks[] = {{2, 31}, {3, 30}, {4, 31}, {5, 15}, {14, 62}};
    for (auto blk : kBlocks) {
        // Bit 7 of the tag announces one more byte before the block, so each subtype is built both
        // without it (0x05) and with it (0x85).
        for (std::uint8_t tag : {0x05, 0x85}) {
            Twin t;
            fill(t, b.rng, "u32 u16 u8 u8");
            t.u8(tag);
            if (tag & 0x80)
                t.u8(0x5A);
            Bytes block(blk.size);
            for (auto &x : block)
                x = b.rng.byte();
            t.bytes(block);
            b.add("26/" + std::to_string(blk.subtype) + " tag " + std::to_string(tag), 26, blk.subtype, t,
                  {blk.subtype});
        }
    }
    { // K0x subtype 0 is delivered as DAT subtype 6 (its two u8 zero)
        Twin t;
        fill(t, b.rng, "u32 u16 u8");
        // K0x has no such bytes, so from here on the DAT fields sit two bytes further along than
        // their K0x counterparts.
        t.dat.insert(t.dat.end(), {0, 0});
        fill(t, b.rng, "b38");
        b.add("26/0 as 6", 26, 6, t, {0}, {{12, 13}});
    }
    { // K0x subtype 1 is delivered as DAT subtype 7
        Twin t;
        fill(t, b.rng, "u32 u16 u8 u8");
        t.dat.insert(t.dat.end(), {0, 0});
        fill(t, b.rng, "b11");
        b.add("26/1 as 7", 26, 7, t, {1}, {{13, 14}});
    }
    { // K0x subtype 8 with its satellite of system 5 renumbered: DAT subtype 11
        Twin t;
        fill(t, b.rng, "u32 u16");
        // Satellite 3 stays 3 in K0x and becomes 1 in DAT.
        t.dat.push_back(remap_sys5(3));
        t.k0x.push_back(3);
        fill(t, b.rng, "u8 u8 b38");
        b.add("26/8 as 11", 26, 11, t, {8});
    }
}

void add_type28(Builder &b)
{
    b.selected("28/1", 28, 1, "u8 u16 u32 u8 u8 f64*11");
    b.selected("28/2", 28, 2, "u8 u16 u32 u16 u8*3 u32 u8*6 f64*14");
    b.selected("28/4", 28, 4, "u8 u8 u16 u32 u16 u32 f64*15 u8 u16 u32 f64*4 u8 f64 u8");
    b.selected("28/8", 28, 8, "u8 u16 u32 u32 u8 u8 f64*3 u8 u32 u8 u16*4 u32*3");
    for (std::uint8_t c : {5, 7, 9, 11, 13})
        b.selected(("28/" + std::to_string(c)).c_str(), 28, c, "u8 u8 u16 u16 u8 u8 u32*3 f64*19 u32");
    { // selector 6 with a satellite of system 5 is delivered as selector 9
        Twin t;
        // Selector and satellite number both differ between the forms, so they are pushed
        // separately: K0x has 6 and 11, DAT has 9 and 5. The shared fields follow.
        t.dat.push_back(9);
        t.k0x.push_back(6);
        t.dat.push_back(remap_sys5(11));
        t.k0x.push_back(11);
        fill(t, b.rng, "u8 u16 u16 u8 u8 u32*3 f64*19 u32");
        b.add("28/6 as 9", 28, 0, t);
    }
    { // selector 3 of K0x length 216: two u16 of the structure are not carried
        Twin t;
        t.u8(3);
        fill(t, b.rng, "u8 u16 u32 u16 u32 f64*15 u8 u16 u8 u32 f64*4 u32 f64*4");
        b.add("28/3", 28, 0, t, {}, {{138, 140}, {176, 178}});
        // Has to follow the add directly, since back() is the record just stored. The fields come
        // to 210 bytes, 214 with the DAT header, and the two missing u16 make 218.
        b.out.back().k0x_dat_length = 218; // the length of the 220-byte form's twin
    }
}

void add_type29(Builder &b, std::uint8_t flags, std::uint8_t fix_type, unsigned sats)
{
    Twin t;
    t.u8(15);
    fill(t, b.rng, "u16 u32 u8");
    t.u8(sats);
    t.u8(sats);
    t.u8(b.rng.byte());
    t.u8(flags);
    t.u8(b.rng.byte());
    t.u8(fix_type);
    t.u8(b.rng.byte());
    // Position block.
    t.u8(93);
    // The shift leaves 44 bits of a 64-bit draw, and subtracting 2^43 centres them on zero. The
    // result fits 6 signed bytes and converts to double without loss.
    t.scaled(std::int64_t(b.rng.next() >> 20) - (std::int64_t(1) << 43), 6, -40);
    t.scaled(std::int64_t(b.rng.next() >> 20) - (std::int64_t(1) << 43), 6, -39);
    for (int e : {-12, -21, -21, -21})
        t.scaled(std::int32_t(b.rng.next()), 4, e);
    t.scaled(std::int32_t(b.rng.next()), 4, -26, true);
    t.scaled(std::int32_t(b.rng.next()), 4, -17, true);
    const std::int64_t hdop = b.rng.below(65536), vdop = b.rng.below(65536), tdop = b.rng.below(65536);
    const float h = float(std::ldexp(double(hdop), -4)), v = float(std::ldexp(double(vdop), -4));
    // A float that only DAT holds, derived from the next two values: 3 and 4 would give 5. It is
    // computed from the scaled values so that it agrees with what a reader of K0x can work out.
    Twin::put(t.dat, std::bit_cast<std::uint32_t>(float(std::sqrt(double(h) * h + double(v) * v))), 4, false);
    t.scaled(hdop, 2, -4, true);
    t.scaled(vdop, 2, -4, true);
    t.scaled(tdop, 2, -4, true);
    for (int e : {-11, -11, -11, -14})
        t.scaled(b.rng.below(65536), 2, e, true);
    const double rms = std::ldexp(double(b.rng.below(65536)), -11);
    // DAT holds the square and K0x the root, so scaled cannot serve here. A raw value of 4096 is
    // 2.0, giving 4.0 in DAT and 4096 in K0x.
    Twin::put(t.dat, std::bit_cast<std::uint32_t>(float(rms * rms)), 4, false);
    Twin::put(t.k0x, std::uint64_t(std::ldexp(rms, 11)), 2, true);
    // Fix types 3 to 6 carry an extra block. Its length 7 again counts the DAT bytes, with the
    // 2-byte K0x value widened to a float.
    if (fix_type >= 3 && fix_type <= 6) {
        t.u8(7);
        t.u8(b.rng.byte());
        t.scaled(b.rng.below(65536), 2, -6, true);
        t.u8(0x80); // no optional correction fields
    }
    if (flags & 0x02) {
        t.u8(10);
        t.scaled(std::int32_t(b.rng.next()), 4, -16, true);
        t.scaled(std::int32_t(b.rng.next()), 4, -16, true);
        t.u8(b.rng.byte());
    }
    if (flags & 0x10) {
        const unsigned widths[3] = {1, 4, 7};
        // DAT length: three leading bytes and 9 for each item. K0x packs count and reference
        // system into one byte, here 0x32.
        t.u8(3 + 9 * 3);
        const std::uint8_t ref = 2;
        t.dat.push_back(ref);
        t.dat.push_back(3);
        t.k0x.push_back(std::uint8_t(3 << 4 | ref));
        for (unsigned i = 0; i < 3; ++i) {
            // The three values fit signed fields of 1, 4 and 7 bytes, two of them negative to
            // exercise sign extension. Their magnitudes stay below 2^53, so the doubles are exact.
            const std::int64_t raw = i == 0 ? -100 : i == 1 ? 0x12345678 : -(std::int64_t(1) << 50) + 12345;
            t.dat.push_back(std::uint8_t(i + 1));
            Twin::put(t.dat, std::bit_cast<std::uint64_t>(std::ldexp(double(raw), -28)), 8, false);
            t.k0x.push_back(std::uint8_t(widths[i] << 4 | (i + 1)));
            Twin::put(t.k0x, std::uint64_t(raw), widths[i], true);
        }
    }
    // One byte holds this length. Three satellites give 10, but 116 give 349, of which 93 remains
    // in both forms; the satellite count near the start is unaffected.
    t.u8(3 * sats + 1);
    static constexpr std::uint8_t kSystems[6] = {0, 1, 2, 3, 5, 7};
    for (unsigned i = 0; i < sats; ++i) {
        const std::uint8_t sys = kSystems[i % 6];
        // Stays within 1 to 11, the numbers that remap_sys5 translates.
        const std::uint8_t sv = std::uint8_t(1 + i % 11);
        t.k0x.insert(t.k0x.end(), {sv, sys, std::uint8_t(i)});
        const std::uint8_t dat_sv = sys == 5 ? remap_sys5(sv) : sv;
        // Systems 5 and 7 both become 10 in DAT, but just system 5 is renumbered: index 4 is
        // satellite 5 of system 5 in K0x and satellite 6 of system 10 in DAT.
        const std::uint8_t dat_sys = sys == 5 || sys == 7 ? 10 : sys;
        t.dat.insert(t.dat.end(), {dat_sv, dat_sys, std::uint8_t(i)});
    }
    b.add("29 flags " + std::to_string(flags) + " fix " + std::to_string(fix_type), 29, 0, t);
}

void add_type30(Builder &b)
{
    b.subtyped("30/0", 30, 0, "b8");
    { // subtype 1, nine blocks, each exactly as long as its fields
        Twin t;
        t.u8(9);
        // The length bytes in this type count what follows and not themselves: u32 and u16 make 6.
        // A layout change needs the number before it changed as well.
        t.u8(6), fill(t, b.rng, "u32 u16");
        t.u8(5), fill(t, b.rng, "b5");
        t.u8(3), fill(t, b.rng, "b3");
        t.u8(6), fill(t, b.rng, "u16*3");
        t.u8(1), fill(t, b.rng, "u8");
        t.u8(6), fill(t, b.rng, "u32 u8 u8");
        t.u8(4), fill(t, b.rng, "u8*4");
        t.u8(2), fill(t, b.rng, "u8*2");
        t.u8(1), fill(t, b.rng, "u8");
        b.add("30/1", 30, 1, t, {1});
    }
    {
        Twin t;
        t.u8(5);
        for (unsigned len : {3, 3, 3, 8, 3}) {
            t.u8(len);
            for (unsigned i = 0; i < len; ++i)
                t.u8(b.rng.byte());
        }
        b.add("30/2", 30, 2, t, {2});
    }
    {
        Twin t;
        t.u8(3);
        t.u8(8), fill(t, b.rng, "u32 u32");
        t.u8(3), fill(t, b.rng, "u8*3");
        t.u8(8), fill(t, b.rng, "u32 u32");
        b.add("30/3", 30, 3, t, {3});
    }
}

void add_type33(Builder &b)
{
    // The byte at offset 7 is random until set fixes it, and it has to agree with the layout: 0x0C
    // goes with the two u32 fields that the variant with 0 lacks.
    b.selected("33/1 flags 0x0C", 33, 1, "u8*6 u16 f64 u32 u32 u16", {{7, 0x0C}});
    b.selected("33/1 flags 0", 33, 1, "u8*6 u16 f64 u16", {{7, 0x00}});
    b.selected("33/2", 33, 2, "f64*3 u8 u16 u16");
    { // triplets; system 5 and 7 become 10
        Twin t;
        t.u8(3);
        static constexpr std::uint8_t kSystems[4] = {0, 5, 7, 2};
        for (unsigned i = 0; i < 8; ++i) {
            const std::uint8_t sys = kSystems[i % 4];
            t.dat.push_back(sys == 5 || sys == 7 ? 10 : sys);
            t.k0x.push_back(sys);
            fill(t, b.rng, "u8 u8");
        }
        b.add("33/3", 33, 0, t);
    }
    b.selected("33/4", 33, 4, "u32 u8*5 u32 u16 u32*9 u8 f64");
    for (std::uint8_t c = 5; c <= 12; ++c)
        b.selected(("33/" + std::to_string(c)).c_str(), 33, c, c == 7 ? "f64*3 u8" : "f64*6");
    struct Layout {
        std::uint8_t selector;
        const char *fields;
        std::initializer_list<std::pair<unsigned, std::uint8_t>> set;
    };
    // The fixed bytes keep counts in step with the layouts: selector 13 sets offset 5 to 3 for its
    // three u32 and u16*6 groups, and selector 17 sets offset 13 to 2 for its two u16 and u32*4
    // groups. The initializer lists stay valid because the table is static.
    static const Layout kLayouts[] = {
        {13, "u8 u16 u32 u16*6 u32 u16*6 u32 u16*6", {{5, 3}}},
        {14, "f64*4 u32*12 u8 u8 u32 u32 u8 u8", {}},
        {15, "f64 f64 u32 f64 u32 f64*6 u32*6 u8", {}},
        {16, "u8 u8 u8 f64*4", {{6, 8}, {7, 4}}},
        {17, "u16 u32 u8 u8 u8 u16 u32*4 u16 u32*4 u8*4", {{12, 0x80}, {13, 2}}},
        {18, "u16 u32 u8 u16 u32*3 u16 u32*3 u16 u32*3", {{11, 3}}},
        {19, "u16 u32 u8*4 f64*3 u32*15", {}},
        {20, "u16 u32 u8 u8 u32*5", {}},
        {22, "u16 u32 u8 u8 u32 f64*3 f64*6", {}},
        {23, "u16 u32 u16 u32*10 f64*3 f64*6 u8 u8", {}},
        {25, "u16 u32 u8 u8 u32*17 u16 u16 u8*3 u16", {}},
        {26, "u16 u32 u16*30 u8 u8", {}},
        {27, "u16 u32 u8 u8 u16 f64*3 u8*3 u32 u16 u32 f64*3 u16 u32 f64*3", {}},
    };
    for (const Layout &l : kLayouts)
        b.selected(("33/" + std::to_string(l.selector)).c_str(), 33, l.selector, l.fields, l.set);
}

void add_type34(Builder &b)
{
    for (unsigned kind : {1u, 2u}) {
        Twin t;
        t.u8(kind);
        t.u16(500);
        t.u8(4);
        for (unsigned i = 0; i < 4; ++i)
            fill(t, b.rng, kind == 1 ? "f64 u32" : "f64 u32*4 u8");
        b.add("34/" + std::to_string(kind), 34, 0, t);
    }
    b.selected("34/3", 34, 3, "b7");
}

void add_type40(Builder &b, unsigned count)
{
    Twin t;
    fill(t, b.rng, "u16 u32");
    // DAT alone states the count. In K0x it follows from the record length, at 3 bytes per entry.
    t.dat.push_back(std::uint8_t(count));
    static constexpr std::uint8_t kKinds[4] = {7, 6, 1, 8};
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t kind = kKinds[i % 4];
        const std::uint16_t raw = std::uint16_t(b.rng.next());
        // The kind decides how the 16 raw bits are read. Raw 65436 is 65436.0 for kinds 7 and 8,
        // -100.0 for kind 6 and -1.0 for kind 1, which counts signed hundredths.
        const double v = kind == 7 || kind == 8 ? double(raw) : kind == 6 ? double(std::int16_t(raw))
                                                                         : std::int16_t(raw) / 100.0;
        t.dat.push_back(kind);
        Twin::put(t.dat, std::bit_cast<std::uint64_t>(v), 8, false);
        t.k0x.push_back(kind);
        Twin::put(t.k0x, raw, 2, true);
    }
    b.add("40/" + std::to_string(count), 40, 3, t, {3});
}

void add_type98_99(Builder &b)
{
    // Selector bit 7 stands for the extra u8 before the bytes; the next record has the bit clear
    // and leaves the field out.
    b.selected("98 extra byte", 98, 0x85, "u16 u32 u8 b40");
    b.selected("98", 98, 0x05, "u16 u32 b40");
    b.selected("99 plain", 99, 0, "u16 u32 b100");
    { // zlib payload in K0x, the decoded bytes in DAT
        Twin t;
        t.u8(1);
        fill(t, b.rng, "u16 u32");
        Bytes plain(600);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = std::uint8_t(i % 7 + (i / 50));
        // Holds the buffer capacity going into compress and the packed size coming out, so the
        // resize after the call has to use the updated value.
        uLongf n = compressBound(uLong(plain.size()));
        Bytes packed(n);
        compress(packed.data(), &n, plain.data(), uLong(plain.size()));
        packed.resize(n);
        t.dat.insert(t.dat.end(), plain.begin(), plain.end());
        t.k0x.insert(t.k0x.end(), packed.begin(), packed.end());
        b.add("99 zlib", 99, 0, t);
    }
}

} // namespace

std::vector<TwinRecord> twin_records(std::uint64_t seed)
{
    std::vector<TwinRecord> out;
    Rng rng(seed);
    Builder b{out, rng};
    add_type5(b);
    add_type11(b, false);
    add_type11(b, true);
    // Covers no entries, a count with no pairs, the zero-field case and a long record.
    for (unsigned c : {0u, 1u, 3u, 49u})
        add_type12(b, c);
    for (std::uint8_t type : {14, 23}) {
        Twin t;
        fill(t, rng, "b40");
        b.add(std::to_string(type), type, 0, t);
    }
    {
        Twin t;
        fill(t, rng, "f64*11");
        t.scaled(std::int16_t(rng.next()), 2, 0);
        t.scaled(std::int16_t(rng.next()), 2, 0);
        t.scaled(rng.below(0x7FFFFFFF), 4, 0);
        fill(t, rng, "u8*8");
        b.add("15", 15, 0, t);
    }
    b.subtyped("16", 16, 9, "b60");
    add_type19(b);
    {
        Twin t;
        t.u8(rng.byte());
        t.dat.push_back(0); // structure 1 is not carried in K0x
        fill(t, rng, "u16 u16 u8 u8 u32*3 f64*19 u32 u8*10");
        b.add("21", 21, 0, t);
    }
    add_type25(b);
    add_type26(b);
    add_type28(b);
    add_type29(b, 0x00, 2, 3);
    // Flags 0x12 set bits 1 and 4, so both optional blocks appear, and fix type 4 adds its own;
    // the call before this one leaves them all out.
    add_type29(b, 0x12, 4, 116);
    add_type30(b);
    {
        Twin t;
        fill(t, rng, "u16 u8");
        t.u8(30);
        fill(t, rng, "b30");
        b.add("31", 31, 0, t);
    }
    b.selected("32/2", 32, 2, "");
    b.selected("32/3", 32, 3, "u16 u32 f64*3 u8 f64*2 u16 u32 u16*4 f64*2 u32 u16");
    b.selected("32/4", 32, 4, "u8*3 u16 u32 f64*3 u8 f64*2 u16 u32 u16*4 f64*2 u32 u16");
    b.selected("32/5", 32, 5, "f64*11 u16*5");
    b.selected("32/6", 32, 6, "u8*2 u16*2 u32 u8 f64*8");
    add_type33(b);
    add_type34(b);
    add_type40(b, 0);
    add_type40(b, 5);
    add_type98_99(b);
    return out;
}

TwinFiles twin_files(std::uint64_t seed)
{
    TwinFiles f;
    for (TwinRecord &t : twin_records(seed)) {
        bool seen = false;
        // Compares byte 3 of the DAT headers and keeps the first twin for each value, so the order
        // in twin_records decides which variant is used.
        for (const TwinRecord &u : f.twins)
            seen |= u.dat[3] == t.dat[3];
        if (seen)
            continue;
        f.dat.insert(f.dat.end(), t.dat.begin(), t.dat.end());
        f.records.push_back(t.k0x);
        // Moved last, since the two lines above still read from t. records and twins grow together
        // and share their indexes.
        f.twins.push_back(std::move(t));
    }
    return f;
}

} // namespace k0xgen
