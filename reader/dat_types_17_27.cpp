// DAT record types 17 and 27: per-satellite observation lists whose entries
// and blocks change length with their flags, and the clock-systems block
// that type 27 shares with type 29.
#include <algorithm>

#include "reader/dat_decoders.h"
#include "reader/rec_types.h"

namespace {
constexpr k01_order kLE = k01_order::little;

inline constexpr k01_field kClockHead[] = {k01_fx(0, 0, k01_kind::u8, 3)};
constexpr std::size_t kClockSize = 3 + 9 * K01_MAX_CLOCK_ITEMS;
} // namespace

std::size_t k01_read_clock_block(std::uint8_t *dst, k01_bytes rec, std::size_t pos, k01_order order)
{
    k01_copy_at(dst, kClockSize, rec, pos, kClockHead, order);
    const unsigned count = dst[2];
    // Item k: its type at 3 + k, its value at 11 + 8k; a type is one byte
    // and a value eight, hence the two strides.
    unsigned kept = 0;
    for (; kept < count && kept < K01_MAX_CLOCK_ITEMS; ++kept) {
        const std::size_t at = pos + 3 + 9 * std::size_t(kept);
        if (at >= rec.size())
            break;
        const k01_field item[] = {k01_fx(0, std::uint16_t(3 + kept), k01_kind::u8),
                                  k01_fx(1, std::uint16_t(11 + 8 * kept), k01_kind::f64)};
        k01_copy_fields(dst, kClockSize, rec, item, 2, order, int(at));
    }
    dst[2] = std::uint8_t(kept);
    return pos + 3 + 9 * std::size_t(count);
}

// Entries of 48, 72 or 80 record bytes by their flags, at a stride of 80 in
// the structure. At most 24 entries, and only entries that start inside the
// record; n becomes the number read.
int k01_dat_rec17(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec17_t>(reader->rec.rec17);
    k01_copy_layout(r, sizeof *r, rec, k01_layout_rec17, kLE);
    std::size_t pos = K01_REC17_ENTRIES_AT;
    unsigned i = 0;
    for (; i < r->n && i < K01_REC17_MAX_ENTRIES && pos < rec.size(); ++i) {
        rec17_entry_t *e = &r->entry[i];
        pos = k01_copy_at(e, sizeof *e, rec, pos, k01_layout_rec17_entry, kLE);
        if (e->flagsA & K01_REC17_FLAGSA_EXTRA) {
            pos = k01_copy_at(e, sizeof *e, rec, pos, k01_layout_rec17_entry_extra, kLE);
            if (e->flagsB & K01_REC17_FLAGSB_LAST)
                pos = k01_copy_at(e, sizeof *e, rec, pos, k01_layout_rec17_entry_last, kLE);
            else
                e->last = 0.0;
        }
    }
    r->n = std::uint8_t(i);
    return 0;
}

int k01_dat_rec27(k01_reader *, k01_bytes) { return 0; }
