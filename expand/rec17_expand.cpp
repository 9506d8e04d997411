// The plain K0x type-17 record: an older per-satellite observation list.
//
// Record: lead byte, length low byte, type (17, or 117 for a record rebuilt
// from a packed form that is longer than 255 bytes: its length is then the
// length byte + 256), the time as u32 ms at 3, a signed 3-byte value at 7,
// then entries of 20 bytes, 29 with the second-frequency part, up to the
// checksum. The entries become rec17_t entries at their fixed stride, and the
// Doppler values are derived from the carrier phases of the previous epoch.
#include <cmath>
#include <cstring>

#include "expand/field_readers.h"
#include "expand/k0x_decoders.h"
#include "k01/rec_types.h"
#include "reader/rec_layouts.h"

namespace {

// What the expansion keeps from record to record, laid over the reader's
// type-17 work area: the previous epoch and a store of the same shape of
// which only each entry's Doppler value (value[3]) is used.
#pragma pack(push, 1)
struct rec17_work_t {
    rec17_t prev;
    rec17_t dopplerStore;
};
#pragma pack(pop)
static_assert(sizeof(rec17_work_t) == sizeof(k01_expand_state::work17));

constexpr std::uint8_t kFlagsASecondFrequency = 0x01;
constexpr std::uint8_t kFlagsASlip = 0x02;
constexpr std::uint8_t kFlagsAPhaseValid = 0x10;
constexpr std::uint8_t kFlagsBNotDerived = 0x80;

// A scaled integer of an entry: record offset q + `at`, `width` bytes, times
// 2^exponent, into the entry's double at `dst`.
struct ScaledField {
    std::uint8_t at, width;
    std::int8_t exponent;
    bool is_signed;
    std::uint8_t dst;
};
constexpr ScaledField kEntryFields[] = {
    {5, 1, -2, false, 8},   // value[0]
    {6, 4, -7, false, 16},  // value[1]
    {10, 6, -15, true, 24}, // value[2], the phase
    {16, 3, -6, true, 32},  // value[3], the Doppler value
};
constexpr ScaledField kSecondFrequencyFields[] = {
    {20, 1, -2, false, 48}, // extra[0]
    {21, 6, -15, true, 56}, // extra[1], the second-frequency phase
    {27, 2, -8, true, 64},  // extra[2]
};
constexpr unsigned kEntrySize = 20, kSecondFrequencySize = 9;

template <std::size_t N>
void readScaled(rec17_entry_t &e, k01_bytes rec, std::size_t q, const ScaledField (&fields)[N])
{
    for (const ScaledField &f : fields)
        k01_store(&e, f.dst, k01_get_scaled(rec, std::uint16_t(q + f.at), f.width, f.exponent, f.is_signed));
}

// Index of the previous epoch's entry for satellite `sat`: entry i when it
// is that satellite, else the first that is; -1 when none.
int findPrevious(const rec17_t &prev, unsigned i, std::uint8_t sat)
{
    const unsigned n = prev.n < K01_REC17_MAX_ENTRIES ? prev.n : K01_REC17_MAX_ENTRIES;
    if (i < n && prev.entry[i].svId == sat)
        return int(i);
    for (unsigned m = 0; m < n; ++m)
        if (prev.entry[m].svId == sat)
            return int(m);
    return -1;
}

// Doppler values from the phase change since the previous epoch, for the
// satellites whose phase is valid in both. A slip takes the value the store
// extrapolated from the last two epochs. The store is updated in place, so an
// entry may read a place that an earlier entry of this epoch already wrote.
void deriveDoppler(rec17_t &cur, rec17_work_t &work)
{
    const double dt = cur.timeMs - work.prev.timeMs;
    if (dt == 0.0)
        return; // two records of the same time: nothing to derive from
    for (unsigned i = 0; i < cur.n; ++i) {
        rec17_entry_t &e = cur.entry[i];
        const int m = findPrevious(work.prev, i, e.svId);
        if (m >= 0 && (e.flagsA & kFlagsAPhaseValid) && (work.prev.entry[m].flagsA & kFlagsAPhaseValid)) {
            const rec17_entry_t &p = work.prev.entry[m];
            if (e.flagsA & kFlagsASlip) {
                e.value[3] = work.dopplerStore.entry[m].value[3];
                e.flagsB |= kFlagsBNotDerived;
            } else {
                e.value[3] = (e.value[2] - p.value[2]) / (dt / 1000.0);
            }
            work.dopplerStore.entry[i].value[3] = 2.0 * e.value[3] - p.value[3];
        } else {
            work.dopplerStore.entry[i].value[3] = 0.0;
            e.flagsB |= kFlagsBNotDerived;
        }
    }
}

} // namespace

std::uint16_t k01_k0x_rec17(k01_reader *reader, k01_bytes rec, std::uint16_t)
{
    rec17_t &r = *k01_rec<rec17_t>(reader->rec.rec17);
    rec17_work_t &work = *reinterpret_cast<rec17_work_t *>(reader->expand.work17);

    std::memset(&r, 0, sizeof r);
    r.timeMs = double(k01_get_uint(rec, 3, 4));
    r.value = k01_get_scaled(rec, 7, 3, -19, true);

    const std::size_t length = k01_get_u8(rec, 1) + (k01_get_u8(rec, 2) == 117 ? 256u : 0u);
    std::uint16_t dat_length = 21;
    std::size_t q = 10;
    unsigned n = 0;
    // rec17_t holds 24 entries; a record with more delivers the first 24.
    for (; q + 3 < length && n < K01_REC17_MAX_ENTRIES; ++n) {
        rec17_entry_t &e = r.entry[n];
        e.svId = k01_get_u8(rec, std::uint16_t(q));
        e.flagsA = k01_get_u8(rec, std::uint16_t(q + 1));
        e.flagsB = k01_get_u8(rec, std::uint16_t(q + 2)) & 0x0F;
        e.misc = 3;
        e.word[0] = k01_get_u8(rec, std::uint16_t(q + 3));
        e.word[1] = std::uint16_t(2 * k01_get_u8(rec, std::uint16_t(q + 4)));
        readScaled(e, rec, q, kEntryFields);
        if (e.svId >= 120 && e.svId <= 158)
            e.value[1] *= 2.0; // SBAS numbers: stored at half the scale
        dat_length = std::uint16_t(dat_length + 48);
        if (e.flagsA & kFlagsASecondFrequency) {
            readScaled(e, rec, q, kSecondFrequencyFields);
            dat_length = std::uint16_t(dat_length + 24);
            q += kSecondFrequencySize;
        }
        q += kEntrySize;
    }
    r.n = std::uint8_t(n);

    reader->header[0] = 0x74;
    reader->header[1] = std::uint8_t(dat_length & 0xFF);
    reader->header[2] = std::uint8_t(dat_length >> 8);
    reader->header[3] = 17;

    deriveDoppler(r, work);
    std::memcpy(&work.prev, &r, sizeof r);
    return dat_length;
}
