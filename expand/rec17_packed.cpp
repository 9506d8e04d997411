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
// one as k01_image17_t images (packed_records.h): every field as a number in
// host order, in its satellite's place. A difference record's fields are
// decoded against those numbers and written into the plain record in their
// stored width and byte order, so the rebuilt record is bit-exact (its
// carried checksum can be verified). A plain type-17 entry: number, flags A
// and B, entry bytes 3 to 5, the 4-byte value, the 6-byte phase, the 3-byte
// Doppler value, a spare byte; with flags A bit 0 the second frequency
// follows (its byte, 6-byte phase, 2-byte value).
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
// A plain entry's size, its second frequency's, and where its fields lie.
constexpr unsigned kEntry = 20, kSecond = 9;
enum : unsigned { E_FLAGS_A = 1, E_FLAGS_B = 2, E_BYTES = 3, E_VALUE = 6, E_PHASE = 10, E_DOPPLER = 16 };
enum : unsigned { X_PHASE = 1, X_VALUE = 7 };
// Longest plain type-17 record: its length is the length byte, + 256 under type 117.
constexpr unsigned kMaxLength = 511;

// The family's last record, and the image the next difference record is
// rebuilt in.
k01_image17_t &last_of(k01_family17_t &f) { return f.image[f.last]; }
k01_image17_t &spare_of(k01_family17_t &f) { return f.image[f.last ^ 1]; }

// Sets the rebuilt record's length and its type by that length.
void set_length(std::uint8_t *rec, unsigned length)
{
    rec[1] = std::uint8_t(length & 0xFF);
    rec[2] = length > 255 ? 117 : 17;
}

// A plain type-17 record, the expanded record `rec` of `length` bytes (at
// most kMaxLength), into an image whose satellites are all zero. Returns the
// number of entries read. The fields are read in place: an entry starts at
// least four bytes before the record's end and reaches at most 29 bytes
// past its start, inside the image, which is clear beyond the record as a
// read past its end yields zeros.
unsigned parseRaw17(const std::uint8_t *rec, unsigned length, k01_image17_t &raw)
{
    raw.time = std::uint32_t(k01_be_value(rec + 3, 4));
    raw.value = std::uint32_t(k01_be_value(rec + 7, 3));
    unsigned k = 0;
    if (length > 13) {
        const std::uint8_t *e = rec + 10;
        while (k < K01_REC17_MAX_SATS) {
            k01_sat17_t &s = raw.sat[k++];
            s.sat = e[0];
            s.flagsA = e[E_FLAGS_A];
            s.flagsB = e[E_FLAGS_B];
            std::memcpy(s.entry, e + E_BYTES, 3);
            s.value = std::uint32_t(k01_be_value(e + E_VALUE, 4));
            s.phase = k01_be_value(e + E_PHASE, 6);
            s.doppler = std::uint32_t(k01_be_value(e + E_DOPPLER, 3));
            e += kEntry;
            if (s.flagsA & kFlagsASecond) {
                s.second = e[0];
                s.phase2 = k01_be_value(e + X_PHASE, 6);
                s.value2 = std::uint16_t(k01_be_value(e + X_VALUE, 2));
                e += kSecond;
            }
            if (unsigned(e - rec) + 4 > length)
                break;
        }
    }
    return k;
}

// The longest record the satellites can give: every one with its second
// frequency. A difference record is written straight into the output image,
// with up to 8 bytes of zeros behind its last field (put below).
constexpr unsigned kMaxPacked = 10 + (kEntry + kSecond) * K01_REC17_MAX_SATS + 3;
static_assert(kMaxPacked + 8 <= K01_RECORD_CAPACITY && kMaxLength + kEntry + kSecond <= K01_RECORD_CAPACITY);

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
    k01_image17_t &last = last_of(family);
    const unsigned count = parseRaw17(O, M, last);
    family.pred.time = last.time;
    family.pred.value = last.value;
    std::memcpy(family.pred.sat, last.sat, sizeof last.sat[0] * count);
    family.used = std::uint8_t(count);
    return kOk;
}

// The most a satellite of a difference record reads: the step-code byte and
// its three escapes, the code byte, 4 + 6 + 3 value bytes, two flag bytes,
// and the second frequency's code byte, escape and 6 + 2 value bytes.
constexpr unsigned kSatelliteBytes = 1 + 3 + 1 + 13 + 2 + 1 + 1 + 8;

// The header and satellites of a difference record are read in place with
// no bounds test: the record image is clear beyond its length
// (k01_record_image_resize), and a satellite that starts inside the record
// reaches at most kPadding bytes past it with the eight-byte look-ahead of
// its codes, so reads past the record see the zeros a read there yields. A
// satellite that would start past the record is not read: the record then
// cannot end where its checksum starts and is refused all the same. Only a
// record within kPadding bytes of the image's end is read from a copy
// followed by zeros.
constexpr unsigned kPadding = kSatelliteBytes + 8;
static_assert(kPadding >= 3 + 1 + 4 + 3 + 8, "the header's codes too");
struct PaddedCopy {
    std::uint8_t bytes[K01_RECORD_CAPACITY + kPadding];
};
const std::uint8_t *readable(const k01_record_image *in, PaddedCopy &copy)
{
    if (in->length + kPadding <= K01_RECORD_CAPACITY) [[likely]]
        return in->bytes;
    std::memcpy(copy.bytes, in->bytes, in->length);
    std::memset(copy.bytes + in->length, 0, kPadding);
    return copy.bytes;
}
struct Cursor {
    const std::uint8_t *at;
    std::uint8_t u8() { return *at++; }
    std::uint8_t peek() const { return *at; }
    std::uint64_t next8() const { return k01_be_value(at, 8); }
};

// A field of N bytes (1 to 7) into the rebuilt record, in its byte order, as
// one eight-byte store whose bytes after the field are zeros: the fields are
// written in order, so the next one overwrites them, and beyond the record
// they are the zeros the image keeps past its length.
template <unsigned N> inline void put(std::uint8_t *p, std::uint64_t v)
{
    static_assert(N >= 1 && N < 8);
    k01_be_store_value(p, v << (64 - 8 * N), 8);
}

// A 1-byte field from a sign bit and a magnitude in the control byte `c`:
// sign set with magnitude 0 takes the next stream byte, else the reference
// moves by the magnitude.
template <unsigned SignBit, unsigned MagShift, unsigned MagMask>
inline std::uint8_t stepCode(std::uint8_t ref, unsigned c, Cursor &r)
{
    const unsigned sign = (c >> SignBit) & 1;
    const unsigned j = (c >> MagShift) & MagMask;
    // Chosen without a branch: the three codes of an entry vary with the data.
    const bool escape = sign && j == 0;
    const std::uint8_t next = r.peek();
    r.at += escape;
    return escape ? next : std::uint8_t(ref + ((j ^ (0u - sign)) + sign));
}

// A difference-coded field of N bytes (applyDelta) against the number `ref`;
// the code must fit the field (k == Full or k <= N).
template <unsigned N, unsigned Full> inline std::uint64_t delta(unsigned k, std::uint64_t ref, Cursor &r)
{
    const k01_delta_value d = k01_delta_apply(N, k, Full, ref, r.next8());
    r.at += d.used;
    return d.value;
}
template <unsigned N, unsigned Full> constexpr bool fits(unsigned k) { return k == Full || k <= N; }

// Realigns the family's satellites to an explicit satellite list: place k
// takes the satellite of the first place where both the last record and the
// prediction held list[k], or starts empty.
void alignStates17(k01_packed_state &s, k01_family17_t &f, const std::uint8_t *list, unsigned count)
{
    const unsigned used = f.used;
    k01_image17_t &L = last_of(f);
    std::memcpy(s.old_last17, L.sat, sizeof L.sat[0] * used);
    std::memcpy(s.old_pred17, f.pred.sat, sizeof L.sat[0] * used);
    for (unsigned k = 0; k < count; ++k) {
        k01_sat17_t &last = L.sat[k], &pred = f.pred.sat[k];
        last = pred = k01_sat17_t{};
        last.sat = pred.sat = list[k];
        // Places from `used` on are empty in both: a match there is an empty
        // place, which the place already is.
        for (unsigned j = 0; j < used; ++j) {
            if (s.old_last17[j].sat == list[k] && s.old_pred17[j].sat == list[k]) {
                last = s.old_last17[j];
                pred = s.old_pred17[j];
                break;
            }
        }
    }
    for (unsigned k = count; k < used; ++k)
        L.sat[k].sat = f.pred.sat[k].sat = 0;
    if (count > used)
        f.used = std::uint8_t(count);
}

// (s >> 2) + 3 x (d >> 2) over N bytes, both shifts filling from the sign: a
// rate or acceleration that takes three quarters of each new step.
template <unsigned N> std::uint64_t smooth(std::uint64_t s, std::uint64_t d)
{
    return std::uint64_t(k01_be_signed(s, N) >> 2) + 3 * std::uint64_t(k01_be_signed(d, N) >> 2);
}

// The phase of the type-68 family: a second-order prediction whose
// acceleration is smoothed by a quarter of each new change. `accel` and
// `prev` of the new satellite take the new acceleration and the previous
// phase; the prediction is returned.
inline std::uint64_t predictPhase(std::uint64_t now, std::uint64_t before, std::uint64_t old_accel,
                                  std::uint64_t old_prev, std::uint64_t &accel, std::uint64_t &prev)
{
    const std::uint64_t change = now - before;
    // The change in the step: new - 2 old + the phase before the old one.
    const std::uint64_t a = smooth<6>(old_accel, change - before + old_prev);
    accel = a;
    prev = before;
    return now + change + a;
}

// The prediction of one satellite's next values, kept aside until the
// record is verified.
struct Predicted {
    std::uint64_t phase, phase2;
    std::uint32_t value, doppler;
    std::uint16_t value2;
};

// A refused difference record: what it wrote from byte 10 up to `from`
// stays; its header (written last) and the bytes from `from` up to its
// output's `length` are cleared.
[[gnu::cold, gnu::noinline]] std::uint8_t refuse(k01_record_image *out, unsigned from, unsigned length,
                                                 std::uint8_t status)
{
    std::memset(out->bytes, 0, 10);
    if (length > from)
        std::memset(out->bytes + from, 0, length - from);
    k01_packed_settle(out, length);
    return status;
}

// Difference records 66/74 (`is66`) and 68/76, in one pass: each satellite
// is decoded into the spare image, its plain entry written straight into the
// output record and its prediction for the next record computed aside. The
// prediction moves on and the images swap only once the whole record has
// been rebuilt and verified, so a broken record leaves the family as it was
// (apart from an explicit list's realignment). One routine for both
// families, the form a flag: the two differ in a few fields only, and as two
// copies they took twice the room in the instruction cache, which the record
// types of a packed file share as they take turns.
std::uint8_t decodeDelta(k01_packed_state &s, k01_family17_t &f, const k01_record_image *in, k01_record_image *out,
                         bool checksum, const bool is66)
{
    const std::uint8_t *I = in->bytes;
    const unsigned L = in->length;
    if (L < 6 || I[0] != kLead)
        return kBadLead;
    if (is66 && checksum && I[L - 1] != kEnd)
        return kBadEnd;
    k01_image17_t &R = spare_of(f);
    PaddedCopy copy;
    const std::uint8_t *const src = readable(in, copy);
    Cursor c{src + 3};

    const std::uint8_t H = c.u8();
    const std::uint32_t time = std::uint32_t(delta<4, 3>((H >> 5) & 3, f.pred.time, c));
    const std::uint32_t value = std::uint32_t(delta<3, 3>((H >> 3) & 3, f.pred.value, c));
    const unsigned mode = H & 3;

    std::uint8_t list[K01_REC17_MAX_SATS];
    unsigned count = 0;
    if (H & 0x80) {
        k01_byte_reader r{I, L, std::size_t(c.at - src)};
        count = r.u8();
        if (count > K01_REC17_MAX_SATS)
            return kBadCount;
        r.take(list, count);
        alignStates17(s, f, list, count);
        // A list that runs past the record leaves no satellite to read.
        c.at = src + (r.pos <= L ? r.pos : L + 1);
    } else {
        const k01_image17_t &Last = last_of(f);
        for (unsigned k = 0; k < f.used; ++k) {
            const k01_sat17_t &old = Last.sat[k];
            if (old.sat != 0 && old.entry[2] != 0)
                list[count++] = old.sat;
        }
    }
    const k01_image17_t &Last = last_of(f);

    // Every satellite of this record is written whole below; the ones after
    // it must be empty once the image becomes the last record.
    if (f.spare_used > count)
        std::memset(&R.sat[count], 0, sizeof R.sat[0] * (f.spare_used - count));
    f.spare_used = std::uint8_t(count);

    // The longest record of 116 satellites fits the output image
    // (kMaxPacked). The output is written as the satellites are decoded; a
    // refused record leaves what it wrote within the output's length.
    std::uint8_t *O = out->bytes;
    unsigned p = 10;
    Predicted next[K01_REC17_MAX_SATS];
    const std::uint8_t *const end = src + L;
    for (unsigned k = 0; k < count; ++k) {
        if (c.at > end)
            return refuse(out, p, p, kBadEnd3);
        k01_sat17_t &n = R.sat[k];
        const k01_sat17_t &last = Last.sat[k], &pred = f.pred.sat[k];
        Predicted &x = next[k];
        std::uint8_t *e = O + p;
        n.sat = e[0] = list[k];
        const std::uint8_t D = c.u8();
        n.entry[0] = e[E_BYTES] = stepCode<7, 6, 1>(last.entry[0], D, c);
        n.entry[1] = e[E_BYTES + 1] = stepCode<5, 4, 1>(last.entry[1], D, c);
        n.entry[2] = e[E_BYTES + 2] = stepCode<3, 0, 7>(last.entry[2], D, c);
        const std::uint8_t E = c.u8();
        std::uint8_t flagsA = (E & 0x80) ? 0x02 : 0;
        if (is66) {
            // Every code of the type-66 form fits its field.
            n.value = std::uint32_t(delta<4, 0>((E >> 5) & 3, pred.value, c));
            n.phase = delta<6, 7>((E >> 2) & 7, pred.phase, c);
            n.doppler = std::uint32_t(delta<3, 3>(E & 3, pred.doppler, c));
        } else {
            const unsigned kv = (E >> 4) & 7, kp = E & 0x0F;
            if (!fits<4, 4>(kv) || !fits<6, 7>(kp)) {
                // What the entry begun holds: its number and bytes 3 to 5,
                // and its value when that code fitted.
                std::memset(e + E_FLAGS_A, 0, 2);
                std::memset(e + E_VALUE, 0, kEntry - E_VALUE);
                if (fits<4, 4>(kv))
                    put<4>(e + E_VALUE, delta<4, 4>(kv, pred.value, c));
                return refuse(out, p + kEntry, p + kEntry, kBadCode);
            }
            n.value = std::uint32_t(delta<4, 4>(kv, pred.value, c));
            n.phase = delta<6, 7>(kp, pred.phase, c);
            n.doppler = 0;
        }
        put<4>(e + E_VALUE, n.value);
        put<6>(e + E_PHASE, n.phase);
        put<3>(e + E_DOPPLER, n.doppler); // and the spare byte, 0
        flagsA |= 0xD0;
        std::uint8_t flagsB = 0;
        switch (mode) {
        case 0:
            flagsA = c.u8();
            flagsB = c.u8();
            break;
        case 1:
            flagsA = last.flagsA;
            flagsB = last.flagsB;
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
        n.flagsA = e[E_FLAGS_A] = flagsA;
        n.flagsB = e[E_FLAGS_B] = flagsB;
        p += kEntry;
        const bool second = flagsA & kFlagsASecond;
        if (second) {
            // The second frequency follows, from its byte on.
            std::uint8_t *s2 = O + p;
            const std::uint8_t G = c.u8();
            n.second = s2[0] = stepCode<7, 4, 7>(last.second, G, c);
            n.phase2 = delta<6, 7>((G >> 1) & 7, pred.phase2, c);
            n.value2 = std::uint16_t(delta<2, 0>(G & 1, pred.value2, c));
            put<6>(s2 + X_PHASE, n.phase2);
            put<2>(s2 + X_VALUE, n.value2);
            p += kSecond;
            x.value2 = std::uint16_t(2 * n.value2 - last.value2);
        } else {
            n.second = 0;
            n.phase2 = 0;
            n.value2 = 0;
            x.phase2 = pred.phase2;
            x.value2 = pred.value2;
        }
        if (is66) {
            x.value = 2 * n.value - last.value;
            x.phase = 2 * n.phase - last.phase;
            x.doppler = 2 * n.doppler - last.doppler;
            if (second)
                x.phase2 = 2 * n.phase2 - last.phase2;
            n.rate = 0;
            n.accel = n.prev = n.accel2 = n.prev2 = 0;
        } else {
            n.rate = std::uint32_t(smooth<4>(last.rate, n.value - last.value));
            x.value = n.value + n.rate;
            x.phase = predictPhase(n.phase, last.phase, last.accel, last.prev, n.accel, n.prev);
            x.doppler = pred.doppler;
            if (second) {
                x.phase2 = predictPhase(n.phase2, last.phase2, last.accel2, last.prev2, n.accel2, n.prev2);
            } else {
                n.accel2 = n.prev2 = 0;
            }
        }
    }
    const unsigned M = p + 3;
    const std::size_t pos = std::size_t(c.at - src);

    // The satellite data end where the carried checksum starts (66: before
    // checksum and end byte; 68: before the checksum alone).
    if (pos != L - (is66 ? 3 : 2))
        return refuse(out, p, M, kBadEnd3);
    const std::uint8_t endByte = is66 ? src[pos + 2] : kEnd;
    if (is66 && checksum && endByte != kEnd)
        return refuse(out, p, M, kBadEnd);
    if (M > kMaxLength)
        return refuse(out, p, M, kCapacity);
    O[0] = kLead;
    set_length(O, M);
    k01_be_store_value(O + 3, time, 4);
    k01_be_store_value(O + 7, value, 3);
    O[p] = src[pos];
    O[p + 1] = src[pos + 1];
    O[p + 2] = endByte;
    k01_packed_settle(out, M);
    const std::uint16_t sum = k01_packed_sum(O, M - 3);
    if (!checksum) {
        O[M - 3] = std::uint8_t(sum >> 8);
        O[M - 2] = std::uint8_t(sum);
        O[M - 1] = kEnd;
    } else if ((O[M - 3] << 8 | O[M - 2]) != sum) {
        return kBadChecksum;
    }

    // The record is whole: the prediction moves on and the images swap.
    k01_image17_t &P = f.pred;
    P.time = 2 * time - Last.time;
    P.value = 2 * value - Last.value;
    R.time = time;
    R.value = value;
    for (unsigned k = 0; k < count; ++k) {
        k01_sat17_t &q = P.sat[k];
        const Predicted &x = next[k];
        q.value = x.value;
        q.phase = x.phase;
        q.doppler = x.doppler;
        q.phase2 = x.phase2;
        q.value2 = x.value2;
    }
    // The rebuilt record, in the spare image with its satellites from
    // `count` on empty, becomes the last one; the last one becomes the
    // spare, with its satellites non-zero up to the family's `used` at most.
    f.spare_used = f.used;
    f.last ^= 1;
    if (count > f.used)
        f.used = std::uint8_t(count);
    return kOk;
}

} // namespace

void k01_family17_init(k01_family17_t *family)
{
    for (k01_image17_t *r : {&family->image[family->last], &family->pred}) {
        std::memset(r->sat, 0, sizeof r->sat[0] * family->used);
        r->time = r->value = 0;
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
