// The packed type-17 families, rebuilt into the plain type-17 record that
// expandRec17 decodes.
//
//   67, 75  type-66 family key record: a plain type-17 record under another type
//   66, 74  type-66 family difference record
//   69, 77  type-68 family key record without its end byte
//   68, 76  type-68 family difference record, without Doppler values
//
// Types 74 to 77 are 66 to 69 whose own length exceeds 255 (length byte +
// 256). A rebuilt record longer than 255 bytes carries type 117 and the
// length byte + 256.
//
// Each family keeps the last record decoded and the prediction of the next
// one as k01_raw17_t images: every field at a fixed place in its stored width
// and byte order, so differences apply to the stored bytes and the rebuilt
// record is bit-exact (its carried checksum can be verified). Satellite slot
// k (100 bytes at 10 + 100k): 0 number, 1 flags A, 2 flags B, 3 unused,
// 4 to 6 entry bytes 3 to 5, 7 to 10 the 4-byte value, 11 to 16 the phase,
// 17 to 19 the Doppler value, 20 the spare byte, 21 to 29 the second
// frequency (byte, phase, value); the type-68 family keeps its rates behind:
// 30 to 35 and 36 to 41 the second-frequency phase acceleration and previous
// phase, 84 to 87 the range rate, 88 to 93 the phase acceleration and 94 to
// 99 the previous phase.
#include <cstring>
#include <initializer_list>

#include "blocks/record_form.h"
#include "expand/delta_codes.h"
#include "expand/packed_records.h"

namespace {

enum : std::uint8_t {
    kOk = 0,
    kBadLead = 1,
    kBadType = 2,
    kBadEnd3 = 3,     // the satellite data do not end where the checksum starts
    kBadChecksum = 4,
    kBadEnd = 5,
    kBadCount = 7,    // an explicit satellite list longer than 116
    kCapacity = 8,    // a record that cannot be rebuilt within its length rules
    kBadCode = 9,     // a range or phase code that does not fit its field (68, 76)
};

constexpr std::uint8_t kLead = 0x02, kEnd = 0x03;
constexpr std::uint8_t kFlagsASecond = 0x01;
constexpr unsigned kEntry = 20, kSecond = 9;
// Longest plain type-17 record: its length is the length byte, + 256 under type 117.
constexpr unsigned kMaxLength = 511;

// Slot fields.
enum : unsigned {
    S_SAT = 0, S_FLAGS_A = 1, S_FLAGS_B = 2, S_BYTE3 = 3, S_ENTRY3 = 4,
    S_VALUE = 7, S_PHASE = 11, S_DOPPLER = 17, S_SPARE = 20,
    S_2ND = 21, S_2ND_PHASE = 22, S_2ND_VALUE = 28, S_2ND_ACCEL = 30, S_2ND_PREV = 36,
    S_RATE = 84, S_ACCEL = 88, S_PREV = 94,
};

std::uint8_t *slot(k01_raw17_t &r, unsigned k) { return r.b + K01_RAW17_SLOTS + K01_RAW17_SLOT_SIZE * k; }

constexpr unsigned kTrailer = K01_RAW17_CHECKSUM, kTrailerSize = K01_RAW17_SIZE - K01_RAW17_CHECKSUM;

// Copies header, the first `count` slots and the trailer of `from` into
// `to`, and clears the slots of `to` from `count` up to `clear_to`.
void copy_image(k01_raw17_t &to, const k01_raw17_t &from, unsigned count, unsigned clear_to)
{
    std::memcpy(to.b, from.b, K01_RAW17_SLOTS + K01_RAW17_SLOT_SIZE * count);
    if (clear_to > count)
        std::memset(to.b + K01_RAW17_SLOTS + K01_RAW17_SLOT_SIZE * count, 0, K01_RAW17_SLOT_SIZE * (clear_to - count));
    std::memcpy(to.b + kTrailer, from.b + kTrailer, kTrailerSize);
}

unsigned length_of(const std::uint8_t *rec) { return rec[1] + (rec[2] == 117 ? 256u : 0u); }

// Sets the rebuilt record's length and its type by that length.
void set_length(std::uint8_t *rec, unsigned length)
{
    rec[1] = std::uint8_t(length & 0xFF);
    rec[2] = length > 255 ? 117 : 17;
}

// A plain type-17 record into a raw image.
void parseRaw17(const std::uint8_t *rec, unsigned length, k01_raw17_t &raw)
{
    k01_byte_reader r{rec, length, 0};
    r.take(raw.b, 10);
    unsigned k = 0;
    if (length > 13) {
        while (k < K01_RAW17_MAX_SLOTS) {
            std::uint8_t *s = slot(raw, k++);
            r.take(s, 3);
            r.take(s + S_ENTRY3, 3);
            r.take(s + S_VALUE, 14);
            if (s[S_FLAGS_A] & kFlagsASecond)
                r.take(s + S_2ND, kSecond);
            if (r.pos + 4 > length)
                break;
        }
    }
    r.take(raw.b + K01_RAW17_CHECKSUM, 2);
    raw.b[K01_RAW17_END] = r.u8();
    raw.b[K01_RAW17_COUNT] = std::uint8_t(k);
}

// The longest record the slots can give: every slot with its second
// frequency.
constexpr unsigned kMaxPacked = 10 + (kEntry + kSecond) * K01_RAW17_MAX_SLOTS + 3;
static_assert(kMaxPacked <= K01_RECORD_CAPACITY);
static_assert(S_SPARE + 1 - S_ENTRY3 == kEntry - 3 && K01_RAW17_END == K01_RAW17_CHECKSUM + 2,
              "an entry's bytes from 3 on, and checksum and end byte, lie together in the image");

// The inverse for `count` slots (at most 116), into `out` (room for
// kMaxPacked bytes). False when the slots do not fill exactly the length the
// image's header says.
bool packRaw17(const k01_raw17_t &raw, unsigned count, std::uint8_t *out)
{
    std::uint8_t *p = out;
    std::memcpy(p, raw.b, 10);
    p += 10;
    for (unsigned k = 0; k < count && k < K01_RAW17_MAX_SLOTS; ++k) {
        const std::uint8_t *s = raw.b + K01_RAW17_SLOTS + K01_RAW17_SLOT_SIZE * k;
        std::memcpy(p, s, 3);                 // number and flags
        std::memcpy(p + 3, s + S_ENTRY3, 17); // entry bytes 3 to 5 up to the spare byte
        p += kEntry;
        if (s[S_FLAGS_A] & kFlagsASecond) {
            std::memcpy(p, s + S_2ND, kSecond);
            p += kSecond;
        }
    }
    std::memcpy(p, raw.b + K01_RAW17_CHECKSUM, 3); // checksum and end byte
    p += 3;
    return unsigned(p - out) == length_of(raw.b);
}

// Key records 67/75 and 69/77. In full form a 67/75 record is a plain
// type-17 record with its end byte; a 69/77 record lacks the end byte and
// is one byte shorter. Records of compact blocks lose their trailing bytes,
// so there the end byte of either is rebuilt.
std::uint8_t decodeKey(k01_family17_t &family, const k01_record_image *in, k01_record_image *out, bool checksum,
                       bool without_end)
{
    const unsigned L = in->length;
    const unsigned M = L + (without_end ? 1 : 0);
    if (L < 4 || M > kMaxLength)
        return kCapacity;
    k01_record_image_resize(out, std::uint16_t(M));
    std::uint8_t *O = out->bytes;
    std::memcpy(O, in->bytes, L);
    set_length(O, M);
    if (O[0] != kLead)
        return kBadLead;
    const std::uint16_t sum = byteSumChecksum(O, M - 3);
    if (!checksum) {
        O[M - 3] = std::uint8_t(sum >> 8);
        O[M - 2] = std::uint8_t(sum);
    } else if (!without_end && O[M - 1] != kEnd) {
        return kBadEnd;
    }
    if ((O[M - 3] << 8 | O[M - 2]) != sum)
        return kBadChecksum;
    if (without_end || !checksum)
        O[M - 1] = kEnd;
    k01_family17_init(&family);
    parseRaw17(O, M, family.last);
    const unsigned count = family.last.b[K01_RAW17_COUNT];
    copy_image(family.pred, family.last, count, 0);
    family.used = std::uint8_t(count);
    return kOk;
}

// A 1-byte field from a sign bit and a magnitude in the control byte `c`:
// sign set with magnitude 0 takes the next stream byte, else the reference
// moves by the magnitude.
template <unsigned SignBit, unsigned MagShift, unsigned MagMask>
inline void applyStepCode(std::uint8_t *field, std::uint8_t ref, unsigned c, k01_byte_reader &r)
{
    const unsigned sign = (c >> SignBit) & 1;
    const unsigned j = (c >> MagShift) & MagMask;
    // Chosen without a branch: the three codes of an entry vary with the data.
    const bool escape = sign && j == 0;
    const std::uint8_t next = r.peek();
    *field = escape ? next : std::uint8_t(ref + ((j ^ (0u - sign)) + sign));
    r.pos += escape;
}

// applyDelta for the type-17 families: false instead of a status when the
// code does not fit the field. Width and escape code are known per field.
template <unsigned N, unsigned Full>
inline bool delta(std::uint8_t *field, unsigned k, const std::uint8_t *ref, k01_byte_reader &r)
{
    k01_status st = K01_OK;
    applyDelta(field, N, k, Full, ref, &r, &st);
    return st == K01_OK;
}

// Realigns the family's slots to an explicit satellite list: slot k takes
// the slots of the first place where both the last record and the prediction
// held satellite list[k], or starts empty.
void alignStates17(k01_packed_state &s, k01_family17_t &f, const std::uint8_t *list, unsigned count)
{
    const unsigned used = f.used;
    copy_image(s.old_last17, f.last, used, 0);
    copy_image(s.old_pred17, f.pred, used, 0);
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *last = slot(f.last, k), *pred = slot(f.pred, k);
        k01_clear_image(last, K01_RAW17_SLOT_SIZE);
        k01_clear_image(pred, K01_RAW17_SLOT_SIZE);
        last[S_SAT] = pred[S_SAT] = list[k];
        // Slots from `used` on are empty in both: a match there is an empty
        // slot, which the slot already is.
        for (unsigned j = 0; j < used; ++j) {
            if (slot(s.old_last17, j)[S_SAT] == list[k] && slot(s.old_pred17, j)[S_SAT] == list[k]) {
                std::memcpy(last, slot(s.old_last17, j), K01_RAW17_SLOT_SIZE);
                std::memcpy(pred, slot(s.old_pred17, j), K01_RAW17_SLOT_SIZE);
                break;
            }
        }
    }
    for (unsigned k = count; k < used; ++k)
        slot(f.last, k)[S_SAT] = slot(f.pred, k)[S_SAT] = 0;
    if (count > used)
        f.used = std::uint8_t(count);
}

// The last record becomes `R` (whose slots from `count` on are empty).
void replace_last(k01_family17_t &f, const k01_raw17_t &R, unsigned count)
{
    copy_image(f.last, R, count, f.used);
    if (count > f.used)
        f.used = std::uint8_t(count);
}

template <unsigned N>
inline void extrapolate(std::uint8_t *pred, const std::uint8_t *last, const std::uint8_t *next, unsigned at)
{
    beExtrapolate(pred + at, last + at, next + at, N);
}

void updateRef66(k01_family17_t &f, const k01_raw17_t &R, unsigned count)
{
    extrapolate<4>(f.pred.b, f.last.b, R.b, 3);
    extrapolate<3>(f.pred.b, f.last.b, R.b, 7);
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *pred = slot(f.pred, k);
        const std::uint8_t *last = slot(f.last, k), *next = R.b + K01_RAW17_SLOTS + K01_RAW17_SLOT_SIZE * k;
        extrapolate<4>(pred, last, next, S_VALUE);
        extrapolate<6>(pred, last, next, S_PHASE);
        extrapolate<3>(pred, last, next, S_DOPPLER);
        if (next[S_FLAGS_A] & kFlagsASecond) {
            extrapolate<6>(pred, last, next, S_2ND_PHASE);
            extrapolate<2>(pred, last, next, S_2ND_VALUE);
        }
    }
    replace_last(f, R, count);
}

// A field of N bytes as a number, and back.
template <unsigned N> std::uint64_t get(const std::uint8_t *p) { return k01_be_value(p, N); }
template <unsigned N> void set(std::uint8_t *p, std::uint64_t v) { k01_be_store_value(p, v, N); }

// (s >> 2) + 3 x (d >> 2) over N bytes, both shifts filling from the sign: a
// rate or acceleration that takes three quarters of each new step.
template <unsigned N> std::uint64_t smooth(std::uint64_t s, std::uint64_t d)
{
    return std::uint64_t(k01_be_signed(s, N) >> 2) + 3 * std::uint64_t(k01_be_signed(d, N) >> 2);
}

// The phase of the type-68 family: a second-order prediction whose
// acceleration is smoothed by a quarter of each new change. The record's
// slot `next` keeps the new acceleration and the previous phase.
template <unsigned Phase, unsigned Accel, unsigned Prev>
inline void predictPhase(std::uint8_t *pred, const std::uint8_t *old, std::uint8_t *next)
{
    constexpr unsigned N = 6;
    const std::uint64_t now = get<N>(next + Phase), before = get<N>(old + Phase);
    const std::uint64_t change = now - before;
    // The change in the step: new - 2 old + the phase before the old one.
    const std::uint64_t a = smooth<N>(get<N>(old + Accel), change - before + get<N>(old + Prev));
    set<N>(next + Accel, a);
    set<N>(next + Prev, before);
    set<N>(pred + Phase, now + change + a);
}

void updateRef68(k01_family17_t &f, k01_raw17_t &R, unsigned count)
{
    extrapolate<4>(f.pred.b, f.last.b, R.b, 3);
    extrapolate<3>(f.pred.b, f.last.b, R.b, 7);
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *pred = slot(f.pred, k), *next = slot(R, k);
        const std::uint8_t *old = slot(f.last, k);
        constexpr unsigned N = 4;
        const std::uint64_t value = get<N>(next + S_VALUE);
        const std::uint64_t rate = smooth<N>(get<N>(old + S_RATE), value - get<N>(old + S_VALUE));
        set<N>(next + S_RATE, rate);
        set<N>(pred + S_VALUE, value + rate);
        predictPhase<S_PHASE, S_ACCEL, S_PREV>(pred, old, next);
        if (next[S_FLAGS_A] & kFlagsASecond) {
            predictPhase<S_2ND_PHASE, S_2ND_ACCEL, S_2ND_PREV>(pred, old, next);
            extrapolate<2>(pred, old, next, S_2ND_VALUE);
        }
    }
    replace_last(f, R, count);
}

// Difference records 66/74 (`is66`) and 68/76.
std::uint8_t decodeDelta(k01_packed_state &s, k01_family17_t &f, const k01_record_image *in, k01_record_image *out,
                         bool checksum, bool is66)
{
    const std::uint8_t *I = in->bytes;
    const unsigned L = in->length;
    if (L < 6 || I[0] != kLead)
        return kBadLead;
    if (is66 && checksum && I[L - 1] != kEnd)
        return kBadEnd;
    k01_raw17_t &R = s.new17;
    // Only the header, the slots of this record (cleared once the list is
    // known) and the trailer of R are used.
    std::memset(R.b, 0, K01_RAW17_SLOTS);
    std::memset(R.b + kTrailer, 0, kTrailerSize);
    k01_byte_reader r{I, L, 3};

    const std::uint8_t H = r.u8();
    k01_status st = K01_OK;
    applyDelta(R.b + 3, 4, (H >> 5) & 3, 3, f.pred.b + 3, &r, &st);
    applyDelta(R.b + 7, 3, (H >> 3) & 3, 3, f.pred.b + 7, &r, &st);
    const unsigned mode = H & 3;

    std::uint8_t list[K01_RAW17_MAX_SLOTS];
    unsigned count = 0;
    if (H & 0x80) {
        count = r.u8();
        if (count > K01_RAW17_MAX_SLOTS)
            return kBadCount;
        r.take(list, count);
        alignStates17(s, f, list, count);
    } else {
        for (unsigned k = 0; k < f.used; ++k) {
            const std::uint8_t *old = slot(f.last, k);
            if (old[S_SAT] != 0 && old[S_ENTRY3 + 2] != 0)
                list[count++] = old[S_SAT];
        }
    }

    std::memset(R.b + K01_RAW17_SLOTS, 0, K01_RAW17_SLOT_SIZE * count);
    unsigned seconds = 0;
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *n = slot(R, k);
        const std::uint8_t *last = slot(f.last, k), *pred = slot(f.pred, k);
        n[S_SAT] = list[k];
        const std::uint8_t D = r.u8();
        applyStepCode<7, 6, 1>(n + S_ENTRY3, last[S_ENTRY3], D, r);
        applyStepCode<5, 4, 1>(n + S_ENTRY3 + 1, last[S_ENTRY3 + 1], D, r);
        applyStepCode<3, 0, 7>(n + S_ENTRY3 + 2, last[S_ENTRY3 + 2], D, r);
        const std::uint8_t E = r.u8();
        std::uint8_t flagsA = (E & 0x80) ? 0x02 : 0;
        bool fits;
        if (is66) {
            fits = delta<4, 0>(n + S_VALUE, (E >> 5) & 3, pred + S_VALUE, r);
            fits = delta<6, 7>(n + S_PHASE, (E >> 2) & 7, pred + S_PHASE, r) && fits;
            fits = delta<3, 3>(n + S_DOPPLER, E & 3, pred + S_DOPPLER, r) && fits;
        } else {
            fits = delta<4, 4>(n + S_VALUE, (E >> 4) & 7, pred + S_VALUE, r);
            fits = fits && delta<6, 7>(n + S_PHASE, E & 0x0F, pred + S_PHASE, r);
            if (!fits)
                return kBadCode;
        }
        n[S_SPARE] = 0;
        if (fits)
            flagsA |= 0xD0;
        std::uint8_t flagsB = 0;
        switch (mode) {
        case 0:
            flagsA = r.u8();
            flagsB = r.u8();
            break;
        case 1:
            flagsA = last[S_FLAGS_A];
            flagsB = last[S_FLAGS_B];
            n[S_BYTE3] = last[S_BYTE3];
            break;
        case 2:
            flagsA |= 0xD8;
            break;
        default: {
            const std::uint8_t F = r.u8();
            flagsA = (F & 0x80) ? std::uint8_t(flagsA | 0xD8) : 0;
            if (F & 0x40) {
                flagsA |= (F & 0x20) ? 0x25 : 0x21;
                flagsB = 4;
            }
            break;
        }
        }
        n[S_FLAGS_A] = flagsA;
        n[S_FLAGS_B] = flagsB;
        if (flagsA & kFlagsASecond) {
            ++seconds;
            const std::uint8_t G = r.u8();
            applyStepCode<7, 4, 7>(n + S_2ND, last[S_2ND], G, r);
            delta<6, 7>(n + S_2ND_PHASE, (G >> 1) & 7, pred + S_2ND_PHASE, r);
            delta<2, 0>(n + S_2ND_VALUE, G & 1, pred + S_2ND_VALUE, r);
        }
    }

    // The satellite data end where the carried checksum starts (66: before
    // checksum and end byte; 68: before the checksum alone).
    if (r.pos != L - (is66 ? 3 : 2))
        return kBadEnd3;
    r.take(R.b + K01_RAW17_CHECKSUM, 2);
    R.b[K01_RAW17_END] = is66 ? r.u8() : kEnd;
    if (is66 && checksum && R.b[K01_RAW17_END] != kEnd)
        return kBadEnd;

    const unsigned M = 13 + kEntry * count + kSecond * seconds;
    if (M > kMaxLength)
        return kCapacity;
    R.b[0] = kLead;
    set_length(R.b, M);
    k01_record_image_resize(out, 0);
    if (!packRaw17(R, count, out->bytes))
        return kCapacity;
    k01_record_image_resize(out, std::uint16_t(M));
    const std::uint16_t sum = byteSumChecksum(out->bytes, M - 3);
    if (!checksum) {
        out->bytes[M - 3] = std::uint8_t(sum >> 8);
        out->bytes[M - 2] = std::uint8_t(sum);
        out->bytes[M - 1] = kEnd;
    } else if ((out->bytes[M - 3] << 8 | out->bytes[M - 2]) != sum) {
        return kBadChecksum;
    }
    R.b[K01_RAW17_COUNT] = std::uint8_t(count);
    if (is66)
        updateRef66(f, R, count);
    else
        updateRef68(f, R, count);
    return kOk;
}

} // namespace

void k01_family17_init(k01_family17_t *family)
{
    for (k01_raw17_t *r : {&family->last, &family->pred}) {
        std::memset(r->b, 0, K01_RAW17_SLOTS + K01_RAW17_SLOT_SIZE * family->used);
        std::memset(r->b + kTrailer, 0, kTrailerSize);
        r->b[0] = kLead;
        r->b[2] = 17;
        r->b[K01_RAW17_END] = kEnd;
    }
    family->used = 0;
}

std::uint8_t k01_predecode_rec17_family(k01_packed_state *s, unsigned type, const k01_record_image *in,
                                        k01_record_image *out, bool checksum)
{
    switch (type) {
    case 67: case 75: return decodeKey(s->family66, in, out, checksum, false);
    case 69: case 77: return decodeKey(s->family68, in, out, checksum, true);
    case 66: case 74: return decodeDelta(*s, s->family66, in, out, checksum, true);
    case 68: case 76: return decodeDelta(*s, s->family68, in, out, checksum, false);
    default: return kBadType;
    }
}
