// Synthetic records of every DAT type without a week, in every layout the
// reader decodes: each flag-driven optional field both present and absent,
// every selector and subtype, counts from zero to the structure's capacity.
//
// Fields are written one by one at their record offsets; the decoded
// structure they must give is written beside them (DecodedModel). Fixed runs
// of fields come from the library's layout tables; everything driven by
// flags, counts, selectors and lengths is spelled out here on its own.
#include <algorithm>
#include <cstring>

#include "k01/k01_records.h"
#include "tests/gen/other_records.h"
#include "reader/rec_layouts.h"

namespace datgen {

namespace {

// The second number is the header subtype for types 20 and 30, the selector in the first body byte
// for 28, 32, 33 and 34, and just a variant of the generator for 27, 29 and 98.
constexpr RecordKind kOtherKinds[] = {
    {0, 0}, {11, 0}, {14, 0}, {15, 0}, {16, 0}, {20, 0}, {20, 1}, {22, 0}, {23, 0}, {24, 0},
    {17, 0},
    {27, 0}, {27, 1}, {27, 2}, {27, 3},
    {28, 1}, {28, 2}, {28, 3}, {28, 4}, {28, 5}, {28, 6}, {28, 7}, {28, 8}, {28, 9}, {28, 11}, {28, 13},
    {28, 0},
    {29, 0}, {29, 1}, {29, 2},
    {30, 0}, {30, 1}, {30, 2}, {30, 3},
    {31, 0},
    {32, 2}, {32, 3}, {32, 4}, {32, 5}, {32, 6},
    {33, 1}, {33, 2}, {33, 3}, {33, 4}, {33, 5}, {33, 7}, {33, 12}, {33, 13}, {33, 14}, {33, 15}, {33, 16},
    {33, 17}, {33, 18}, {33, 19}, {33, 20}, {33, 21}, {33, 22}, {33, 23}, {33, 25}, {33, 26}, {33, 27},
    {34, 1}, {34, 2}, {34, 3},
    {98, 0}, {98, 1},
    {99, 0},
    {101, 0},
    {102, 0},
};

// One record under construction: body bytes by record offset, and the
// decoded structure they must give.
struct Gen {
    Rng &rng;
    // Starts as four placeholder bytes, so an index into it is a record offset.
    Bytes rec;      // the whole record from offset 0; header filled by finish()
    // Not owned. It outlives the record, so bytes a generator leaves alone still hold what an
    // earlier record of the type put there.
    Bytes *model;   // expected structure (capacity bytes)

    Gen(Rng &r, Bytes *m) : rng(r), rec(4, 0), model(m) {}

    std::size_t pos() const { return rec.size(); }

    // Writes `n` bytes of `v` at record offset `at` (growing the record with
    // random filler) and, when `dst` is not negative, at structure `dst`.
    void raw(std::size_t at, const void *v, std::size_t n, long dst)
    {
        // Filler goes into the record and not into the model. Nothing grows when the offset lies
        // inside the record, so a later call can overwrite a count or flag that a table filled at
        // random.
        while (rec.size() < at + n)
            rec.push_back(rng.byte());
        std::memcpy(rec.data() + at, v, n);
        if (dst >= 0)
            std::memcpy(model->data() + dst, v, n);
    }
    // The argument's type sets the width written, which is why callers cast: std::uint8_t(n) takes
    // one byte where a plain unsigned n would take more.
    template <class T> void put_at(std::size_t at, T v, long dst) { raw(at, &v, sizeof v, dst); }
    // Appends at the end, stored at record offset - 4 or at `dst`.
    template <class T> void put(T v) { put_at(pos(), v, long(pos()) - 4); }
    template <class T> void put(T v, long dst) { put_at(pos(), v, dst); }
    void u8(std::uint8_t v) { put(v); }
    void u8(std::uint8_t v, long dst) { put(v, dst); }
    void random_bytes(std::size_t n, long dst)
    {
        // A negative dst stays -1 for the whole run; adding i to it would give 0 at the second
        // byte and overwrite the start of the structure.
        for (std::size_t i = 0; i < n; ++i)
            put(rng.byte(), dst < 0 ? -1 : dst + long(i));
    }
    void zero(std::size_t dst, std::size_t n) { std::memset(model->data() + dst, 0, n); }
    void set_model(std::size_t dst, const void *v, std::size_t n) { std::memcpy(model->data() + dst, v, n); }

    // A random value of each field of `table`, read at record offset f.rec +
    // shift and stored at f.dst + dst_shift.
    void table(std::span<const k01_field> t, long shift = 0, long dst_shift = 0)
    {
        // The shifts let one layout serve at several places: entries of type 17 pass their start
        // in the record and their slot in the structure, and gen_28 moves the type-21 fields by
        // one byte. Structural bytes also get random values here, so callers set counts, lengths
        // and flags after this call.
        for (const k01_field &f : t) {
            std::size_t at = std::size_t(long(f.rec) + shift);
            long dst = long(f.dst) + dst_shift;
            for (unsigned i = 0; i < f.count; ++i) {
                switch (f.kind) {
                case k01_kind::u8:
                case k01_kind::bytes: put_at(at + i, rng.byte(), dst + i); break;
                case k01_kind::u16: put_at(at + 2 * i, std::uint16_t(rng.next()), dst + 2 * i); break;
                case k01_kind::u32: put_at(at + 4 * i, std::uint32_t(rng.next()), dst + 4 * i); break;
                case k01_kind::f32: put_at(at + 4 * i, float(rng.real()), dst + 4 * i); break;
                case k01_kind::f64: put_at(at + 8 * i, rng.real(), dst + 8 * i); break;
                case k01_kind::u8_to_u32: break; // not used by DAT layouts
                }
            }
        }
    }
};

// Drops the placeholders, since append_record writes the real header and adds 4 to the length: a
// 24-byte rec gives a 20-byte body and length 24 again.
void finish(Bytes &out, std::uint8_t type, std::uint8_t subtype, Gen &g)
{
    append_record(out, type, subtype, Bytes(g.rec.begin() + 4, g.rec.end()));
}

// ---------------------------------------------------------------- per type

void gen_11(Gen &g)
{
    g.table(k01_layout_rec11);
    const unsigned n = g.rng.below(K01_REC11_MAX_LIST + 1);
    // Both lists have n bytes and lie back to back in the record and the structure. With n = 3
    // they fill structure bytes 78 to 80 and 81 to 83.
    g.put_at(81, std::uint8_t(n), 77);
    g.random_bytes(n, 78);
    g.random_bytes(n, long(78 + n));
}

// The largest max passed in is 251, which with the 4 header bytes makes 255, the most a one-byte
// length can hold. Zero bytes are possible too.
void gen_body(Gen &g, std::size_t max)
{
    g.random_bytes(g.rng.below(unsigned(max) + 1), 0);
}

void gen_20(Gen &g, unsigned subtype)
{
    if (subtype == 0) {
        g.table(k01_layout_rec20_0);
        return;
    }
    g.table(k01_layout_rec20_1);
    // At most 243 bytes from structure byte 8 on make a body of 251 and a record of 255, the limit
    // of the one-byte length.
    g.random_bytes(g.rng.below(244), 8);
}

void gen_17(Gen &g)
{
    g.table(k01_layout_rec17);
    const unsigned n = 1 + g.rng.below(K01_REC17_MAX_ENTRIES);
    g.put_at(20, std::uint8_t(n), 16);
    for (unsigned i = 0; i < n; ++i) {
        // Entries are packed in the record but sit 80 bytes apart in the structure, at 17, 97, 177
        // and so on, whatever their stored size.
        const long base = 17 + 80 * long(i);
        // Entry i is 48, 72 or 80 bytes long by turns.
        const unsigned form = i % 3;
        // Bit 0 of flagsA announces three more doubles (48 + 24 = 72 bytes), and bit 5 of flagsB a
        // fourth (80 bytes). Both are forced to match the form, because a random flag would
        // disagree with the bytes that follow.
        std::uint8_t flagsA = std::uint8_t((g.rng.byte() & 0xFE) | (form ? 1 : 0));
        std::uint8_t flagsB = g.rng.byte() & 0xDF;
        if (form == 2)
            flagsB |= 0x20;
        const std::size_t start = g.pos();
        g.table(k01_layout_rec17_entry, long(start), base);
        // Replaces the random flag bytes that the entry table has just written.
        g.put_at(start + 1, flagsA, base + 1);
        g.put_at(start + 2, flagsB, base + 2);
        if (form >= 1) {
            for (int k = 0; k < 3; ++k)
                g.put(g.rng.real(), base + 48 + 8 * k);
            // The fourth double is expected as zero when just the first three are stored. In the
            // 48-byte form the model leaves bytes 48 to 79 of the slot as they were.
            if (form == 2)
                g.put(g.rng.real(), base + 72);
            else
                g.set_model(std::size_t(base + 72), "\0\0\0\0\0\0\0\0", 8);
        }
    }
}

// Type 27: epoch header, optional clock terms, satellites with their signals.
// Variant 0: plain; 1: every optional header part, svFlags2 with slip
// counters; 2: svFlags2 without slip counters over a 14-byte block; 3:
// svFlags2 extension bytes, and signal flag bytes.
void gen_27(Gen &g, unsigned variant)
{
    // The whole structure is cleared for each epoch, so absent optional parts and unused satellite
    // slots are expected to be zero and not left over from the epoch before.
    g.zero(0, g.model->size());
    const std::uint8_t epochFlags = variant == 1 ? 0x32 | 0x01 : variant == 3 ? 0x02 : 0x00;
    // The fixed part is 1 + 2 + 8 + 4 + 1 + 1 = 17 bytes, its own length byte included. Variant 1
    // adds 4 and 1 for 22, variant 3 adds 4 for 21. The clock block is not counted, as it has its
    // own length.
    std::uint8_t hdrLen = 17 + ((epochFlags & 0x02) ? 4 : 0) + ((epochFlags & 0x10) ? 1 : 0);
    const unsigned numSvs = variant == 0 ? 1 + g.rng.below(12) : 1 + g.rng.below(4);
    g.u8(hdrLen, 0);
    g.put(std::uint16_t(1000 + g.rng.below(2000)), 1);
    g.put(double(g.rng.below(604800000)), 3);
    g.put(float(g.rng.real()), 11);
    g.u8(std::uint8_t(numSvs), 15);
    g.u8(epochFlags, 16);
    if (epochFlags & 0x02)
        g.put(float(g.rng.real()), 17);
    if (epochFlags & 0x10)
        g.u8(g.rng.byte(), 21);
    if (epochFlags & 0x20) {
        const unsigned count = 1 + g.rng.below(8);
        // Three lead bytes plus a one-byte id and a double per term: two terms give 21. The record
        // interleaves ids and doubles, while the structure keeps eight ids from 25 and eight
        // doubles from 33.
        g.u8(std::uint8_t(3 + 9 * count), 22);
        g.u8(g.rng.byte() & 0x0F, 23);
        g.u8(std::uint8_t(count), 24);
        for (unsigned k = 0; k < count; ++k) {
            g.u8(g.rng.byte() & 0x0F, long(25 + k));
            g.put(g.rng.real(), long(33 + 8 * k));
        }
    }
    for (unsigned s = 0; s < numSvs; ++s) {
        // Satellite slots begin after the eight clock doubles (33 + 64 = 97). A slot is 15 bytes
        // plus six signals of 29, hence 189 and the limit of six on numMeas.
        const long sv = 97 + 189 * long(s);
        const unsigned numMeas = 1 + g.rng.below(6);
        const std::uint8_t sattype = std::uint8_t(g.rng.below(11));
        const std::uint8_t antenna = std::uint8_t(g.rng.below(4));
        const bool flags2 = variant != 0;
        const std::size_t start = g.pos();
        // The plain block has 10 bytes. Variant 1 adds the second flag byte and three counters,
        // variant 2 the flag byte and three filler bytes, variant 3 the flag byte, an extension
        // byte and the counters.
        std::uint8_t svLen = variant == 0 ? 10 : variant == 1 ? 14 : variant == 2 ? 14 : 15;
        g.u8(svLen, -1);
        g.u8(std::uint8_t(1 + g.rng.below(63)), sv + 1);
        // One record byte holds sattype in the low six bits and antenna in the top two: 5 and 2
        // give 0x85. The structure has a byte for each, so its later fields lie one byte further
        // on than in the record.
        g.u8(std::uint8_t(sattype | antenna << 6), -1);
        g.set_model(std::size_t(sv + 2), &sattype, 1);
        g.set_model(std::size_t(sv + 3), &antenna, 1);
        g.u8(g.rng.byte(), sv + 4);
        g.u8(std::uint8_t(numMeas), sv + 5);
        g.put(std::int16_t(g.rng.below(181) - 90), sv + 6);
        g.put(std::uint16_t(g.rng.below(360)), sv + 8);
        const std::uint8_t svFlags = std::uint8_t((g.rng.byte() & 0x7F) | (flags2 ? 0x80 : 0));
        g.u8(svFlags, sv + 10);
        // The structure's length covers the decoded fields and can differ from svLen: variants 0
        // to 3 store 10, 14, 14 and 15 in the record but 10, 14, 11 and 14 in the model.
        std::uint8_t storedLen = svLen;
        if (flags2) {
            std::uint8_t f2 = variant == 1 ? 0x01 : variant == 2 ? 0x00 : 0x81;
            g.u8(f2, -1);
            // Bit 7 just says that an extension byte follows, so the model keeps the flag byte
            // without it.
            std::uint8_t stored2 = f2 & 0x7F;
            g.set_model(std::size_t(sv + 11), &stored2, 1);
            if (variant == 3)
                g.u8(0x05, -1); // one extension byte (bit 7 clear: the last)
            storedLen = 11;
            if (f2 & 0x01) {
                g.u8(g.rng.byte(), sv + 12);
                g.u8(g.rng.byte(), sv + 13);
                g.u8(g.rng.byte(), sv + 14);
                storedLen = 14;
            }
            while (g.pos() < start + svLen) // bytes up to the block's end are passed over
                g.u8(g.rng.byte(), -1);
        }
        g.set_model(std::size_t(sv), &storedLen, 1);
        for (unsigned m = 0; m < numMeas; ++m) {
            const long md = sv + 15 + 29 * long(m);
            // In variant 3 signals take 0, 1 and 2 extra bytes by turns, for lengths 27, 28 and
            // 29; the last fills the 29-byte slot.
            const unsigned extra = variant == 3 ? m % 3 : 0; // flag bytes beyond measFlags
            g.u8(std::uint8_t(27 + extra), md);
            g.u8(std::uint8_t(g.rng.below(11)), md + 1);
            g.u8(g.rng.byte(), md + 2);
            g.put(std::uint16_t(g.rng.below(600)), md + 3);
            g.put(g.rng.real() * 1e5, md + 5);
            g.put(g.rng.real() * 1e6, md + 13);
            g.put(float(g.rng.real()), md + 21);
            g.u8(g.rng.byte(), md + 25);
            // Bit 7 of a flag byte means another one follows, so it is set exactly when extra
            // calls for it. The last possible byte, at md + 28, is left fully random.
            g.u8(std::uint8_t((g.rng.byte() & 0x7F) | (extra ? 0x80 : 0)), md + 26);
            if (extra >= 1)
                g.u8(std::uint8_t((g.rng.byte() & 0x7F) | (extra == 2 ? 0x80 : 0)), md + 27);
            if (extra == 2)
                g.u8(g.rng.byte(), md + 28);
        }
    }
}

void gen_28(Gen &g, unsigned selector)
{
    g.u8(std::uint8_t(selector), 0);
    // A selector with its own layout is written from that table. The remaining ones either borrow
    // the type-21 body or are unknown, and for an unknown one the model changes in the selector
    // byte alone.
    const std::span<const k01_field> fields = k01_find_layout(k01_layouts_rec28, selector);
    if (!fields.empty()) {
        g.table(fields);
        return;
    }
    if (k01_rec28_has_rec21_body(selector)) {
        // The type-21 body less its 10-byte tail, one byte further on.
        g.table(std::span(k01_layout_rec21).first(std::size(k01_layout_rec21) - 1), 1, 1);
        // The record holds no tail for these selectors, so the model expects zeros there.
        g.zero(K01_REC28_REC21_TAIL, K01_REC28_REC21_TAIL_LEN);
        return;
    }
    g.random_bytes(g.rng.below(20), -1); // unknown selector: nothing behind it is decoded
}

// Type 29, variant 0: fixType 2, no optional block; 1: correction block with
// every optional part, extra block, clock block; 2: correction block without
// optional parts, clock block only.
void gen_29(Gen &g, unsigned variant)
{
    const unsigned svs = g.rng.below(variant == 1 ? K01_REC29_MAX_SVS + 1 : 13);
    const std::uint8_t fixType = variant == 0 ? 2 : variant == 1 ? 4 : 3;
    // Bits 0x02 and 0x10 announce the extra and clock blocks, so they are cleared and then set by
    // variant; the other bits stay random.
    const std::uint8_t blockFlags = std::uint8_t((g.rng.byte() & ~0x12) | (variant == 1 ? 0x12 : variant == 2 ? 0x10 : 0));
    g.table(k01_layout_rec29_header);
    // The header table has filled these bytes at random, so the real values go in after it. Block
    // lengths count their own byte: the header block runs from offset 4 to 18, and the 93-byte
    // position block from 19 to 111.
    g.put_at(4, std::uint8_t(15), 0);
    g.put_at(12, std::uint8_t(svs), 8);
    g.put_at(15, blockFlags, 11);
    g.put_at(17, fixType, 13);
    g.table(k01_layout_rec29_position);
    g.put_at(19, std::uint8_t(93), 15);
    if (fixType >= 3 && fixType <= 6) {
        const std::uint8_t flags = variant == 1 ? 0x07 : 0x00;
        // The bare block is 1 + 1 + 4 + 1 = 7 bytes; the optional parts add 1 + 12 + 4 for 24.
        // Absent parts close up in the record, but structure positions stay fixed.
        g.u8(std::uint8_t(variant == 1 ? 24 : 7), 108);
        g.u8(g.rng.byte(), 109);
        g.put(float(g.rng.real()), 110);
        g.u8(flags, 114);
        if (flags & 1)
            g.u8(g.rng.byte(), 115);
        if (flags & 2)
            for (int k = 0; k < 3; ++k)
                g.put(std::uint32_t(g.rng.next()), 117 + 4 * k);
        if (flags & 4)
            g.put(std::uint32_t(g.rng.next()), 129);
    }
    if (blockFlags & 0x02) {
        g.u8(10, 133);
        g.put(std::uint32_t(g.rng.next()), 134);
        g.put(std::uint32_t(g.rng.next()), 138);
        g.u8(g.rng.byte(), 142);
    }
    if (blockFlags & 0x10) {
        const unsigned count = g.rng.below(9);
        // Up to eight terms, zero included. Eight make the length 75 and fill the structure's
        // doubles from 158 to 221, right before the last block at 222.
        g.u8(std::uint8_t(3 + 9 * count), 147);
        g.u8(g.rng.byte(), 148);
        g.u8(std::uint8_t(count), 149);
        for (unsigned k = 0; k < count; ++k) {
            g.u8(g.rng.byte(), long(150 + k));
            g.put(g.rng.real(), long(158 + 8 * k));
        }
    }
    // Written even with no satellites, when the length is 1 for the length byte itself. The svs
    // here must equal the count put at record offset 12.
    g.u8(std::uint8_t(1 + 3 * svs), 222);
    g.random_bytes(3 * svs, 223);
}

void gen_30(Gen &g, unsigned subtype)
{
    if (subtype == 0) {
        g.random_bytes(8, 0);
        return;
    }
    const std::span<const k01_rec30_block> blocks = k01_rec30_blocks(subtype);
    // The record may stop after any block from the first on. Blocks are taken in table order, and
    // those beyond count leave the model unchanged.
    const unsigned count = 1 + g.rng.below(unsigned(blocks.size()));
    g.u8(std::uint8_t(count), 0);
    for (unsigned i = 0; i < count; ++i) {
        const k01_rec30_block &b = blocks[i];
        long dst = b.slot + 1;
        if (b.copy_cap) {
            // Unlike the lengths in types 27 and 29, this one does not count its own byte, so 0
            // means an empty block.
            const unsigned len = g.rng.below(b.copy_cap + 1u);
            g.u8(std::uint8_t(len), b.slot);
            g.random_bytes(len, dst);
            continue;
        }
        // A length that admits a random number of the block's fields.
        const unsigned nf = g.rng.below(b.nfields + 1u);
        unsigned len = 0;
        // Summing the widths of the first nf fields makes the length end on a field boundary:
        // widths 4 and 8 give 0, 4 or 12.
        for (unsigned f = 0; f < nf; ++f)
            len += k01_kind_width(b.field[f]);
        g.u8(std::uint8_t(len), b.slot);
        for (unsigned f = 0; f < nf; ++f) {
            const unsigned w = k01_kind_width(b.field[f]);
            g.random_bytes(w, dst);
            dst += w;
        }
    }
}

void gen_31(Gen &g)
{
    g.table(k01_layout_rec31);
    // At most 247 bytes behind the four leading ones make a body of 251 and a record of 255.
    const unsigned n = g.rng.below(248);
    g.put_at(7, std::uint8_t(n), 3);
    g.random_bytes(n, 4);
}

void gen_32(Gen &g, unsigned selector)
{
    g.u8(std::uint8_t(selector), 0);
    const std::span<const k01_field> fields = k01_find_layout(k01_layouts_rec32, selector);
    if (!fields.empty())
        g.table(fields);
    else
        g.random_bytes(g.rng.below(20), -1);
}

// A symmetric matrix: six stored values, nine decoded.
void gen_matrix(Gen &g, long dst)
{
    double v[6];
    for (double &x : v)
        x = g.rng.real();
    for (double x : v)
        g.put(x, -1);
    // The six values are the upper triangle by rows, so v[1] appears at places 1 and 3. The record
    // grows by 48 bytes and the structure by 72.
    const double full[9] = {v[0], v[1], v[2], v[1], v[3], v[4], v[2], v[4], v[5]};
    g.set_model(std::size_t(dst), full, sizeof full);
}

void gen_33(Gen &g, unsigned selector)
{
    g.u8(std::uint8_t(selector), 0);
    switch (selector) {
    case 1: {
        // Bits 2 and 3 are drawn together to give the four combinations equal odds. Each announces
        // a 32-bit value; without it the next field moves up in the record but keeps its place in
        // the structure.
        const std::uint8_t flags = std::uint8_t((g.rng.byte() & ~0x0C) | (g.rng.below(4) << 2));
        g.table(k01_layout_rec33_1);
        g.put_at(7, flags, 3);
        if (flags & 0x04)
            g.put(std::uint32_t(g.rng.next()), 17);
        if (flags & 0x08)
            g.put(std::uint32_t(g.rng.next()), 21);
        g.put(std::uint16_t(g.rng.next()), 25);
        return;
    }
    case 3: {
        // The record stores no count: the model's count is what the record length implies.
        // Triplets are interleaved in the record and split into three lists in the structure.
        const unsigned n = g.rng.below(K01_REC33_MAX_TRIPLETS + 1);
        (*g.model)[1] = std::uint8_t(n);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned b = 0; b < 3; ++b)
                g.u8(g.rng.byte(), long(K01_REC33_TRIPLET_LISTS[b] + i));
        g.random_bytes(g.rng.below(3), -1); // a partial triplet is not counted
        return;
    }
    case 16: {
        g.table(k01_layout_rec33_16);
        // Thirty doubles end the record at 8 + 240 = 248 bytes; one more would make 256 and
        // overflow the one-byte length.
        const unsigned n = g.rng.below(31);
        g.put_at(6, std::uint8_t(g.rng.below(9)), 2);
        g.put_at(7, std::uint8_t(n), 3);
        for (unsigned i = 0; i < n; ++i)
            g.put(g.rng.real(), long(4 + 8 * i));
        return;
    }
    case 22:
        g.table(k01_layout_rec33_22);
        gen_matrix(g, 37);
        return;
    case 23:
        // The layout's last field comes after the matrix, so it is left out here and written by
        // hand below. The matrix fills structure bytes 73 to 144, which puts the two bytes at 145
        // and 146.
        g.table(std::span(k01_layout_rec33_23).first(std::size(k01_layout_rec33_23) - 1));
        gen_matrix(g, 73);
        g.u8(g.rng.byte(), 145);
        g.u8(g.rng.byte(), 146);
        return;
    default:
        break;
    }
    if (selector >= 5 && selector <= 12) {
        // The count exists in the model alone. With n = 31 the doubles end at 5 + 248 = 253, so
        // the partial double gets 0 to 2 bytes; with n = 30 it may have up to 7.
        const unsigned n = g.rng.below(32);
        (*g.model)[1] = std::uint8_t(n);
        for (unsigned i = 0; i < n; ++i)
            g.put(g.rng.real(), long(2 + 8 * i));
        // A partial double is not counted (within the one-byte length).
        g.random_bytes(g.rng.below(std::min(8u, 255 - 5 - 8 * n + 1)), -1);
        return;
    }
    g.table(k01_find_layout(k01_layouts_rec33, selector));
    // Set after the table so that nothing the table or an earlier record left in this byte
    // remains.
    if (selector == 4)
        (*g.model)[10] = 0;
    for (const k01_rec33_list &l : k01_rec33_lists) {
        if (l.selector != selector)
            continue;
        const unsigned stride = unsigned(k01_fields_span(l.fields));
        // The 4 held back leave room for the tail of selector 17. A list at offset 15 with a
        // stride of 8 would be cut to 236 / 8 = 29 entries.
        const unsigned n = std::min<unsigned>(g.rng.below(l.max + 1), (255 - l.rec_at - 4) / stride);
        g.put_at(l.count_at, std::uint8_t(n), l.count_at - 4);
        for (unsigned i = 0; i < n; ++i)
            g.random_bytes(stride, long(l.dst_at + stride * i));
        if (selector == 17) {
            // An odd n forces bit 7 on, an even n leaves it to chance. The flag is overwritten in
            // place, while the four bytes it announces go behind the list.
            const std::uint8_t flags = std::uint8_t(g.rng.byte() | (n % 2 ? 0x80 : 0));
            g.put_at(12, flags, 8);
            if (flags & 0x80)
                g.random_bytes(4, K01_REC33_SEL17_TAIL);
        }
    }
}

void gen_34(Gen &g, unsigned selector)
{
    g.u8(std::uint8_t(selector), 0);
    if (selector == 1 || selector == 2) {
        const unsigned stride = selector == 1 ? 12 : 25;
        // The 8 bytes are the header, the selector, the 16-bit value and the count. That allows up
        // to 20 entries of 12 bytes or 9 of 25.
        const unsigned n = g.rng.below((255 - 8) / stride + 1);
        g.put(std::uint16_t(g.rng.next()), 1);
        g.u8(std::uint8_t(n), 3);
        g.random_bytes(stride * n, 4);
        return;
    }
    g.random_bytes(g.rng.below(251), 1);
}

void gen_98(Gen &g, unsigned variant)
{
    const std::uint8_t flags = std::uint8_t((g.rng.byte() & 0x7F) | (variant ? 0x80 : 0));
    g.u8(flags, 0);
    g.put(std::uint16_t(g.rng.next()), 1);
    g.put(std::uint32_t(g.rng.next()), 3);
    if (flags & 0x80)
        g.u8(g.rng.byte(), 7);
    // The data goes to structure byte 8 even when the optional byte is absent and the data starts
    // one byte earlier in the record.
    g.random_bytes(g.rng.below(1025), 8);
}

void gen_99(Gen &g)
{
    g.table(k01_layout_rec99);
    g.random_bytes(g.rng.below(4097), 7);
}

void gen_102(Gen &g)
{
    g.table(k01_layout_rec102);
    const unsigned n = g.rng.below((255 - K01_REC102_ENTRIES_AT) / 34 + 1); // the one-byte length's limit
    g.put_at(20, std::uint8_t(n), 16);
    for (unsigned i = 0; i < n; ++i) {
        g.u8(g.rng.byte(), long(17 + 34 * i));
        g.u8(g.rng.byte(), long(18 + 34 * i));
        for (int k = 0; k < 4; ++k)
            g.put(g.rng.real(), long(19 + 34 * i + 8 * k));
    }
}

} // namespace

Bytes &DecodedModel::of(unsigned type)
{
    // These types share the structure of type 14, so a record of one overwrites what another left.
    if (type == 22 || type == 23 || type == 24)
        type = 14;
    Bytes &b = rec.at(type);
    // Cleared on first use and then kept, so the model carries over from record to record; records
    // must be decoded in the order they were generated.
    if (b.empty())
        b.assign(k01_record_capacity(type), 0);
    return b;
}

bool selector_type(unsigned type)
{
    // For these types the kind's subtype is the first body byte, not a header byte.
    return type == 28 || type == 32 || type == 33 || type == 34;
}

std::span<const RecordKind> other_kinds()
{
    return kOtherKinds;
}

void append_other_record(Bytes &out, RecordKind kind, Rng &rng, DecodedModel &model)
{
    // Binds the record to its type's running model, which the generator updates while it appends
    // the bytes. A type without a case below leaves out unchanged.
    Gen g(rng, &model.of(kind.type));
    const unsigned v = kind.subtype;
    switch (kind.type) {
    case 0: g.table(k01_layout_rec0); break;
    case 11: gen_11(g); break;
    case 14: case 22: case 23: case 24: gen_body(g, 251); break;
    case 15: g.table(k01_layout_rec15); break;
    case 16: gen_body(g, 250); break;
    case 17: gen_17(g); break;
    case 20: gen_20(g, v); break;
    case 27: gen_27(g, v); break;
    case 28: gen_28(g, v); break;
    case 29: gen_29(g, v); break;
    case 30: gen_30(g, v); break;
    case 31: gen_31(g); break;
    case 32: gen_32(g, v); break;
    case 33: gen_33(g, v); break;
    case 34: gen_34(g, v); break;
    case 98: gen_98(g, v); break;
    case 99: gen_99(g); break;
    case 101: g.table(k01_layout_rec101); break;
    case 102: gen_102(g); break;
    default: return;
    }
    // Other types get 0, because their number is a selector already in the body or a mere variant.
    // In long records that header byte is the upper length byte anyway.
    const bool keeps_subtype = kind.type == 20 || kind.type == 30;
    finish(out, kind.type, keeps_subtype ? kind.subtype : 0, g);
}

void append_other_record(Bytes &out, RecordKind kind, Rng &rng)
{
    // The model does not affect the random draws, so the same rng state gives the same bytes as
    // the overload above.
    DecodedModel scratch;
    append_other_record(out, kind, rng, scratch);
}

} // namespace datgen
