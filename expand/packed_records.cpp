// Pre-decoders of the packed record forms of types 40 (41), 11 (54, 55), 29
// (56, 57) and 25 (84, 85, 86). The type-17 families are in rec17_packed.cpp.
#include "expand/packed_records.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "blocks/record_form.h"
#include "expand/compressed_epochs.h"
#include "expand/delta_codes.h"
#include "expand/raw_epoch.h"

namespace {

// The pre-decoders' own failure codes; the dispatcher reports each as 7.
enum : std::uint8_t {
    kOk = 0,
    kBadLead = 1,     // 54, 55: rebuilt lead byte; 84 to 86: no such form
    kBadType = 2,     // 54, 55: rebuilt type
    kBadChecksum = 4, // 54, 55: carried checksum differs from the rebuild
    kBadEnd = 5,      // 54, 55: rebuilt end byte
    kBadCode = 6,     // 54: a nibble code above 8
    kBadCount = 7,    // a count or list index out of range
    kCapacity = 8,    // input or output exceeded, a block longer than its length byte
};

constexpr std::uint8_t kLead = 0x02, kEnd = 0x03;

std::uint16_t be16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t *p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
void put16(std::uint8_t *p, unsigned v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
void put32(std::uint8_t *p, std::uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

// A read cursor over the framed record: nothing beyond its length is read.
k01_byte_reader input_of(const k01_record_image *in, std::size_t from)
{
    return k01_byte_reader{in->bytes, in->length, from};
}

// A byte of the framed record, 0 beyond its length.
std::uint8_t at(const k01_record_image *in, std::size_t i) { return i < in->length ? in->bytes[i] : 0; }

// Ends a rebuilt record: sets the image's length (the rebuilt header's
// length is the caller's) or refuses a record that did not fit.
std::uint8_t finish(k01_record_image *out, const k01_byte_writer &w)
{
    if (w.overflow())
        return kCapacity;
    k01_record_image_resize(out, std::uint16_t(w.pos));
    return kOk;
}

// The output writer over the expanded record.
k01_byte_writer output_of(k01_record_image *out)
{
    k01_record_image_resize(out, 0);
    return k01_byte_writer{out->bytes, K01_RECORD_CAPACITY, 0};
}

// ---- type 41 -> 40 ------------------------------------------------------

std::uint8_t predecode41(k01_list40_t &s, const k01_record_image *in, k01_record_image *out)
{
    const std::uint8_t *I = in->bytes;
    const std::size_t L = in->length;
    const std::uint8_t F = at(in, 4);
    k01_byte_reader r = input_of(in, 5);
    std::uint16_t week;
    if (F & 0x80) {
        week = std::uint16_t(r.u8() << 8);
        week = std::uint16_t(week | r.u8());
    } else {
        week = std::uint16_t(s.week + ((F >> 6) & 3));
    }
    s.week = week;
    std::uint32_t t;
    if (F & 0x20) {
        std::uint8_t b[4];
        r.take(b, 4);
        t = be32(b);
    } else {
        t = (F & 0x3Fu) + s.predTime;
    }
    s.predTime = 2 * t - s.lastTime;
    s.lastTime = t;
    while (r.pos + 2 < L) {
        const std::uint8_t b = r.u8();
        const unsigned kind = b & 0x7F;
        std::uint16_t value;
        if (b & 0x80) {
            const std::uint8_t hi = r.u8();
            value = std::uint16_t(hi << 8 | r.u8());
        } else {
            value = std::uint16_t(s.slot[kind].value + std::int8_t(r.u8()));
        }
        s.slot[kind].kind = std::uint8_t(kind);
        s.slot[kind].value = value;
        s.given[kind / 64] |= std::uint64_t(1) << (kind % 64);
    }

    // Written straight into the expanded record: the longest list, every
    // kind given, fits it. Bytes written past the rebuilt record's end are
    // cleared by its length (k01_packed_settle).
    static_assert(10 + 3 * K01_LIST40_KINDS + 3 <= K01_RECORD_CAPACITY);
    std::uint8_t *O = out->bytes;
    std::memcpy(O, I, 4);
    put16(O + 4, week);
    put32(O + 6, t);
    unsigned p = 10;
    // In the order of the kinds.
    for (unsigned word = 0; word < K01_LIST40_KINDS / 64; ++word) {
        for (std::uint64_t bits = s.given[word]; bits != 0; bits &= bits - 1) {
            const auto &slot = s.slot[64 * word + unsigned(std::countr_zero(bits))];
            O[p] = slot.kind;
            put16(O + p + 1, slot.value);
            p += slot.kind != 0 ? 3 : 0;
        }
    }
    O[p] = r.u8();
    O[p + 1] = r.u8();
    O[p + 2] = kEnd;
    p += 3;
    // More than 80 kinds do not fit a one-byte length: such a list cannot be
    // rebuilt (its state is kept for the records that follow).
    if (p > 255) {
        k01_packed_settle(out, p);
        k01_record_image_resize(out, 0);
        return kCapacity;
    }
    O[1] = std::uint8_t(p);
    O[2] = 40;
    k01_packed_settle(out, p);
    return kOk;
}

// ---- types 55, 54 -> 11 -------------------------------------------------

// The last type-11 record and the place of the next; the same for type 29.
k01_raw11_t &last11(k01_packed_state &s) { return s.image11[s.last11]; }
k01_raw11_t &next11(k01_packed_state &s) { return s.image11[s.last11 ^ 1]; }
k01_raw29_t &last29(k01_packed_state &s) { return s.image29[s.last29]; }
k01_raw29_t &next29(k01_packed_state &s) { return s.image29[s.last29 ^ 1]; }

// The record `rec` of `length` bytes into `raw`; checks it as a type-11
// record and returns the status (the last that applies wins). With the check
// flag off the record's checksum bytes are first set to its byte sum.
std::uint8_t parse11(std::uint8_t *rec, unsigned length, bool checksum, k01_raw11_t &raw)
{
    k01_clear_image(raw.b, sizeof raw.b);
    const unsigned n = length > K01_RAW11_N ? rec[K01_RAW11_N] : 0;
    // The lists and the trailing bytes must lie inside the record.
    if (length < 2 * n + 46 || length > 255)
        return kCapacity;
    const std::uint16_t sum = k01_packed_sum(rec, length - 3);
    if (!checksum)
        put16(rec + length - 3, sum);
    std::memcpy(raw.b, rec, K01_RAW11_N + 1);
    std::uint8_t st = kOk;
    if (n <= K01_RAW11_MAX_LIST) {
        k01_copy_image(raw.b + K01_RAW11_LIST1, rec + 43, n);
        k01_copy_image(raw.b + K01_RAW11_LIST2, rec + 43 + n, n);
    }
    if (length > 2 * n + 46 + 1) {
        raw.b[K01_RAW11_EXT] = rec[43 + 2 * n];
        raw.b[K01_RAW11_EXT + 1] = rec[44 + 2 * n];
        raw.b[K01_RAW11_HAS_EXT] = 1;
    }
    std::memcpy(raw.b + K01_RAW11_CHECKSUM, rec + length - 3, 2);
    raw.b[K01_RAW11_END] = rec[length - 1];
    if (rec[0] != kLead)
        st = kBadLead;
    if (rec[length - 1] != kEnd)
        st = kBadEnd;
    if (rec[2] != 11)
        st = kBadType;
    if (n > K01_RAW11_MAX_LIST)
        st = kBadCount;
    if (be16(rec + length - 3) != sum)
        st = kBadChecksum;
    return st;
}

std::uint8_t predecode55(k01_packed_state &s, const k01_record_image *in, k01_record_image *out, bool checksum)
{
    const unsigned L = in->length;
    // The rebuilt record is one byte longer and its length a single byte.
    if (L + 1 > 255 || L < 4)
        return kCapacity;
    k01_record_image_resize(out, std::uint16_t(L + 1));
    k01_copy_image(out->bytes, in->bytes, L);
    out->bytes[1] = std::uint8_t(L + 1);
    out->bytes[2] = 11;
    out->bytes[L] = kEnd;
    const std::uint8_t st = parse11(out->bytes, L + 1, checksum, next11(s));
    if (st == kOk) {
        s.last11 ^= 1;
        k01_copy_image(&s.pred11, &last11(s), sizeof s.pred11);
    }
    return st;
}

// A numeric field of a record: position and width (1 to 8 bytes).
struct Field {
    std::uint16_t at;
    std::uint8_t width;
};
constexpr Field kRec11Fields[10] = {{3, 4},  {7, 4},  {11, 4}, {15, 4}, {19, 4},
                                    {23, 2}, {25, 4}, {29, 4}, {33, 4}, {37, 4}};

// A field within eight bytes of the record's end, byte by byte. Out of line
// and apart from the hot code: inlined at every field it had made the
// nibble-coded runs several kilobytes long, and a packed file's record types
// take turns, so their code must share the instruction cache.
[[gnu::noinline, gnu::cold]] void nibbleNearEnd(std::uint8_t *field, std::uint8_t *ref, unsigned w, unsigned k,
                                                 k01_byte_reader &stream)
{
    applyNibbleCode(field, ref, w, k, &stream);
}

// applyNibbleCode for a field of W bytes (1 to 7). With eight bytes left in
// the record, every code is one load and a few masks: the codes change from
// field to field and record to record, so branches on them would mostly be
// mispredicted, and the choices are written as masks so that the compiler
// does not turn them into branches. One copy per width, called: the runs of
// 54 and 56 share them, and inlined at every field they made each run
// kilobytes long.
template <unsigned W>
[[gnu::noinline]] void nibble(std::uint8_t *field, std::uint8_t *ref, unsigned k, k01_byte_reader &stream)
{
    static_assert(W >= 1 && W < 8);
    if (!stream.has8()) [[unlikely]] {
        nibbleNearEnd(field, ref, W, k, stream);
        return;
    }
    const std::uint64_t raw = 0 - std::uint64_t((k >> 3) & 1); // all ones for a raw field
    const unsigned small = k & 3;
    const unsigned used = small ^ ((small ^ W) & unsigned(raw));
    // The first `used` (0 to 7) stream bytes: the two shifts make 64 - 8 used
    // without a shift by 64.
    const std::uint64_t bytes = (stream.next8() >> 1) >> (63 - 8 * used);
    const std::uint64_t negative = (k >> 2) & 1;
    const std::uint64_t old = k01_be_value(ref, W);
    const std::uint64_t moved = old + ((bytes ^ (0 - negative)) + negative);
    // A raw field leaves the reference; a change of 0 bytes keeps it.
    k01_be_store_value(ref, (old & raw) | (moved & ~raw), W);
    k01_be_store_value(field, (bytes & raw) | (moved & ~raw), W);
    stream.pos += used;
}

// A run of nibble-coded fields, two to a code byte (high nibble first), with
// the widths of the table known where the code is generated. `Check` refuses
// a code above 8 (the type-11 form) before the field is read; false then.
// The fields are read through a copy of the reader: as far as the compiler
// knows every byte stored may alias the caller's, whose position would then
// go back to memory after every field.
template <const auto &Fields, bool Check, std::size_t... I>
bool nibblePairs(std::uint8_t *out, std::uint8_t *ref, k01_byte_reader &reader, std::index_sequence<I...>)
{
    k01_byte_reader r = reader;
    const auto pair = [&](auto first) {
        constexpr Field a = Fields[2 * decltype(first)::value], b = Fields[2 * decltype(first)::value + 1];
        const std::uint8_t codes = r.u8();
        if (Check && (codes >> 4) > 8)
            return false;
        nibble<a.width>(out + a.at, ref + a.at, codes >> 4, r);
        if (Check && (codes & 0x0F) > 8)
            return false;
        nibble<b.width>(out + b.at, ref + b.at, codes & 0x0F, r);
        return true;
    };
    const bool ok = (pair(std::integral_constant<std::size_t, I>{}) && ...);
    reader.pos = r.pos;
    return ok;
}
template <const auto &Fields, bool Check>
bool nibbleFields(std::uint8_t *out, std::uint8_t *ref, k01_byte_reader &r)
{
    constexpr std::size_t n = std::size(Fields);
    static_assert(n % 2 == 0);
    return nibblePairs<Fields, Check>(out, ref, r, std::make_index_sequence<n / 2>{});
}

// pred <- 2 x next - last for every field of the table (beExtrapolate), the
// widths known where the code is generated.
template <const auto &Fields, std::size_t... I>
void extrapolateFields(std::uint8_t *pred, const std::uint8_t *last, const std::uint8_t *next, std::index_sequence<I...>)
{
    (beExtrapolate(pred + Fields[I].at, last + Fields[I].at, next + Fields[I].at, Fields[I].width), ...);
}
template <const auto &Fields>
void extrapolateFields(std::uint8_t *pred, const std::uint8_t *last, const std::uint8_t *next)
{
    extrapolateFields<Fields>(pred, last, next, std::make_index_sequence<std::size(Fields)>{});
}

std::uint8_t predecode54(k01_packed_state &s, const k01_record_image *in, k01_record_image *out, bool checksum)
{
    k01_byte_reader r = input_of(in, 3);
    std::uint8_t *pred = s.pred11.b;
    const std::uint8_t *last = last11(s).b;
    std::uint8_t O[K01_RAW11_SIZE]; // bytes 0 to p - 1 are all set below
    O[0] = kLead;
    O[2] = 11;
    if (!nibbleFields<kRec11Fields, true>(O, pred, r))
        return kBadCode;
    const std::uint8_t d = r.u8();
    const unsigned m = (d >> 1) & 0x1F;
    if (m > K01_RAW11_MAX_LIST)
        return kBadCount;
    O[41] = (d & 0x80) ? r.u8() : last[41];
    const unsigned n = (d & 0x40) ? r.u8() : last[K01_RAW11_N];
    if (n > K01_RAW11_MAX_LIST)
        return kBadCount;
    O[K01_RAW11_N] = std::uint8_t(n);
    std::uint8_t list2[K01_RAW11_MAX_LIST];
    std::memcpy(list2, last + K01_RAW11_LIST2, sizeof list2);
    for (unsigned c = 0; c < m; ++c) {
        const unsigned index = r.u8();
        const std::uint8_t value = r.u8();
        if (index >= K01_RAW11_MAX_LIST)
            return kBadCount;
        list2[index] = value;
    }
    unsigned p = 43;
    for (unsigned i = 0; i < n; ++i)
        O[p++] = std::uint8_t(i);
    k01_copy_image(O + p, list2, n);
    p += n;
    if (d & 1) {
        O[p++] = r.u8();
        O[p++] = r.u8();
    }
    O[p++] = r.u8();
    O[p++] = r.u8();
    O[p++] = kEnd;
    if (r.overrun() || p > 255)
        return kCapacity;
    O[1] = std::uint8_t(p);
    k01_record_image_resize(out, std::uint16_t(p));
    k01_copy_image(out->bytes, O, p);
    const std::uint8_t st = parse11(out->bytes, p, checksum, next11(s));
    if (st != kOk)
        return st;
    const k01_raw11_t &next = next11(s);
    // The fields (from byte 3), the counts and both lists of the prediction
    // are all set below; only the head and what follows the lists are cleared.
    static_assert(K01_RAW11_LIST2 + K01_RAW11_MAX_LIST == K01_RAW11_EXT);
    std::memset(pred, 0, 3);
    std::memset(pred + K01_RAW11_EXT, 0, K01_RAW11_SIZE - K01_RAW11_EXT);
    extrapolateFields<kRec11Fields>(pred, last, next.b);
    pred[41] = next.b[41];
    pred[K01_RAW11_N] = next.b[K01_RAW11_N];
    k01_copy_image(pred + K01_RAW11_LIST1, next.b + K01_RAW11_LIST1, 2 * K01_RAW11_MAX_LIST);
    s.last11 ^= 1;
    return kOk;
}

// ---- types 57, 56 -> 29 -------------------------------------------------

// Whether a type-29 record carries the mode block: its fix type is 3 to 6.
bool has_mode_block(const std::uint8_t *rec) { return rec[17] >= 3 && rec[17] <= 6; }
constexpr std::uint8_t kFlag2Block = 0x02, kFlagWord66 = 0x04, kClockBlock = 0x10;

// A plain type-29 record of `length` bytes into `raw`.
void parse29(const std::uint8_t *rec, unsigned length, k01_raw29_t &raw)
{
    std::uint8_t *R = raw.b;
    k01_clear_image(R, sizeof raw.b);
    k01_byte_reader r{rec, length, 0};
    r.take(R, 72); // head, block 0 and block 1
    if (has_mode_block(R))
        r.take(R + K01_RAW29_MODE, 5);
    if (R[15] & kFlag2Block) {
        const std::uint8_t c = r.u8();
        R[K01_RAW29_FLAG2] = c;
        r.take(R + 95, 8);
        R[103] = c > 9 ? r.u8() : 0;
        if (R[103] & 1)
            r.take(R + 104, 2);
    }
    if (R[15] & kClockBlock)
        parseRawClockBlock(R + K01_RAW29_CLOCK, &r);
    R[K01_RAW29_LIST] = r.u8();
    const unsigned n = R[12] < K01_RAW29_MAX_SVS ? unsigned(R[12]) : unsigned(K01_RAW29_MAX_SVS);
    r.take(R + K01_RAW29_LIST + 1, 3 * n);
    std::memcpy(R + K01_RAW29_TRAILER, rec + length - 3, 3);
}

std::uint8_t predecode57(k01_packed_state &s, const k01_record_image *in, k01_record_image *out)
{
    const unsigned L = in->length;
    if (L + 1 > K01_RECORD_CAPACITY || L < 4)
        return kCapacity;
    k01_record_image_resize(out, std::uint16_t(L + 1));
    k01_copy_image(out->bytes, in->bytes, L);
    out->bytes[1] = std::uint8_t((L + 1) & 0xFF);
    out->bytes[3] = std::uint8_t((L + 1) >> 8);
    out->bytes[2] = 29;
    out->bytes[L] = kEnd;
    parse29(out->bytes, L + 1, last29(s));
    k01_copy_image(&s.pred29, &last29(s), sizeof s.pred29);
    return kOk;
}

// Signed 3-bit number from bits `shift` + 2 to `shift` of h.
int signed3(unsigned h, unsigned shift)
{
    const int v = (h >> shift) & 7;
    return v >= 4 ? v - 8 : v;
}

// Block 1 of a type-29 record: sixteen fields, two to a code byte.
constexpr Field kRec29Fields[16] = {{20, 6}, {26, 6}, {32, 4}, {36, 4}, {40, 4}, {44, 4}, {48, 4}, {52, 4},
                                   {56, 2}, {58, 2}, {60, 2}, {62, 2}, {64, 2}, {66, 2}, {68, 2}, {70, 2}};
// The fields of a type-29 record that its prediction extrapolates, besides
// the word at 66 (when flag bit 2 says it is in use) and the flag-2 block's
// two; the words at 68 and 70 are taken as they were.
constexpr Field kRec29Extrapolated[] = {{5, 2},  {7, 4},  {20, 6}, {26, 6}, {32, 4}, {36, 4}, {40, 4}, {44, 4},
                                        {48, 4}, {52, 4}, {56, 2}, {58, 2}, {60, 2}, {62, 2}, {64, 2}};
constexpr Field kRec29Word66[] = {{66, 2}};
constexpr Field kRec29Flag2[] = {{95, 4}, {99, 4}};

// A block of a type-56 record: its length byte counts itself. Reading more
// than it says is a failure; what it says beyond what was read is skipped.
struct Block {
    k01_byte_reader &r;
    std::size_t start;
    std::uint8_t length;
    explicit Block(k01_byte_reader &reader) : r(reader), start(reader.pos), length(reader.u8()) {}
    bool close()
    {
        if (r.pos - start > length)
            return false;
        r.pos = start + length;
        return true;
    }
};

// Extrapolated fields of a type-29 prediction.
void extrapolate29(std::uint8_t *pred, const std::uint8_t *last, const std::uint8_t *R)
{
    extrapolateFields<kRec29Extrapolated>(pred, last, R);
    if (R[15] & kFlagWord66)
        extrapolateFields<kRec29Word66>(pred, last, R);
    if (R[15] & kFlag2Block)
        extrapolateFields<kRec29Flag2>(pred, last, R);
}

std::uint8_t predecode56(k01_packed_state &s, const k01_record_image *in, k01_record_image *out)
{
    std::uint8_t *pred = s.pred29.b;
    const std::uint8_t *last = last29(s).b;
    std::uint8_t *R = next29(s).b;
    k01_clear_image(R, sizeof s.pred29.b);
    std::memcpy(R, in->bytes, 4);
    R[523] = kEnd;
    k01_byte_reader r = input_of(in, 4);

    { // block 0: week and time, the two counts, the flags and modes
        Block b(r);
        const std::uint8_t h = r.u8();
        if (h & 0x80)
            r.take(R + 5, 6);
        else
            std::memcpy(R + 5, pred + 5, 6);
        const int d1 = signed3(h, 4), d2 = signed3(h, 1);
        R[12] = d1 == -4 ? r.u8() : std::uint8_t(pred[12] + d1);
        R[13] = d2 == -4 ? r.u8() : std::uint8_t(pred[13] + d2);
        if (h & 1) {
            R[11] = r.u8();
            r.take(R + 14, 5);
        } else {
            R[11] = pred[11];
            std::memcpy(R + 14, pred + 14, 5);
        }
        R[K01_RAW29_BLOCK0] = 15;
        if (!b.close())
            return kCapacity;
    }
    { // block 1: the position, nibble-coded
        Block b(r);
        nibbleFields<kRec29Fields, false>(R, pred, r);
        R[K01_RAW29_BLOCK1] = 53;
        if (!b.close())
            return kCapacity;
    }
    if (has_mode_block(R)) {
        Block b(r);
        const std::uint8_t g = r.u8();
        R[73] = (g & 0x80) ? r.u8() : pred[73];
        if (g & 0x40)
            r.take(R + 74, 2);
        else
            std::memcpy(R + 74, pred + 74, 2);
        R[76] = (g & 0x20) ? r.u8() : pred[76];
        R[K01_RAW29_MODE] = 5;
        if (!b.close())
            return kCapacity;
    }
    if (R[15] & kFlag2Block) {
        Block b(r);
        const std::uint8_t codes = r.u8();
        const std::size_t values = r.pos;
        nibble<4>(R + 95, pred + 95, codes >> 4, r);
        nibble<4>(R + 99, pred + 99, codes & 0x0F, r);
        if (2 + (r.pos - values) < b.length) {
            R[103] = r.u8();
            R[K01_RAW29_FLAG2] = 10;
        } else {
            R[103] = pred[103];
            R[K01_RAW29_FLAG2] = 9;
        }
        if (!b.close())
            return kCapacity;
    }
    if (R[15] & kClockBlock) {
        Block b(r);
        unsigned running = 0;
        decodeClockBlockDelta(R + K01_RAW29_CLOCK, pred + K01_RAW29_CLOCK, &r, &running);
        if (r.pos - b.start != b.length)
            return kCapacity;
    }
    const unsigned n = R[12];
    { // satellite list: the last record's entries with the changes given
        Block b(r);
        if (n > K01_RAW29_MAX_SVS || b.length > 4 * n + 1)
            return kBadCount;
        k01_copy_image(R + K01_RAW29_LIST + 1, last + K01_RAW29_LIST + 1, 3 * n);
        const unsigned changes = b.length > 1 ? ((b.length - 2u) >> 2) + 1 : 0;
        for (unsigned c = 0; c < changes; ++c) {
            const unsigned j = r.u8();
            // A change to an entry the record does not hold cannot be placed.
            if (j >= n)
                return kBadCount;
            r.take(R + K01_RAW29_LIST + 1 + 3 * j, 3);
        }
        R[K01_RAW29_LIST] = std::uint8_t(3 * n + 1);
        if (!b.close())
            return kCapacity;
    }
    R[K01_RAW29_TRAILER] = r.u8();
    R[K01_RAW29_TRAILER + 1] = r.u8();
    if (r.overrun())
        return kCapacity;
    // The list's length byte wraps above 84 entries; the length counts the
    // list itself.
    const unsigned length = R[K01_RAW29_CLOCK] + (3 * n + 1) + R[K01_RAW29_BLOCK1] + R[K01_RAW29_MODE] +
                            R[K01_RAW29_FLAG2] + R[K01_RAW29_BLOCK0] + 7;
    R[1] = std::uint8_t(length & 0xFF);
    R[3] = std::uint8_t(length >> 8);
    R[2] = 29;

    k01_copy_image(pred, R, sizeof s.pred29.b);
    extrapolate29(pred, last, R);
    s.last29 ^= 1;

    k01_byte_writer w = output_of(out);
    w.put(R, 72);
    if (R[K01_RAW29_MODE])
        w.put(R + K01_RAW29_MODE, 5);
    // The flag-2 block is as long as its length byte says (9 or 10): the
    // word behind its byte is not rebuilt, as the plain block of that length
    // has no room for it.
    if (R[K01_RAW29_FLAG2])
        w.put(R + K01_RAW29_FLAG2, R[K01_RAW29_FLAG2]);
    if (R[15] & kClockBlock)
        packRawClockBlock(&w, R + K01_RAW29_CLOCK);
    w.u8(R[K01_RAW29_LIST]);
    w.put(R + K01_RAW29_LIST + 1, 3 * n);
    w.put(R + K01_RAW29_TRAILER, 3);
    // A clock block whose length byte disagrees with its items cannot be
    // rebuilt into a record of the length the blocks give.
    if (w.pos != length)
        return kCapacity;
    return finish(out, w);
}

// ---- types 84, 85, 86 -> 25 ---------------------------------------------

void reset_cache(k01_msg_cache_t &c)
{
    c.week = 0;
    c.time = 0;
    // Slot 63 keeps its indices; no cell is cleared.
    for (unsigned i = 0; i + 1 < K01_MSG_SLOTS; ++i)
        c.slot[i].write = c.slot[i].oldest = 0;
}

std::uint8_t store_message(k01_msg_cache_t &c, const k01_record_image *in, k01_record_image *out, bool is86)
{
    const std::uint8_t *I = in->bytes;
    const unsigned L = in->length;
    const unsigned subtype = at(in, 3);
    if (is86 ? subtype > 1 : subtype != 0)
        return kBadLead;
    const unsigned from = is86 ? 12 : 11;
    const unsigned length = is86 && (at(in, 11) & 0x40) ? 32 : 28;
    // The message and the trailing bytes must lie in the record, and the
    // rebuilt record, one byte longer, in a one-byte length.
    if (L < from + length + 2 || L + 1 > 255)
        return kCapacity;
    auto &slot = c.slot[I[from] >> 2];
    std::memcpy(slot.cell[slot.write], I + from, length);
    slot.length[slot.write] = std::uint8_t(length);
    slot.write = std::uint8_t((slot.write + 1) % K01_MSG_CELLS);
    if (slot.write == slot.oldest)
        slot.oldest = std::uint8_t((slot.oldest + 1) % K01_MSG_CELLS);
    c.week = be16(I + 8);
    c.time = be32(I + 4);

    k01_record_image_resize(out, std::uint16_t(L + 1));
    std::memcpy(out->bytes, I, L);
    out->bytes[1] = std::uint8_t(L + 1);
    out->bytes[2] = 25;
    if (is86)
        out->bytes[3] = 2;
    out->bytes[L] = kEnd;
    return kOk;
}

std::uint8_t reference_message(k01_msg_cache_t &c, const k01_record_image *in, k01_record_image *out, bool is86)
{
    const unsigned L = in->length;
    const unsigned slot = at(in, 4), cell = at(in, 5);
    // Only the 64 slots and 20 cells exist. A cell never stored since the
    // last reset is copied as it stands: only the checksum can tell.
    if (slot >= K01_MSG_SLOTS || cell >= K01_MSG_CELLS || L < (is86 ? 12u : 11u))
        return kCapacity;
    const std::uint32_t before = c.time;
    c.time += std::uint32_t(at(in, 6) << 8 | at(in, 7));
    if (c.time < before)
        ++c.week;
    const std::uint8_t flags = at(in, 9);
    const unsigned length = is86 && (flags & 0x40) ? 32 : 28;

    k01_byte_writer w = output_of(out);
    std::uint8_t head[11] = {kLead, 0, 25, std::uint8_t(is86 ? 2 : 0)};
    put32(head + 4, c.time);
    put16(head + 8, c.week);
    head[10] = at(in, 8);
    w.put(head, 11);
    if (is86)
        w.u8(flags);
    w.put(c.slot[slot].cell[cell], length);
    w.u8(at(in, L - 2));
    w.u8(at(in, L - 1));
    w.u8(kEnd);
    out->bytes[1] = std::uint8_t(w.pos);
    return finish(out, w);
}

std::uint8_t predecode_sbas(k01_msg_cache_t &c, const k01_record_image *in, k01_record_image *out)
{
    const unsigned type = at(in, 2), subtype = at(in, 3);
    switch (type) {
    case 85:
        reset_cache(c);
        return store_message(c, in, out, false);
    case 84:
        return in->length == 11 ? reference_message(c, in, out, false) : store_message(c, in, out, false);
    case 86:
        if (subtype == 0)
            reset_cache(c);
        if (subtype <= 1)
            return store_message(c, in, out, true);
        if (subtype == 2)
            return reference_message(c, in, out, true);
        return kBadLead;
    default:
        return kBadLead;
    }
}

} // namespace

void k01_packed_settle(k01_record_image *out, unsigned length)
{
    k01_record_image_resize(out, std::uint16_t(out->length > length ? out->length : length));
    k01_record_image_resize(out, std::uint16_t(length));
}

std::uint16_t k01_packed_sum(const std::uint8_t *bytes, std::size_t count)
{
    return byteSumChecksum(bytes, count);
}

void applyNibbleCode(std::uint8_t *field, std::uint8_t *ref, unsigned w, unsigned k, k01_byte_reader *stream)
{
    if (k & 8) {
        stream->take(field, w);
        return;
    }
    const unsigned n = k & 3;
    // n magnitude bytes; only the last w of them count when n is wider.
    std::uint64_t magnitude = n ? stream->be(n) : 0;
    if (w <= 8) {
        std::uint64_t v = k01_be_value(ref, w);
        if (n) {
            v = k & 4 ? v - magnitude : v + magnitude;
            k01_be_store_value(ref, v, w);
        }
        k01_be_store_value(field, v, w);
        return;
    }
    // A wider field takes the change byte by byte.
    int carry = 0;
    for (unsigned i = w; i-- > 0; magnitude >>= 8) {
        const int byte = int(magnitude & 0xFF);
        const int t = int(ref[i]) + (k & 4 ? -byte : byte) + carry;
        ref[i] = std::uint8_t(t);
        carry = (t - (t & 0xFF)) / 256;
    }
    std::memmove(field, ref, w);
}

void k01_packed_state_init(k01_packed_state *s)
{
    std::memset(s, 0, sizeof *s);
    k01_family17_init(&s->family66);
    k01_family17_init(&s->family68);
    s->type30_reset_pending = 1;
}

bool k01_packed_handles(unsigned type)
{
    switch (type) {
    case 41: case 54: case 55: case 56: case 57: case 84: case 85: case 86:
    case 66: case 67: case 68: case 69: case 74: case 75: case 76: case 77:
        return true;
    default:
        return false;
    }
}

std::uint8_t k01_packed_predecode(k01_packed_state *s, unsigned type, const k01_record_image *in,
                                  k01_record_image *out, bool checksum)
{
    switch (type) {
    case 41: return predecode41(s->list40, in, out);
    case 55: return predecode55(*s, in, out, checksum);
    case 54: return predecode54(*s, in, out, checksum);
    case 57: return predecode57(*s, in, out);
    case 56: return predecode56(*s, in, out);
    case 84: case 85: case 86: return predecode_sbas(s->messages, in, out);
    default: return k01_predecode_rec17_family(s, type, in, out, checksum);
    }
}

void k01_packed_type30_reset(k01_packed_state *s, bool delivered, std::uint8_t subtype)
{
    // Only a type-30 record that was delivered, of subtype 0, counts.
    if (!delivered || subtype != 0)
        return;
    if (s->type30_reset_pending) {
        s->type30_reset_pending = 0;
        return;
    }
    k01_family17_init(&s->family66);
}
