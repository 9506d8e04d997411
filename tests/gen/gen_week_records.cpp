// Synthetic records of the week-carrying types 5, 26, 12, 19, 21, 25 and 40.
//
// Each record gets random body bytes of its layout's length (so doubles are
// arbitrary bit patterns, NaNs included), the week at its record offset, and
// the structural bytes (counts, tags, flags) set consistently with the length.
// Subtypes without a week get the week at the same offset as the subtype that
// carries it, so that a repair which ignores the subtype shows up.
#include <algorithm>
#include <array>

#include "k01/k01_records.h"
#include "tests/gen/dat_gen.h"
#include "reader/rec_layouts.h"

namespace datgen {

namespace {

constexpr RecordKind kWeekKinds[] = {
    {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8},
    {26, 0}, {26, 1}, {26, 2}, {26, 3}, {26, 4}, {26, 5}, {26, 6}, {26, 7}, {26, 8},
    {26, 9}, {26, 10}, {26, 11}, {26, 12}, {26, 13}, {26, 14}, {26, 20},
    {12, 0},
    {19, 0}, {19, 1}, {19, 2}, {19, 3}, {19, 4}, {19, 5}, {19, 6}, {19, 7}, {19, 8}, {19, 9},
    {21, 0},
    {25, 0}, {25, 1}, {25, 2},
    {40, 0},
};

// Record offset of the week field by type.
std::size_t week_offset(std::uint8_t type)
{
    switch (type) {
    case 5: return 20;
    case 12: return 18;
    case 19: return 4;
    case 21: return 6;
    case 40: return 4;
    default: return 8; // 25, 26
    }
}

// Record length of a kind; `rng` picks the counts and optional parts, whose
// bytes are then written into `rec` by finish().
std::size_t pick_length(RecordKind k, Rng &rng, std::uint32_t &count)
{
    switch (k.type) {
    case 5:
        if (k.subtype == 7) {
            count = rng.below(K01_REC5_MAX_PAIRS + 1);
            return 10 + 2 * count;
        }
        return k.subtype < 7 ? k01_rec5_length[k.subtype] : 12 + rng.below(40);
    case 26:
        if (k.subtype < std::size(k01_rec26_block) && k01_rec26_block[k.subtype].size) {
            count = rng.below(2); // 1: the tag has bit 7 and one more byte follows
            return 13 + k01_rec26_block[k.subtype].size + count;
        }
        switch (k.subtype) {
        case 0: return 49;
        case 1: return 23;
        case 7: return 25;
        case 12: return 139;
        case 6: case 8: case 9: case 10: case 11: case 13: return 51;
        default: return 10 + rng.below(60);
        }
    case 12:
        count = rng.below(8) == 0 ? rng.below(50) : rng.below(6);
        return k01_rec12_length(count);
    case 19:
        if (k.subtype == 3 || k.subtype == 8)
            return k01_rec19_run_offset[k.subtype] + rng.below(50);
        return k.subtype < 9 ? k01_rec19_length[k.subtype] : 6 + rng.below(30);
    case 21: return K01_REC21_LENGTH;
    case 25:
        if (k.subtype == 0) return 39;
        if (k.subtype == 2) { count = rng.below(2); return count ? 44 : 40; }
        return 10 + rng.below(40);
    case 40:
        count = rng.below(K01_REC40_MAX_ENTRIES + 1);
        return 11 + K01_REC40_ENTRY_SIZE * count;
    }
    return 4;
}

void finish(Bytes &rec, RecordKind k, std::uint32_t count)
{
    auto set = [&](std::size_t pos, std::uint64_t v, unsigned w) {
        if (pos + w <= rec.size())
            k01_put_uint(rec.data() + pos, v, w, k01_order::little);
    };
    switch (k.type) {
    case 5:
        if (k.subtype == 7)
            set(8, count, 2);
        break;
    case 26:
        if (k.subtype < std::size(k01_rec26_block) && k01_rec26_block[k.subtype].size)
            rec[K01_REC26_TAG_OFFSET] = std::uint8_t((rec[K01_REC26_TAG_OFFSET] & 0x7F) | (count ? 0x80 : 0));
        break;
    case 12:
        rec[4] = std::uint8_t(count);
        break;
    case 25:
        if (k.subtype == 2)
            rec[11] = std::uint8_t((rec[11] & ~K01_REC25_HAS_PARITY) | (count ? K01_REC25_HAS_PARITY : 0));
        break;
    case 40:
        rec[10] = std::uint8_t(count);
        break;
    }
}

} // namespace

std::span<const RecordKind> week_kinds()
{
    return kWeekKinds;
}

void append_week_record(Bytes &out, RecordKind kind, std::uint16_t week, Rng &rng)
{
    std::uint32_t count = 0;
    const std::size_t length = pick_length(kind, rng, count);
    Bytes body;
    Writer w{body};
    w.random_bytes(rng, length - 4);
    const std::size_t start = out.size();
    append_record(out, kind.type, kind.subtype, body);
    Bytes rec(out.begin() + std::ptrdiff_t(start), out.end());
    finish(rec, kind, count);
    const std::size_t at = week_offset(kind.type);
    if (at + 2 <= rec.size())
        k01_put_uint(rec.data() + at, week, 2, k01_order::little);
    std::copy(rec.begin(), rec.end(), out.begin() + std::ptrdiff_t(start));
}

} // namespace datgen
