// Encoders of the packed K0x record forms (see packed_writer.h).
#include "tests/gen/packed_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// GCC 12 at -O2 reports inserts into small vectors built from initializer
// lists as out of bounds (a known false positive of its inliner).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

namespace packgen {

namespace {

// Reads n bytes, at most 8, with the high byte first, as numbers stand in K0x records.
std::uint64_t get(const std::uint8_t *p, unsigned n)
{
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Stores the low n bytes of v and drops the rest, so callers can hand over sums that have wrapped.
void set(std::uint8_t *p, unsigned n, std::uint64_t v)
{
    for (unsigned i = n; i-- > 0; v >>= 8)
        p[i] = std::uint8_t(v);
}

// Shifting a 64-bit value by 64 is undefined, so eight bytes need the separate case.
std::uint64_t mask(unsigned n) { return n >= 8 ? ~0ull : (1ull << (8 * n)) - 1; }

// (a - b) modulo 2^(8n), read as a signed number.
std::int64_t signed_diff(std::uint64_t a, std::uint64_t b, unsigned n)
{
    // For two bytes, 0x0001 minus 0xFFFF gives 2, and 0xFFFE minus 0x0001 gives 0xFFFD, which is
    // read as -3. A counter that wraps therefore still shows a small step.
    const std::uint64_t d = (a - b) & mask(n);
    if (n < 8 && (d >> (8 * n - 1)) & 1)
        return std::int64_t(d) - std::int64_t(mask(n)) - 1;
    return std::int64_t(d);
}

void push(Bytes &out, const std::uint8_t *p, std::size_t n) { out.insert(out.end(), p, p + n); }
void push_be(Bytes &out, std::uint64_t v, unsigned n)
{
    n = n < 8 ? n : 8;
    std::uint8_t b[8];
    set(b, n, v);
    push(out, b, n);
}

std::uint16_t sum(const std::uint8_t *p, std::size_t n)
{
    unsigned s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += p[i];
    return std::uint16_t(s);
}

// The trailing bytes of a packed record: the plain record's checksum.
void trailing(Bytes &out, const Bytes &plain_rec)
{
    // A plain record ends in checksum high byte, checksum low byte and 0x03. The packed record
    // carries the first two unchanged, so they check the record a reader rebuilds, not the packed
    // bytes.
    const std::size_t L = plain_rec.size();
    out.push_back(plain_rec[L - 3]);
    out.push_back(plain_rec[L - 2]);
}

// Finishes a packed record with a one-byte length (types 74 to 77: + 256).
Bytes finish8(Bytes out, std::uint8_t type, std::uint8_t long_type)
{
    // Has to run last, because the length counts everything already appended. A type-66 record of
    // 300 bytes leaves here as type 74 with length byte 44.
    if (out.size() > 511)
        throw std::invalid_argument("packed record too long");
    out[2] = out.size() > 255 ? long_type : type;
    out[1] = std::uint8_t(out.size() & 0xFF);
    return out;
}

// A sign-magnitude difference of k bytes (the first byte's bit 7 the sign).
void push_sign_magnitude(Bytes &out, std::int64_t d, unsigned k)
{
    // The caller picks k so that the magnitude stays below 2^(8k-1), which keeps bit 7 of the
    // first byte free for the sign. -5 becomes 85 in one byte and 80 05 in two.
    std::uint64_t m = std::uint64_t(d < 0 ? -d : d);
    std::uint8_t b[8];
    set(b, k, m);
    if (d < 0)
        b[0] |= 0x80;
    push(out, b, k);
}

// The code of a field of n bytes coded as a difference against `ref`: k
// bytes of sign and magnitude for k in [1, kmax] (k != full), the full value
// under `full`, and `same` (or a zero difference) when it did not change.
// Writes the stream bytes and returns the code.
unsigned code_delta(Bytes &out, const std::uint8_t *field, const std::uint8_t *ref, unsigned n, unsigned full,
                    unsigned kmax)
{
    const std::int64_t d = signed_diff(get(field, n), get(ref, n), n);
    // When `full` is 0, code 0 already means a full value follows, so an unchanged field cannot
    // use it and goes out as a one-byte zero difference instead.
    if (d == 0 && full != 0)
        return 0;
    for (unsigned k = 1; k <= kmax && k <= n; ++k) {
        // This code number is taken by the full value, so a difference of that width would be
        // misread.
        if (k == full)
            continue;
        const std::uint64_t mag = std::uint64_t(d < 0 ? -d : d);
        // A difference of -200 does not fit the 7 magnitude bits of one byte; with two it is
        // written as 80 C8 and the code is 2.
        if (mag < (1ull << (8 * k - 1))) {
            push_sign_magnitude(out, d, k);
            return k;
        }
    }
    push(out, field, n);
    return full;
}

// A nibble code for a field of w bytes against `ref`, which follows the
// field as a reader's reference does (a full value leaves it unchanged).
unsigned code_nibble(Bytes &out, const std::uint8_t *field, std::uint8_t *ref, unsigned w)
{
    const std::uint64_t f = get(field, w), r = get(ref, w);
    if (f == r)
        return 0;
    // The distance is taken both ways round, modulo the field size, and the shorter one is kept as
    // an unsigned magnitude. From 0x1FF to 0x100 the way down is 0xFF: one byte, code 5 (4 for
    // downward, 1 for the width).
    const std::uint64_t up = (f - r) & mask(w), down = (r - f) & mask(w);
    // A two-byte field always finds a fit by n = 2. Wider fields fall through to the full value,
    // code 8, when both distances need more than three bytes.
    for (unsigned n = 1; n <= 3 && n <= w; ++n) {
        if (up < (1ull << (8 * n))) {
            push_be(out, up, n);
            set(ref, w, f);
            return n;
        }
        if (down < (1ull << (8 * n))) {
            push_be(out, down, n);
            set(ref, w, f);
            return 4 | n;
        }
    }
    push(out, field, w);
    return 8;
}

// Continues the last step in a straight line, modulo the field size: after 100 and 130 the
// prediction is 160. A field that keeps its rate then costs no bytes in the nibble code.
void extrapolate(std::uint8_t *pred, const std::uint8_t *older, const std::uint8_t *newer, unsigned n)
{
    set(pred, n, (2 * get(newer, n) - get(older, n)) & mask(n));
}

// Two nibble-coded fields under one code byte.
struct NibbleField {
    // Offset and width in bytes. The same offset is used in the record and in the prediction, so
    // both must have the field at the same place.
    unsigned at, width;
};
void code_pairs(Bytes &out, const std::uint8_t *rec, std::uint8_t *pred, const NibbleField *f, unsigned count)
{
    // Takes the fields two at a time, so `count` must be even.
    for (unsigned i = 0; i < count; i += 2) {
        // The code byte stands before the data of both fields but is known only after them. Its
        // index is kept rather than a pointer, since appending can move the buffer.
        const std::size_t code_at = out.size();
        out.push_back(0);
        const unsigned hi = code_nibble(out, rec + f[i].at, pred + f[i].at, f[i].width);
        const unsigned lo = code_nibble(out, rec + f[i + 1].at, pred + f[i + 1].at, f[i + 1].width);
        out[code_at] = std::uint8_t(hi << 4 | lo);
    }
}

} // namespace

Bytes plain(std::uint8_t type, const Bytes &content)
{
    Bytes out{0x02, 0, type};
    out.insert(out.end(), content.begin(), content.end());
    // The length counts the two checksum bytes and the end byte still to come, and must be in
    // place before the sum is taken. Ten content bytes give 13 + 3 = 16.
    out[1] = std::uint8_t(out.size() + 3);
    if (out.size() + 3 > 255)
        throw std::invalid_argument("plain record too long");
    push_be(out, sum(out.data(), out.size()), 2);
    out.push_back(0x03);
    return out;
}

Bytes plain29(const Bytes &content)
{
    Bytes out{0x02, 0, 29, 0};
    out.insert(out.end(), content.begin(), content.end());
    const std::size_t L = out.size() + 3;
    // The low length byte stands before the type and the high one after it; both are part of the
    // checksum and so are written first.
    out[1] = std::uint8_t(L & 0xFF);
    out[3] = std::uint8_t(L >> 8);
    push_be(out, sum(out.data(), out.size()), 2);
    out.push_back(0x03);
    return out;
}

k0xgen::Record as_record(const Bytes &full)
{
    // The input must be a complete full-form record. Its own length bytes are skipped, because
    // compact_record works the length out again from the type and the body.
    const std::uint8_t type = full[2];
    const bool is_packed = (type >= 36 && type <= 39) || type == 41 || (type >= 54 && type <= 57) ||
                           (type >= 66 && type <= 69) || (type >= 74 && type <= 77) || (type >= 84 && type <= 86);
    const bool long_length = type == 29 || type == 56 || type == 57 || type == 27 || type == 98 || type == 99 ||
                             type == 34 || (type >= 36 && type <= 39);
    // The fourth byte of these types holds the high length byte and must not end up in the body.
    const std::size_t head = long_length ? 4 : 3;
    // A compact block stores the record without its lead byte and its last
    // two bytes (a plain record: also without its end byte).
    const std::size_t tail = is_packed ? 2 : 3;
    return k0xgen::Record{type, Bytes(full.begin() + long(head), full.end() - long(tail))};
}

Bytes k00_file(const std::vector<Bytes> &records)
{
    Bytes out;
    for (const Bytes &r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

Bytes k04_file(const std::vector<Bytes> &records)
{
    std::vector<k0xgen::Record> recs;
    // The conversion to compact form drops the carried checksums, unlike k00_file, which keeps the
    // records whole.
    for (const Bytes &r : records)
        recs.push_back(as_record(r));
    return k0xgen::block_file({k0xgen::records_block(k0xgen::ZLIB, recs)});
}

// ---- type 41 --------------------------------------------------------------

Bytes List40Encoder::encode(const Bytes &p)
{
    // The plain record has its week in bytes 4 and 5, its time in bytes 6 to 9 and three-byte
    // entries from byte 10.
    const std::uint16_t w = std::uint16_t(get(&p[4], 2));
    const std::uint32_t t = std::uint32_t(get(&p[6], 4));
    Bytes out{0x02, 0, 41, p[3], 0};
    // 0x80 says a full week follows, 0x40 that the week went up by one, and neither that it is
    // unchanged. 0x20 says a full time follows; otherwise the low five bits hold the distance from
    // the predicted time.
    std::uint8_t F = 0;
    if (w == week) {
    } else if (w == std::uint16_t(week + 1)) {
        F |= 0x40;
    } else {
        F |= 0x80;
        push_be(out, w, 2);
    }
    // Unsigned, so a time before the prediction wraps to a huge distance and is written in full. A
    // full week also forces a full time.
    const std::uint32_t dt = t - predTime;
    if (dt <= 31 && !(F & 0x80)) {
        F |= std::uint8_t(dt);
    } else {
        F |= 0x20;
        push_be(out, t, 4);
    }
    out[4] = F;
    week = w;
    // Times 100000 and 101000 predict 102000, so a next time of 102005 needs just the five flag
    // bits, with value 5. Each call moves this state on, so records must be encoded in the order
    // they are read.
    predTime = 2 * t - lastTime;
    lastTime = t;
    // Stops before the checksum and the end byte, the last three bytes of the plain record.
    for (std::size_t q = 10; q + 3 <= p.size() - 3; q += 3) {
        const unsigned kind = p[q];
        const std::uint16_t v = std::uint16_t(get(&p[q + 1], 2));
        // An entry whose value did not change is left out of the packed record altogether.
        if (known[kind] && v == value[kind])
            continue;
        // Taken modulo 65536, so going from 65535 to 2 counts as +3 and fits one byte.
        const int d = std::int16_t(std::uint16_t(v - value[kind]));
        // A kind seen for the first time has no reference and goes out in full. Bit 7 of the kind
        // byte marks the two-byte value, so kinds must stay below 128.
        if (known[kind] && d >= -128 && d <= 127) {
            out.push_back(std::uint8_t(kind));
            out.push_back(std::uint8_t(d));
        } else {
            out.push_back(std::uint8_t(0x80 | kind));
            push_be(out, v, 2);
        }
        known[kind] = true;
        value[kind] = v;
    }
    trailing(out, p);
    return finish8(out, 41, 41);
}

// ---- types 55, 54 ---------------------------------------------------------

namespace {

// Together these cover bytes 3 to 40 without a gap, and each neighbouring pair shares one code
// byte, which makes five code bytes.
constexpr NibbleField kFields11[10] = {{3, 4}, {7, 4}, {11, 4}, {15, 4}, {19, 4},
                                       {23, 2}, {25, 4}, {29, 4}, {33, 4}, {37, 4}};

// The type-11 record at the reader's fixed places.
void raw11(const Bytes &p, std::uint8_t *raw)
{
    std::memset(raw, 0, 282);
    std::memcpy(raw, p.data(), 43);
    // Each list gets room for 116 entries, at 43 and at 159, so n must not exceed 116. With fixed
    // places entry i of two records can be compared even when their counts differ.
    const unsigned n = p[42];
    std::memcpy(raw + 43, &p[43], n);
    std::memcpy(raw + 159, &p[43 + n], n);
}

} // namespace

Bytes Rec11Encoder::key(const Bytes &p)
{
    // The end byte is dropped but the plain record's checksum is kept; length and type are changed
    // only afterwards and the sum is not redone.
    Bytes out(p.begin(), p.end() - 1);
    out[1] = std::uint8_t(out.size());
    out[2] = 55;
    raw11(p, last);
    // There is no step to extend yet, so the first delta after a key is coded against the key's
    // own values.
    std::memcpy(pred, last, sizeof pred);
    return out;
}

bool Rec11Encoder::delta(const Bytes &p, Bytes &out)
{
    const unsigned n = p[42];
    // The delta form has no place for the first list and stands for the numbers 0 to n-1. Another
    // list makes this return false, and the caller then sends a key.
    for (unsigned i = 0; i < n; ++i)
        if (p[43 + i] != i)
            return false;
    std::vector<unsigned> changes;
    // The image is zero past the old count, so entries added since count as changed unless they
    // are zero.
    for (unsigned i = 0; i < n; ++i)
        if (p[43 + n + i] != last[159 + i])
            changes.push_back(i);
    // The count has five bits in the flag byte. Both refusals come before code_pairs, which alters
    // `pred`, so after a false return the state is still that of the previous record.
    if (changes.size() > 31)
        return false;
    out = Bytes{0x02, 0, 54};
    code_pairs(out, p.data(), pred, kFields11, 10);
    // Bits 1 to 5 hold the number of changes, bit 0 announces two extra bytes at the end, bit 7 a
    // new byte 41 and bit 6 a new list length.
    std::uint8_t d = std::uint8_t(changes.size() << 1);
    // Without extra bytes the plain record is 43 + 2n + 3 bytes long; two more make 2n + 48.
    const bool has_ext = p.size() >= 2 * n + 48;
    d |= has_ext ? 1 : 0;
    const std::size_t d_at = out.size();
    out.push_back(0);
    if (p[41] != last[41]) {
        d |= 0x80;
        out.push_back(p[41]);
    }
    if (n != last[42]) {
        d |= 0x40;
        out.push_back(std::uint8_t(n));
    }
    out[d_at] = d;
    for (unsigned i : changes) {
        out.push_back(std::uint8_t(i));
        out.push_back(p[43 + n + i]);
    }
    if (has_ext) {
        out.push_back(p[43 + 2 * n]);
        out.push_back(p[44 + 2 * n]);
    }
    trailing(out, p);
    out = finish8(out, 54, 54);

    std::uint8_t next[282];
    raw11(p, next);
    std::memset(pred, 0, sizeof pred);
    // `last` must still hold the previous record here, which is why it is overwritten only after
    // this loop.
    for (const NibbleField &f : kFields11)
        extrapolate(pred + f.at, last + f.at, next + f.at, f.width);
    pred[41] = next[41];
    pred[42] = next[42];
    std::memcpy(pred + 43, next + 43, 232);
    std::memcpy(last, next, sizeof last);
    return true;
}

// ---- types 57, 56 ---------------------------------------------------------

namespace {

// These cover bytes 20 to 71 without a gap, in eight pairs.
constexpr NibbleField kFields29[16] = {{20, 6}, {26, 6}, {32, 4}, {36, 4}, {40, 4}, {44, 4}, {48, 4}, {52, 4},
                                       {56, 2}, {58, 2}, {60, 2}, {62, 2}, {64, 2}, {66, 2}, {68, 2}, {70, 2}};

// Decides whether the five bytes at 72 exist. raw29 and the delta writer both ask here, so they
// agree on the layout.
bool mode_block(const std::uint8_t *r) { return r[17] >= 3 && r[17] <= 6; }

// The type-29 record at the reader's fixed places (`pred103`: the byte at
// 103 when the flag-2 block does not carry it).
void raw29(const Bytes &p, std::uint8_t *raw, std::uint8_t pred103)
{
    std::memset(raw, 0, 524);
    std::memcpy(raw, p.data(), 72);
    // The blocks after byte 72 are optional or vary in size, so q walks the record while each
    // block is copied to an offset that does not depend on the others.
    std::size_t q = 72;
    if (mode_block(raw)) {
        std::memcpy(raw + 72, &p[72], 5);
        q = 77;
    }
    if (raw[15] & 2) {
        // The block starts with its own size, 9 or 10. Only the longer one brings byte 103;
        // otherwise the caller's value stands in for it.
        const unsigned c = p[q];
        std::memcpy(raw + 94, &p[q], 9);
        raw[103] = c == 10 ? p[q + 9] : pred103;
        q += c;
    }
    if (raw[15] & 0x10) {
        const unsigned count = (p[q + 1] >> 4) & 7;
        raw[106] = p[q];
        raw[107] = p[q + 1];
        std::size_t i = q + 2;
        for (unsigned k = 0; k < count; ++k) {
            // Bits 4 to 6 of an item's header give the number of value bytes, from 0 to 7.
            const unsigned w = (p[i] >> 4) & 7;
            raw[108 + k] = p[i];
            std::uint8_t *slot = raw + 116 + 7 * k;
            // Extends the sign to seven bytes before the value is copied to the right end: FF 38
            // becomes FF FF FF FF FF FF 38. With no value bytes the slot is zero and the next byte
            // is not looked at.
            std::memset(slot, w && (p[i + 1] & 0x80) ? 0xFF : 0x00, 7);
            std::memcpy(slot + 7 - w, &p[i + 1], w);
            i += 1 + w;
        }
        q = i;
    }
    // The list has room for 116 triples, ending where the last three record bytes are put: 173 +
    // 348 = 521.
    const unsigned n = raw[12];
    raw[172] = std::uint8_t(3 * n + 1);
    std::memcpy(raw + 173, &p[q + 1], 3 * n);
    std::memcpy(raw + 521, &p[p.size() - 3], 3);
}

} // namespace

Bytes Rec29Encoder::key(const Bytes &p)
{
    Bytes out(p.begin(), p.end() - 1);
    // Without the end byte the record is one shorter, so both length bytes are written anew. The
    // checksum stays that of the plain record.
    out[1] = std::uint8_t(out.size() & 0xFF);
    out[3] = std::uint8_t(out.size() >> 8);
    out[2] = 57;
    raw29(p, last, 0);
    // The key's flag-2 byte is 0 when its block is 9 bytes long.
    std::memcpy(pred, last, sizeof pred);
    return out;
}

bool Rec29Encoder::delta(const Bytes &p, Bytes &out)
{
    std::uint8_t R[524];
    // Byte 103 is taken from the prediction when the record lacks it, so the image agrees with the
    // reference used for the coming delta.
    raw29(p, R, pred[103]);
    const unsigned n = R[12];
    std::vector<unsigned> changes;
    for (unsigned j = 0; j < n; ++j)
        if (std::memcmp(R + 173 + 3 * j, last + 173 + 3 * j, 3) != 0)
            changes.push_back(j);
    // Each change costs four bytes and the list's length byte counts itself, so 63 changes (253)
    // still fit and 64 (257) do not. Returning here leaves `pred` and `last` untouched, ready for
    // a key.
    if (1 + 4 * changes.size() > 255 || n > 116)
        return false;
    out = Bytes{0x02, 0, 56, 0};
    // Each block begins with a length byte that counts itself; `close` fills it in. A block opened
    // at 10 and closed at size 16 gets length 6.
    auto open = [&out] {
        out.push_back(0);
        return out.size() - 1;
    };
    auto close = [&out](std::size_t at) { out[at] = std::uint8_t(out.size() - at); };

    { // block 0
        // This block must come first: it carries bytes 15 and 17, which decide whether the later
        // optional blocks are there.
        const std::size_t b = open();
        const std::size_t h_at = out.size();
        out.push_back(0);
        std::uint8_t h = 0;
        // Bytes 5 to 10 are compared with the extrapolated values, so a steady advance needs
        // nothing but the clear flag.
        if (std::memcmp(R + 5, pred + 5, 6) != 0) {
            h |= 0x80;
            push(out, R + 5, 6);
        }
        // A step from -3 to 3 is stored as a three-bit two's-complement number, so -1 becomes 7.
        // The pattern 4 is left over and announces the full byte.
        const int d1 = std::int8_t(std::uint8_t(R[12] - pred[12]));
        if (d1 >= -3 && d1 <= 3)
            h |= std::uint8_t((d1 & 7) << 4);
        else {
            h |= 4 << 4;
            out.push_back(R[12]);
        }
        const int d2 = std::int8_t(std::uint8_t(R[13] - pred[13]));
        if (d2 >= -3 && d2 <= 3)
            h |= std::uint8_t((d2 & 7) << 1);
        else {
            h |= 4 << 1;
            out.push_back(R[13]);
        }
        // These six bytes share one flag: a change in one of them sends them all.
        if (R[11] != pred[11] || std::memcmp(R + 14, pred + 14, 5) != 0) {
            h |= 1;
            out.push_back(R[11]);
            push(out, R + 14, 5);
        }
        out[h_at] = h;
        close(b);
    }
    { // block 1
        const std::size_t b = open();
        // Moves `pred` as it codes, which does no harm because the whole of `pred` is replaced at
        // the end of the record.
        code_pairs(out, R, pred, kFields29, 16);
        close(b);
    }
    if (mode_block(R)) {
        const std::size_t b = open();
        const std::size_t g_at = out.size();
        out.push_back(0);
        // Byte 73, the pair 74 and 75, and byte 76 each have a flag and are written only when they
        // differ from the prediction.
        std::uint8_t g = 0;
        if (R[73] != pred[73]) {
            g |= 0x80;
            out.push_back(R[73]);
        }
        if (std::memcmp(R + 74, pred + 74, 2) != 0) {
            g |= 0x40;
            push(out, R + 74, 2);
        }
        if (R[76] != pred[76]) {
            g |= 0x20;
            out.push_back(R[76]);
        }
        out[g_at] = g;
        close(b);
    }
    if (R[15] & 2) {
        const std::size_t b = open();
        const std::size_t code_at = out.size();
        out.push_back(0);
        const unsigned hi = code_nibble(out, R + 95, pred + 95, 4);
        const unsigned lo = code_nibble(out, R + 99, pred + 99, 4);
        out[code_at] = std::uint8_t(hi << 4 | lo);
        if (R[94] == 10)
            out.push_back(R[103]);
        close(b);
    }
    if (R[15] & 0x10) {
        // Every item's header and its whole 7-byte value.
        const std::size_t b = open();
        const unsigned count = (R[107] >> 4) & 7;
        // Items go out in groups of two, and an odd last item stands alone. The first group is
        // written even for a count of 0, since it carries bytes 106 and 107.
        for (unsigned k = 0; k < count || k == 0; k += 2) {
            out.push_back(0xFE);
            if (k == 0) {
                out.push_back(R[106]);
                out.push_back(R[107]);
            }
            for (unsigned i = k; i < k + 2 && i < count; ++i) {
                out.push_back(R[108 + i]);
                push(out, R + 116 + 7 * i, 7);
            }
            if (count == 0)
                break;
        }
        close(b);
    }
    { // satellite list
        // The length byte counts itself, then each change gives its position in the list and its
        // three new bytes.
        out.push_back(std::uint8_t(1 + 4 * changes.size()));
        for (unsigned j : changes) {
            out.push_back(std::uint8_t(j));
            push(out, R + 173 + 3 * j, 3);
        }
    }
    trailing(out, p);
    out[1] = std::uint8_t(out.size() & 0xFF);
    out[3] = std::uint8_t(out.size() >> 8);

    // Starts from the new record, so that fields not extrapolated below are predicted to stay the
    // same.
    std::memcpy(pred, R, sizeof pred);
    extrapolate(pred + 5, last + 5, R + 5, 2);
    extrapolate(pred + 7, last + 7, R + 7, 4);
    for (const NibbleField &f : kFields29) {
        // Fields 68 and 70 are predicted as unchanged, and so is field 66 unless flag 4 of byte 15
        // is set.
        if (f.at == 68 || f.at == 70 || (f.at == 66 && !(R[15] & 4)))
            continue;
        extrapolate(pred + f.at, last + f.at, R + f.at, f.width);
    }
    // A record without this block has zeros in the image, and they stay as the reference for the
    // next one.
    if (R[15] & 2) {
        extrapolate(pred + 95, last + 95, R + 95, 4);
        extrapolate(pred + 99, last + 99, R + 99, 4);
    }
    std::memcpy(last, R, sizeof last);
    return true;
}

// ---- types 84, 85, 86 -----------------------------------------------------

Bytes SbasEncoder::encode(const Bytes &p, bool reset)
{
    const bool sub2 = p[3] == 2;
    // The second subtype has one more byte, at 11, before the message; bit 0x40 of that byte
    // selects 32 message bytes instead of 28.
    const std::size_t from = sub2 ? 12 : 11;
    const std::size_t length = sub2 && (p[11] & 0x40) ? 32 : 28;
    const std::uint32_t t = std::uint32_t(get(&p[4], 4));
    const std::uint16_t w = std::uint16_t(get(&p[8], 2));
    // A record that resets is written with its whole message, because the search for a stored copy
    // is in the other branch.
    if (reset) {
        week = 0;
        time = 0;
        for (unsigned i = 0; i < 63; ++i)
            slot[i].write = slot[i].oldest = 0;
    } else {
        Slot &s = slot[p[from] >> 2];
        const std::uint32_t dt = t - time;
        // The time wraps when adding the step passes 2^32: from 0xFFFFFF00 to 0x100 is a step of
        // 0x200, and then the week has to be one higher for a reference to be possible.
        const bool wraps = std::uint64_t(time) + dt > 0xFFFFFFFFull;
        // A reference has two bytes for the time step and none for the week. A step over 65535 or
        // an unexpected week ends the loop at once, and the message is stored again.
        for (unsigned c = 0; c < 20 && dt <= 0xFFFF && w == std::uint16_t(week + (wraps ? 1 : 0)); ++c) {
            if (s.length[c] != length || std::memcmp(s.cell[c], &p[from], length) != 0)
                continue;
            time = t;
            week = w;
            // Instead of the message, a reference names its slot and cell. Without the second
            // subtype's extra byte it is 6 + 2 + 1 + 2 = 11 bytes long.
            Bytes out{0x02, 0, std::uint8_t(sub2 ? 86 : 84), std::uint8_t(sub2 ? 2 : 0),
                      std::uint8_t(p[from] >> 2), std::uint8_t(c)};
            push_be(out, dt, 2);
            out.push_back(p[10]);
            if (sub2)
                out.push_back(p[11]);
            trailing(out, p);
            out[1] = std::uint8_t(out.size());
            return out;
        }
    }
    Slot &s = slot[p[from] >> 2];
    // The 20 cells are filled in turn and then reused. References give a cell number, so they are
    // right only while a reader files the messages in this same order.
    std::memcpy(s.cell[s.write], &p[from], length);
    s.length[s.write] = std::uint8_t(length);
    s.write = std::uint8_t((s.write + 1) % 20);
    if (s.write == s.oldest)
        s.oldest = std::uint8_t((s.oldest + 1) % 20);
    week = w;
    time = t;
    Bytes out(p.begin(), p.end() - 1);
    out[1] = std::uint8_t(out.size());
    // A stored message of the first subtype is type 85 after a reset and 84 otherwise. The second
    // keeps type 86 and tells them apart in byte 3: 0 for reset, 1 for stored, 2 for a reference.
    out[2] = sub2 ? 86 : reset ? 85 : 84;
    if (sub2)
        out[3] = reset ? 0 : 1;
    if (!sub2 && out.size() == 11)
        throw std::invalid_argument("a stored type-84 record of length 11 reads as a reference");
    return out;
}

// ---- the type-17 families -------------------------------------------------

namespace {

// An image is the ten header bytes followed by 116 slots of 100 bytes. A slot is larger than an
// entry because the type-68 family keeps its smoothing state in it, up to byte 99.
constexpr std::size_t kSlots = 116, kSlot = 100, kFirst = 10;
constexpr std::size_t kImage = kFirst + kSlots * kSlot;

std::uint8_t *slot_of(std::vector<std::uint8_t> &img, std::size_t k) { return img.data() + kFirst + kSlot * k; }

// Type 117 marks a type-17 record longer than 255 bytes, whose length byte holds only the low
// part.
unsigned length17(const Bytes &p) { return p[1] + (p[2] == 117 ? 256u : 0u); }

// The entries of a plain type-17 record into slots.
unsigned raw17(const Bytes &p, std::vector<std::uint8_t> &img)
{
    std::fill(img.begin(), img.end(), 0);
    std::memcpy(img.data(), p.data(), 10);
    const unsigned L = length17(p);
    unsigned k = 0;
    // Entries are 20 bytes, or 29 when bit 0 of their second byte is set, and the last three bytes
    // of the record are not part of them. In the slot, byte 3 stays zero and what follows sits one
    // place later than in the entry.
    for (std::size_t q = 10; q + 3 < L && k < kSlots; ++k) {
        std::uint8_t *s = slot_of(img, k);
        std::memcpy(s, &p[q], 3);
        std::memcpy(s + 4, &p[q + 3], 3);
        std::memcpy(s + 7, &p[q + 6], 14);
        q += 20;
        if (s[1] & 1) {
            std::memcpy(s + 21, &p[q], 9);
            q += 9;
        }
    }
    return k;
}

// A step code for a 1-byte field: sign bit `sb`, magnitude `mb` bits from
// `ms` up. Returns the control bits; writes the raw byte when needed.
unsigned step_code(Bytes &out, std::uint8_t v, std::uint8_t ref, unsigned sb, unsigned ms, unsigned mmax)
{
    // With magnitude bits from 4 up and sign bit 7, a step of +2 gives 0x20 and -2 gives 0xA0. The
    // sign bit with magnitude zero matches no real step, so it announces the raw byte.
    const int d = std::int8_t(std::uint8_t(v - ref));
    if (d >= 0 && unsigned(d) <= mmax)
        return unsigned(d) << ms;
    if (d < 0 && unsigned(-d) <= mmax)
        return 1u << sb | unsigned(-d) << ms;
    out.push_back(v);
    return 1u << sb;
}

// Arithmetic right shift by 2 of an n-byte two's-complement number.
std::uint64_t shr2(std::uint64_t v, unsigned n)
{
    // Copies the sign into the two bits freed at the top: for four bytes 0xFFFFFFF8 (-8) becomes
    // 0xFFFFFFFE (-2). Negative numbers round downwards.
    const bool neg = (v >> (8 * n - 1)) & 1;
    v >>= 2;
    if (neg)
        v |= 3ull << (8 * n - 2);
    return v & mask(n);
}

} // namespace

Rec17Encoder::Rec17Encoder(bool family68) : f68(family68), last(kImage), pred(kImage) {}

void Rec17Encoder::reset()
{
    std::fill(last.begin(), last.end(), 0);
    std::fill(pred.begin(), pred.end(), 0);
}

Bytes Rec17Encoder::key(const Bytes &p)
{
    Bytes out = p;
    // The type-68 family has no end byte, while the type-66 family keeps it; the length is taken
    // after this choice.
    if (f68)
        out.pop_back();
    const std::size_t L = out.size();
    out[1] = std::uint8_t(L & 0xFF);
    out[2] = std::uint8_t(L > 255 ? (f68 ? 77 : 75) : (f68 ? 69 : 67));
    // Reads the plain record, not `out`, because length17 needs the original type to know the
    // length.
    raw17(p, last);
    pred = last;
    return out;
}

Bytes Rec17Encoder::delta(const Bytes &p, bool explicit_list, unsigned mode)
{
    std::vector<std::uint8_t> R(kImage);
    const unsigned count = raw17(p, R);
    // The satellites expected without a list: slots of the last record whose bytes 0 and 6 are
    // both nonzero. If the new record has the same ones in the same order, the list can be left
    // out.
    std::vector<std::uint8_t> implicit;
    for (std::size_t k = 0; k < kSlots; ++k)
        if (slot_of(last, k)[0] && slot_of(last, k)[6])
            implicit.push_back(slot_of(last, k)[0]);
    std::vector<std::uint8_t> list;
    for (unsigned k = 0; k < count; ++k)
        list.push_back(slot_of(R, k)[0]);
    const bool send_list = explicit_list || list != implicit;
    // Mode 1 sends no flags, so each slot must have the same two flag bytes as in the last record.
    // This is tested before the slots are moved.
    if (mode == 1) {
        for (unsigned k = 0; k < count; ++k)
            if (slot_of(R, k)[1] != slot_of(last, k)[1] || slot_of(R, k)[2] != slot_of(last, k)[2])
                throw std::invalid_argument("mode 1 needs the last record's flags");
    }

    Bytes out{0x02, 0, 0};
    const std::size_t h_at = out.size();
    out.push_back(0);
    // Bit 7 says a satellite list follows and the low bits hold the mode. Bits 5 and 6 code the
    // field at byte 3, and bits 3 and 4 the one at byte 7.
    unsigned h = mode | (send_list ? 0x80u : 0u);
    h |= code_delta(out, R.data() + 3, pred.data() + 3, 4, 3, 2) << 5;
    h |= code_delta(out, R.data() + 7, pred.data() + 7, 3, 3, 2) << 3;
    out[h_at] = std::uint8_t(h);
    if (send_list) {
        out.push_back(std::uint8_t(count));
        out.insert(out.end(), list.begin(), list.end());
        // The reader moves its slots to the list: the first place where both
        // images held the satellite, or an empty slot.
        const std::vector<std::uint8_t> old_last = last, old_pred = pred;
        // Works from copies, because a slot about to be overwritten may hold a satellite needed
        // further down the list.
        for (unsigned k = 0; k < count; ++k) {
            std::uint8_t *l = slot_of(last, k), *q = slot_of(pred, k);
            std::memset(l, 0, kSlot);
            std::memset(q, 0, kSlot);
            // A satellite not found below keeps just its number, so its fields are coded against
            // zero.
            l[0] = q[0] = list[k];
            for (std::size_t j = 0; j < kSlots; ++j) {
                const std::uint8_t *ol = old_last.data() + kFirst + kSlot * j;
                const std::uint8_t *op = old_pred.data() + kFirst + kSlot * j;
                if (ol[0] == list[k] && op[0] == list[k]) {
                    std::memcpy(l, ol, kSlot);
                    std::memcpy(q, op, kSlot);
                    break;
                }
            }
        }
        // Clearing the satellite number is enough to mark a slot as empty; its other bytes stay.
        for (std::size_t k = count; k < kSlots; ++k)
            slot_of(last, k)[0] = slot_of(pred, k)[0] = 0;
    }
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *n = slot_of(R, k);
        const std::uint8_t *l = slot_of(last, k), *q = slot_of(pred, k);
        // Slot byte 20, and in the type-68 family also bytes 17 to 19, have no code. They must be
        // zero, or the record could not be rebuilt.
        if (n[20] != 0 || (f68 && (n[17] | n[18] | n[19]) != 0))
            throw std::invalid_argument("field the packed form does not carry");
        const std::size_t d_at = out.size();
        out.push_back(0);
        // These three bytes are compared with the last record, not the prediction. The first two
        // can step by 1 and the third by up to 7 before a raw byte is needed.
        unsigned D = step_code(out, n[4], l[4], 7, 6, 1);
        D |= step_code(out, n[5], l[5], 5, 4, 1);
        D |= step_code(out, n[6], l[6], 3, 0, 7);
        out[d_at] = std::uint8_t(D);
        const std::size_t e_at = out.size();
        out.push_back(0);
        // Bit 7 repeats flag 0x02, from which modes 2 and 3 rebuild the flag byte. The remaining
        // bits hold the field codes, arranged differently in the two families.
        unsigned E = (n[1] & 0x02) ? 0x80 : 0;
        if (!f68) {
            E |= code_delta(out, n + 7, q + 7, 4, 0, 3) << 5;
            E |= code_delta(out, n + 11, q + 11, 6, 7, 6) << 2;
            E |= code_delta(out, n + 17, q + 17, 3, 3, 2);
        } else {
            E |= code_delta(out, n + 7, q + 7, 4, 4, 3) << 4;
            E |= code_delta(out, n + 11, q + 11, 6, 7, 6);
        }
        out[e_at] = std::uint8_t(E);
        const std::uint8_t base = std::uint8_t(((n[1] & 0x02) ? 0x02 : 0) | 0xD0);
        switch (mode) {
        case 0:
            out.push_back(n[1]);
            out.push_back(n[2]);
            break;
        case 1:
            break;
        case 2:
            // No flag bytes are written in this mode, so it takes only 0xD8 or 0xDA, as flag 0x02
            // decides, with a zero second byte.
            if (n[1] != (base | 0xD8) || n[2] != 0)
                throw std::invalid_argument("flags not of mode 2");
            break;
        default: {
            // Builds the flags that F alone would give back and refuses the record if they differ.
            // For 0xF9 and 4, F is 0xC0: 0x80 yields 0xD8, and 0x40 adds 0x21 and sets the second
            // byte to 4.
            std::uint8_t F = 0;
            std::uint8_t a = 0, b = 0;
            if (n[1] & 0x08) { // flags of a locked satellite
                F |= 0x80;
                a = base | 0xD8;
            }
            if (n[1] & 0x20) {
                F |= 0x40;
                a |= 0x21;
                if (n[1] & 0x04) {
                    F |= 0x20;
                    a |= 0x04;
                }
                b = 4;
            }
            if (n[1] != a || n[2] != b)
                throw std::invalid_argument("flags not of mode 3");
            out.push_back(F);
            break;
        }
        }
        if (n[1] & 1) {
            const std::size_t g_at = out.size();
            out.push_back(0);
            // Bit 7 and bits 4 to 6 hold the step of byte 21, and bits 1 to 3 code the six-byte
            // field. Bit 0 is set for a one-byte difference of the last field and clear for its
            // full two bytes.
            unsigned G = step_code(out, n[21], l[21], 7, 4, 7);
            G |= code_delta(out, n + 22, q + 22, 6, 7, 6) << 1;
            G |= code_delta(out, n + 28, q + 28, 2, 0, 1);
            out[g_at] = std::uint8_t(G);
        }
    }
    const std::size_t L = p.size();
    // The checksum is the plain record's. The end byte of the type-66 family goes in before
    // finish8, so the length counts it.
    out.push_back(p[L - 3]);
    out.push_back(p[L - 2]);
    if (!f68)
        out.push_back(0x03);
    out = finish8(out, f68 ? 68 : 66, f68 ? 76 : 74);

    // The reader's references after the record.
    extrapolate(pred.data() + 3, last.data() + 3, R.data() + 3, 4);
    extrapolate(pred.data() + 7, last.data() + 7, R.data() + 7, 3);
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *q = slot_of(pred, k), *n = slot_of(R, k);
        const std::uint8_t *l = slot_of(last, k);
        // This family extends each field in a straight line from the last two records.
        if (!f68) {
            extrapolate(q + 7, l + 7, n + 7, 4);
            extrapolate(q + 11, l + 11, n + 11, 6);
            extrapolate(q + 17, l + 17, n + 17, 3);
            if (n[1] & 1) {
                extrapolate(q + 22, l + 22, n + 22, 6);
                extrapolate(q + 28, l + 28, n + 28, 2);
            }
            continue;
        }
        // Range: a rate smoothed by three quarters of each new step.
        const std::uint64_t d = shr2((get(n + 7, 4) - get(l + 7, 4)) & mask(4), 4);
        // The new rate is a quarter of the old one plus three quarters of the new step, each
        // quarter rounded down: rate 80 and step 100 give 20 + 75 = 95, which is added to the
        // value as the prediction.
        const std::uint64_t rate = (shr2(get(l + 84, 4), 4) + 3 * d) & mask(4);
        set(n + 84, 4, rate);
        set(q + 7, 4, (get(n + 7, 4) + rate) & mask(4));
        // Adds the last step and a smoothed change of step. After 100, 200 and 340 the step is 140
        // and its change 40; with nothing smoothed before, 3 × 10 = 30 is added, and the
        // prediction is 340 + 140 + 30 = 510.
        auto phase = [&](unsigned at, unsigned acc, unsigned prev) {
            const std::uint64_t M = mask(6);
            const std::uint64_t c = (get(n + at, 6) - get(l + at, 6)) & M;
            const std::uint64_t e = shr2((get(n + at, 6) - 2 * get(l + at, 6) + get(l + prev, 6)) & M, 6);
            const std::uint64_t a = (shr2(get(l + acc, 6), 6) + 3 * e) & M;
            set(n + acc, 6, a);
            // Keeps the value before this one, since the next change of step needs three values in
            // a row.
            std::memcpy(n + prev, l + at, 6);
            set(q + at, 6, (get(n + at, 6) + c + a) & M);
        };
        phase(11, 88, 94);
        if (n[1] & 1) {
            phase(22, 30, 36);
            extrapolate(q + 28, l + 28, n + 28, 2);
        }
    }
    // The image now also holds the new smoothing state, so it must replace `last` as a whole, and
    // only after the old values have been used.
    last = R;
    return out;
}

} // namespace packgen

// ---- plain record sequences -----------------------------------------------

namespace packgen {

Bytes plain40(std::uint16_t week, std::uint32_t time, const std::vector<std::pair<std::uint8_t, std::uint16_t>> &entries)
{
    // This zero becomes byte 3 of the record, which puts the week at 4 and the time at 6, where
    // List40Encoder reads them.
    Bytes c{0};
    push_be(c, week, 2);
    push_be(c, time, 4);
    for (const auto &[kind, value] : entries) {
        c.push_back(kind);
        push_be(c, value, 2);
    }
    return plain(40, c);
}

Bytes entry17(std::uint8_t sat, std::uint8_t flagsA, std::uint8_t flagsB, std::uint32_t value, std::int64_t phase,
              std::int32_t doppler, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5)
{
    Bytes e{sat, flagsA, flagsB, b3, b4, b5};
    push_be(e, value, 4);
    push_be(e, std::uint64_t(phase) & mask(6), 6);
    push_be(e, std::uint32_t(doppler) & 0xFFFFFF, 3);
    // This byte lands in slot byte 20, which Rec17Encoder::delta requires to be zero.
    e.push_back(0);
    // Bit 0 lengthens the entry from 20 to 29 bytes. The added values are derived from the first
    // ones, so they move along with them from record to record.
    if (flagsA & 1) {
        e.push_back(std::uint8_t(b5 + 7));
        push_be(e, std::uint64_t(phase / 2 + 77) & mask(6), 6);
        push_be(e, std::uint16_t(value >> 3), 2);
    }
    return e;
}

Bytes plain17(std::uint32_t time, std::uint32_t value, const std::vector<Bytes> &entries)
{
    Bytes out{0x02, 0, 17};
    push_be(out, time, 4);
    push_be(out, value & 0xFFFFFF, 3);
    for (const Bytes &e : entries)
        out.insert(out.end(), e.begin(), e.end());
    const std::size_t L = out.size() + 3;
    // Ten entries of 29 bytes make 10 + 290 + 3 = 303, written as length byte 47 with type 117.
    out[1] = std::uint8_t(L & 0xFF);
    out[2] = L > 255 ? 117 : 17;
    push_be(out, sum(out.data(), out.size()), 2);
    out.push_back(0x03);
    return out;
}

namespace {

using datgen::Rng;

Twins seq40(Rng &rng, unsigned count)
{
    Twins t{"41 list differences", {}, {}};
    List40Encoder enc;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> list{{3, 300}, {7, 1500}, {20, 65000}};
    std::uint16_t week = 2000;
    std::uint32_t time = 100000;
    for (unsigned i = 0; i < count; ++i) {
        // The single steps use the week-plus-one flag, and the jump at record 6 forces a full
        // week.
        if (i % 4 == 3)
            ++week;
        if (i == 6)
            week = 2100;
        time += i % 3 == 0 ? 1000 : 1000 + rng.below(20);
        for (auto &e : list) {
            const unsigned how = rng.below(4);
            if (how == 1)
                e.second = std::uint16_t(e.second + rng.below(200) - 100);
            else if (how == 2)
                e.second = std::uint16_t(rng.next());
        }
        // The new kind must not be in the list yet, because the encoder keeps one value per kind,
        // and it stays below 128 to leave bit 7 free.
        if (i % 3 == 1 && list.size() < 12) {
            std::uint8_t kind;
            do
                kind = std::uint8_t(1 + rng.below(127));
            while (std::any_of(list.begin(), list.end(), [kind](auto &e) { return e.first == kind; }));
            list.push_back({kind, std::uint16_t(rng.next())});
            std::sort(list.begin(), list.end());
        }
        t.plain.push_back(plain40(week, time, list));
        t.packed.push_back(enc.encode(t.plain.back()));
    }
    return t;
}

Twins seq11(Rng &rng, unsigned count)
{
    Twins t{"54/55 type 11", {}, {}};
    Rec11Encoder enc;
    Bytes fields(38);
    for (auto &b : fields)
        b = rng.byte();
    unsigned n = 6;
    Bytes list2(116);
    for (auto &b : list2)
        b = rng.byte();
    std::uint8_t b41 = 5;
    for (unsigned i = 0; i < count; ++i) {
        // Fields drift by small and occasional large steps.
        for (unsigned f = 0; f + 4 <= 38; f += 4) {
            const unsigned how = rng.below(5);
            if (how == 1)
                fields[f + 1] = std::uint8_t(fields[f + 1] + rng.below(5));
            else if (how == 2)
                fields[f + 3] = std::uint8_t(fields[f + 3] - rng.below(200));
            else if (how == 3)
                fields[f] = rng.byte();
        }
        if (i % 4 == 2)
            n = 3 + rng.below(20);
        if (i % 5 == 3)
            b41 = rng.byte();
        for (unsigned c = rng.below(4); c > 0; --c)
            list2[rng.below(n)] = rng.byte();
        Bytes c(fields);
        c.push_back(b41);
        c.push_back(std::uint8_t(n));
        for (unsigned k = 0; k < n; ++k)
            c.push_back(std::uint8_t(k));
        c.insert(c.end(), list2.begin(), list2.begin() + n);
        // Every second record gets the two extra bytes, so both settings of the delta's lowest
        // flag bit occur.
        if (i % 2)
            c.insert(c.end(), {rng.byte(), rng.byte()});
        t.plain.push_back(plain(11, c));
        Bytes packed;
        // Every sixth record is a key without trying a delta; otherwise a key is the way out when
        // delta refuses.
        if (i % 6 == 0 || !enc.delta(t.plain.back(), packed))
            packed = enc.key(t.plain.back());
        t.packed.push_back(packed);
    }
    return t;
}

// The fewest bytes (at least 1) that hold v as a two's-complement number.
unsigned width_of(std::int64_t v)
{
    // 200 needs two bytes, because one holds at most 127, and -70000 needs three.
    for (unsigned w = 1; w < 7; ++w)
        if (v >= -(1ll << (8 * w - 1)) && v < (1ll << (8 * w - 1)))
            return w;
    return 7;
}

Twins seq29(Rng &rng, unsigned count)
{
    Twins t{"56/57 type 29", {}, {}};
    Rec29Encoder enc;
    Bytes block1(52);
    for (auto &b : block1)
        b = rng.byte();
    std::uint32_t time = 5000;
    unsigned n = 5;
    std::vector<std::uint8_t> sats(3 * 116);
    for (auto &b : sats)
        b = rng.byte();
    std::int64_t clock[3] = {1000, -70000, 12};
    for (unsigned i = 0; i < count; ++i) {
        time += 1000;
        for (unsigned f = 0; f < 52; f += 2)
            if (rng.below(3) == 0)
                block1[f + 1] = std::uint8_t(block1[f + 1] + rng.below(9));
        if (i % 5 == 4)
            block1[rng.below(52)] = rng.byte();
        if (i % 4 == 3)
            n = 2 + rng.below(12);
        for (unsigned c = rng.below(3); c > 0; --c)
            sats[rng.below(3 * n)] = rng.byte();
        const std::uint8_t fix = std::uint8_t(i % 3 == 0 ? 2 : 3 + rng.below(4));
        // The flags follow different periods, so the optional blocks appear in changing
        // combinations and their references are met both fresh and carried over.
        const std::uint8_t flags = std::uint8_t((i % 2 ? 0x02 : 0) | (i % 3 ? 0x10 : 0) | (i % 4 ? 0x04 : 0));
        Bytes c{15};
        push_be(c, 2100, 2);
        push_be(c, time, 4);
        // These land at bytes 11 to 18; the encoder reads the satellite count at 12, the flags at
        // 15 and the fix at 17.
        c.insert(c.end(), {7, std::uint8_t(n), std::uint8_t(n > 2 ? n - 1 : n), 0x21, flags, 1, fix, 9});
        c.push_back(53);
        c.insert(c.end(), block1.begin(), block1.end());
        if (fix >= 3 && fix <= 6) {
            c.insert(c.end(), {5, std::uint8_t(i), 0x01, std::uint8_t(i * 3), 0x40});
        }
        if (flags & 0x02) {
            const bool ten = i % 4 == 1;
            c.push_back(ten ? 10 : 9);
            push_be(c, 400000 + 17 * i, 4);
            push_be(c, std::uint32_t(-25000 - int(i)), 4);
            if (ten)
                c.push_back(std::uint8_t(0x40 | (2 * i)));
        }
        if (flags & 0x10) {
            const unsigned items = 1 + i % 3;
            for (auto &v : clock)
                v += std::int64_t(rng.below(2000)) - 1000;
            Bytes block{0, std::uint8_t(items << 4 | 1)};
            for (unsigned k = 0; k < items; ++k) {
                // Writes the shortest width that keeps the sign, which raw29 later extends back to
                // seven bytes.
                const unsigned w = width_of(clock[k]);
                block.push_back(std::uint8_t(w << 4 | k));
                push_be(block, std::uint64_t(clock[k]) & mask(w), w);
            }
            block[0] = std::uint8_t(block.size());
            c.insert(c.end(), block.begin(), block.end());
        }
        c.push_back(std::uint8_t(3 * n + 1));
        c.insert(c.end(), sats.begin(), sats.begin() + 3 * n);
        t.plain.push_back(plain29(c));
        Bytes packed;
        // Keys fall on records 1, 8 and so on, so the sequence opens with a delta against the
        // state a new encoder starts with.
        if (i % 7 == 1 || !enc.delta(t.plain.back(), packed))
            packed = enc.key(t.plain.back());
        t.packed.push_back(packed);
    }
    return t;
}

Twins seq25(Rng &rng, unsigned count)
{
    Twins t{"84/85/86 SBAS messages", {}, {}};
    SbasEncoder enc;
    Bytes pool[4];
    for (unsigned m = 0; m < 4; ++m) {
        pool[m] = Bytes(32);
        for (auto &b : pool[m])
            b = rng.byte();
        // The encoder takes the upper six bits of this byte as the slot number, so the four
        // messages use four different slots.
        pool[m][0] = std::uint8_t(m * 4 * 9 + 1); // message types 0, 9, 18, 27
    }
    std::uint32_t time = 604000000;
    for (unsigned i = 0; i < count; ++i) {
        time += 1000 + rng.below(3);
        const bool sub2 = i % 3 == 2;
        // Drawing from four messages makes repeats likely, which is what leads to references; the
        // time steps near 1000 fit their two bytes.
        const Bytes &msg = pool[rng.below(4)];
        Bytes c{std::uint8_t(sub2 ? 2 : 0)};
        push_be(c, time, 4);
        push_be(c, 2100, 2);
        c.push_back(std::uint8_t(120 + i % 3));
        if (sub2) {
            const bool full = i % 2 == 0;
            c.push_back(full ? 0x40 : 0x00);
            c.insert(c.end(), msg.begin(), msg.begin() + (full ? 32 : 28));
        } else {
            c.insert(c.end(), msg.begin(), msg.begin() + 28);
        }
        t.plain.push_back(plain(25, c));
        t.packed.push_back(enc.encode(t.plain.back(), i == 0 || i == 9));
    }
    return t;
}

Twins seq17(Rng &rng, unsigned count, bool f68)
{
    Twins t{f68 ? "68/69 type-68 family" : "66/67 type-66 family", {}, {}};
    Rec17Encoder enc(f68);
    struct Sat {
        std::uint8_t sat, flagsA;
        std::uint32_t value;
        std::int64_t phase, rate;
        std::int32_t doppler;
    };
    // Odd satellite numbers get flag bit 0 and with it the longer entry, so both entry sizes occur
    // in one record.
    std::vector<Sat> sats;
    for (std::uint8_t s : {3, 7, 12, 19, 130})
        sats.push_back({s, std::uint8_t(0x10 | (s % 2)), 20000000u + s * 1000u, s * 100000ll, 1000 + s * 10, -500 * s});
    std::uint32_t time = 1000;
    for (unsigned i = 0; i < count; ++i) {
        time += 1000;
        // Removing a satellite and later adding one changes the list, which makes the encoder send
        // it and move its slots.
        if (i == 5)
            sats.erase(sats.begin() + 1);
        if (i == 7)
            sats.push_back({33, 0x11, 21000000u, 5000000, -800, 1234});
        std::vector<Bytes> entries;
        for (Sat &s : sats) {
            s.phase += s.rate + std::int64_t(rng.below(64)) - 32;
            s.value += std::uint32_t(s.rate / 8);
            s.doppler += std::int32_t(rng.below(20)) - 10;
            // Bit 0 is kept, so a satellite does not gain or lose the second part of its entry
            // along the way.
            if (rng.below(6) == 0)
                s.flagsA = std::uint8_t((s.flagsA & 1) | (rng.byte() & 0xFE));
            entries.push_back(entry17(s.sat, s.flagsA, std::uint8_t(i & 0x0F), s.value, s.phase,
                                      f68 ? 0 : s.doppler, std::uint8_t(1 + i % 2), 2, std::uint8_t(3 + i % 3)));
        }
        t.plain.push_back(plain17(time, 4096 + i * 3, entries));
        // Record 3 sends its list even if the satellites are the expected ones, so the explicit
        // form occurs without a change too.
        t.packed.push_back(i % 6 == 0 ? enc.key(t.plain.back()) : enc.delta(t.plain.back(), i == 3));
    }
    return t;
}

} // namespace

std::vector<Twins> twin_sequences(std::uint64_t seed, unsigned records)
{
    // One generator feeds the sequences in turn, so an extra draw in one of them, or another
    // order, changes the content of those after it.
    Rng rng(seed);
    std::vector<Twins> out;
    out.push_back(seq40(rng, records));
    out.push_back(seq11(rng, records));
    out.push_back(seq29(rng, records));
    out.push_back(seq25(rng, records));
    out.push_back(seq17(rng, records, false));
    out.push_back(seq17(rng, records, true));
    return out;
}

} // namespace packgen
