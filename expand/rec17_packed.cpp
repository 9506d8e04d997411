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
const std::uint8_t *slot(const k01_raw17_t &r, unsigned k) { return r.b + K01_RAW17_SLOTS + K01_RAW17_SLOT_SIZE * k; }

// The family's last record, and the image the next difference record is
// rebuilt in.
k01_raw17_t &last_of(k01_family17_t &f) { return f.image[f.last]; }
k01_raw17_t &spare_of(k01_family17_t &f) { return f.image[f.last ^ 1]; }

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
// frequency. A difference record is written straight into the output image.
constexpr unsigned kMaxPacked = 10 + (kEntry + kSecond) * K01_RAW17_MAX_SLOTS + 3;
static_assert(kMaxPacked <= K01_RECORD_CAPACITY);
static_assert(S_SPARE + 1 - S_ENTRY3 == kEntry - 3 && K01_RAW17_END == K01_RAW17_CHECKSUM + 2,
              "an entry's bytes from 3 on, and checksum and end byte, lie together in the image");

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
    const std::uint16_t sum = k01_packed_sum(O, M - 3);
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
    k01_raw17_t &last = last_of(family);
    parseRaw17(O, M, last);
    const unsigned count = last.b[K01_RAW17_COUNT];
    copy_image(family.pred, last, count, 0);
    family.used = std::uint8_t(count);
    return kOk;
}

// The most a satellite of a difference record reads: the step-code byte and
// its three escapes, the code byte, 4 + 6 + 3 value bytes, two flag bytes,
// and the second frequency's code byte, escape and 6 + 2 value bytes.
constexpr unsigned kSatelliteBytes = 1 + 3 + 1 + 13 + 2 + 1 + 1 + 8;

// The satellites of a difference record are read from a copy of it followed
// by zeros, as many as a satellite that starts inside the record can reach
// with the eight-byte look-ahead of its codes: such reads need no bounds
// test and see the zeros a read past the record yields. A satellite that
// would start past the record is not read: the record then cannot end where
// its checksum starts and is refused all the same.
constexpr unsigned kPadding = kSatelliteBytes + 8;
struct PaddedCopy {
    std::uint8_t bytes[K01_RECORD_CAPACITY + kPadding];
    explicit PaddedCopy(const k01_record_image *in)
    {
        std::memcpy(bytes, in->bytes, in->length);
        std::memset(bytes + in->length, 0, kPadding);
    }
};
struct Cursor {
    const std::uint8_t *at;
    std::uint8_t u8() { return *at++; }
    std::uint8_t peek() const { return *at; }
    std::uint64_t next8() const { return k01_be_value(at, 8); }
};

// Each field of a satellite is stored twice, in its slot of the image and in
// the output record, rather than copied from the one to the other: reading
// back bytes just stored one by one costs a stall per entry.
//
// A 1-byte field from a sign bit and a magnitude in the control byte `c`:
// sign set with magnitude 0 takes the next stream byte, else the reference
// moves by the magnitude.
template <unsigned SignBit, unsigned MagShift, unsigned MagMask>
inline void applyStepCode(std::uint8_t *field, std::uint8_t *plain, std::uint8_t ref, unsigned c, Cursor &r)
{
    const unsigned sign = (c >> SignBit) & 1;
    const unsigned j = (c >> MagShift) & MagMask;
    // Chosen without a branch: the three codes of an entry vary with the data.
    const bool escape = sign && j == 0;
    const std::uint8_t next = r.peek();
    *field = *plain = escape ? next : std::uint8_t(ref + ((j ^ (0u - sign)) + sign));
    r.at += escape;
}

// A difference-coded field of N bytes (applyDelta) for the type-17
// families: false, with nothing read, when the code does not fit the field.
template <unsigned N, unsigned Full>
inline bool delta(std::uint8_t *field, std::uint8_t *plain, unsigned k, const std::uint8_t *ref, Cursor &r)
{
    if (k != Full && k > N)
        return false;
    const k01_delta_value d = k01_delta_decode(N, k, Full, ref, r.next8());
    k01_be_store_value(field, d.value, N);
    k01_be_store_value(plain, d.value, N);
    r.at += d.used;
    return true;
}

// Realigns the family's slots to an explicit satellite list: slot k takes
// the slots of the first place where both the last record and the prediction
// held satellite list[k], or starts empty.
void alignStates17(k01_packed_state &s, k01_family17_t &f, const std::uint8_t *list, unsigned count)
{
    const unsigned used = f.used;
    k01_raw17_t &L = last_of(f);
    copy_image(s.old_last17, L, used, 0);
    copy_image(s.old_pred17, f.pred, used, 0);
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *last = slot(L, k), *pred = slot(f.pred, k);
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
        slot(L, k)[S_SAT] = slot(f.pred, k)[S_SAT] = 0;
    if (count > used)
        f.used = std::uint8_t(count);
}

// The rebuilt record, in the spare image with its slots from `count` on
// empty, becomes the last one; the last one becomes the spare, with its slots
// non-zero up to the family's `used` at most.
void swap_last(k01_family17_t &f, unsigned count)
{
    f.spare_used = f.used;
    f.last ^= 1;
    if (count > f.used)
        f.used = std::uint8_t(count);
}

template <unsigned N>
inline void extrapolate(std::uint8_t *pred, const std::uint8_t *last, const std::uint8_t *next, unsigned at)
{
    beExtrapolate(pred + at, last + at, next + at, N);
}

// The prediction of the next record from the last one and the new one `R`
// (the spare image), which then becomes the last.
void updateRef66(k01_family17_t &f, const k01_raw17_t &R, unsigned count)
{
    const k01_raw17_t &L = last_of(f);
    extrapolate<4>(f.pred.b, L.b, R.b, 3);
    extrapolate<3>(f.pred.b, L.b, R.b, 7);
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *pred = slot(f.pred, k);
        const std::uint8_t *last = slot(L, k), *next = slot(R, k);
        extrapolate<4>(pred, last, next, S_VALUE);
        extrapolate<6>(pred, last, next, S_PHASE);
        extrapolate<3>(pred, last, next, S_DOPPLER);
        if (next[S_FLAGS_A] & kFlagsASecond) {
            extrapolate<6>(pred, last, next, S_2ND_PHASE);
            extrapolate<2>(pred, last, next, S_2ND_VALUE);
        }
    }
    swap_last(f, count);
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

// The same for the type-68 family; the new record keeps the rates.
void updateRef68(k01_family17_t &f, k01_raw17_t &R, unsigned count)
{
    const k01_raw17_t &L = last_of(f);
    extrapolate<4>(f.pred.b, L.b, R.b, 3);
    extrapolate<3>(f.pred.b, L.b, R.b, 7);
    for (unsigned k = 0; k < count; ++k) {
        std::uint8_t *pred = slot(f.pred, k), *next = slot(R, k);
        const std::uint8_t *old = slot(L, k);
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
    swap_last(f, count);
}

// Difference records 66/74 (`is66`) and 68/76, in one pass: each satellite
// is decoded into the spare image and its plain entry written straight into
// the output record. The prediction moves on and the images swap only once
// the whole record has been rebuilt and verified, so a broken record leaves
// the family as it was (apart from an explicit list's realignment). One
// routine for both families, the form a flag: the two differ in a few fields
// only, and as two copies they took twice the room in the instruction cache,
// which the record types of a packed file share as they take turns.
std::uint8_t decodeDelta(k01_packed_state &s, k01_family17_t &f, const k01_record_image *in, k01_record_image *out,
                         bool checksum, const bool is66)
{
    const std::uint8_t *I = in->bytes;
    const unsigned L = in->length;
    if (L < 6 || I[0] != kLead)
        return kBadLead;
    if (is66 && checksum && I[L - 1] != kEnd)
        return kBadEnd;
    k01_raw17_t &R = spare_of(f);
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
            const std::uint8_t *old = slot(last_of(f), k);
            if (old[S_SAT] != 0 && old[S_ENTRY3 + 2] != 0)
                list[count++] = old[S_SAT];
        }
    }
    const k01_raw17_t &Last = last_of(f);

    // The slots of this record start empty, and so must every slot after
    // them once the image becomes the last record.
    const unsigned dirty = count > f.spare_used ? count : f.spare_used;
    std::memset(R.b + K01_RAW17_SLOTS, 0, K01_RAW17_SLOT_SIZE * dirty);
    f.spare_used = std::uint8_t(count);

    // The longest record of 116 slots fits the output image (kMaxPacked).
    // The output is written as the satellites are decoded; a refused record
    // leaves what it wrote within the output's length.
    k01_record_image_resize(out, 0);
    std::uint8_t *O = out->bytes;
    unsigned p = 10;
    const PaddedCopy copy(in);
    Cursor c{copy.bytes + r.pos};
    for (unsigned k = 0; k < count; ++k) {
        if (c.at > copy.bytes + L) {
            k01_record_image_resize(out, std::uint16_t(p));
            return kBadEnd3;
        }
        std::uint8_t *n = slot(R, k);
        const std::uint8_t *last = slot(Last, k), *pred = slot(f.pred, k);
        // The plain entry: number and flags, then the slot's bytes from
        // entry byte 3 up to the spare byte (0), one place lower.
        std::uint8_t *e = O + p - (S_ENTRY3 - 3);
        n[S_SAT] = O[p] = list[k];
        const std::uint8_t D = c.u8();
        applyStepCode<7, 6, 1>(n + S_ENTRY3, e + S_ENTRY3, last[S_ENTRY3], D, c);
        applyStepCode<5, 4, 1>(n + S_ENTRY3 + 1, e + S_ENTRY3 + 1, last[S_ENTRY3 + 1], D, c);
        applyStepCode<3, 0, 7>(n + S_ENTRY3 + 2, e + S_ENTRY3 + 2, last[S_ENTRY3 + 2], D, c);
        const std::uint8_t E = c.u8();
        std::uint8_t flagsA = (E & 0x80) ? 0x02 : 0;
        if (is66) {
            // Every code of the type-66 form fits its field.
            delta<4, 0>(n + S_VALUE, e + S_VALUE, (E >> 5) & 3, pred + S_VALUE, c);
            delta<6, 7>(n + S_PHASE, e + S_PHASE, (E >> 2) & 7, pred + S_PHASE, c);
            delta<3, 3>(n + S_DOPPLER, e + S_DOPPLER, E & 3, pred + S_DOPPLER, c);
        } else if (!delta<4, 4>(n + S_VALUE, e + S_VALUE, (E >> 4) & 7, pred + S_VALUE, c) ||
                   !delta<6, 7>(n + S_PHASE, e + S_PHASE, E & 0x0F, pred + S_PHASE, c)) {
            // The output's length covers the entry begun: the image stays
            // clear beyond its length.
            k01_record_image_resize(out, std::uint16_t(p + kEntry));
            return kBadCode;
        }
        flagsA |= 0xD0;
        std::uint8_t flagsB = 0;
        switch (mode) {
        case 0:
            flagsA = c.u8();
            flagsB = c.u8();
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
            const std::uint8_t F = c.u8();
            flagsA = (F & 0x80) ? std::uint8_t(flagsA | 0xD8) : 0;
            if (F & 0x40) {
                flagsA |= (F & 0x20) ? 0x25 : 0x21;
                flagsB = 4;
            }
            break;
        }
        }
        n[S_FLAGS_A] = O[p + 1] = flagsA;
        n[S_FLAGS_B] = O[p + 2] = flagsB;
        O[p + kEntry - 1] = 0; // the spare byte
        p += kEntry;
        if (flagsA & kFlagsASecond) {
            // The second frequency follows as in the slot, from its byte on.
            std::uint8_t *x = O + p - S_2ND;
            const std::uint8_t G = c.u8();
            applyStepCode<7, 4, 7>(n + S_2ND, x + S_2ND, last[S_2ND], G, c);
            delta<6, 7>(n + S_2ND_PHASE, x + S_2ND_PHASE, (G >> 1) & 7, pred + S_2ND_PHASE, c);
            delta<2, 0>(n + S_2ND_VALUE, x + S_2ND_VALUE, G & 1, pred + S_2ND_VALUE, c);
            p += kSecond;
        }
    }
    const unsigned M = p + 3;
    k01_record_image_resize(out, std::uint16_t(M));
    r.pos = std::size_t(c.at - copy.bytes);

    // The satellite data end where the carried checksum starts (66: before
    // checksum and end byte; 68: before the checksum alone).
    if (r.pos != L - (is66 ? 3 : 2))
        return kBadEnd3;
    r.take(R.b + K01_RAW17_CHECKSUM, 2);
    R.b[K01_RAW17_END] = is66 ? r.u8() : kEnd;
    if (is66 && checksum && R.b[K01_RAW17_END] != kEnd)
        return kBadEnd;
    if (M > kMaxLength)
        return kCapacity;
    R.b[0] = kLead;
    set_length(R.b, M);
    std::memcpy(O, R.b, 10);
    std::memcpy(O + p, R.b + K01_RAW17_CHECKSUM, 3); // checksum and end byte
    const std::uint16_t sum = k01_packed_sum(O, M - 3);
    if (!checksum) {
        O[M - 3] = std::uint8_t(sum >> 8);
        O[M - 2] = std::uint8_t(sum);
        O[M - 1] = kEnd;
    } else if ((O[M - 3] << 8 | O[M - 2]) != sum) {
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
    for (k01_raw17_t *r : {&family->image[family->last], &family->pred}) {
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
