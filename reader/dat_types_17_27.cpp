// DAT record types 17 and 27: per-satellite observation lists whose entries
// and blocks change length with their flags, and the clock-systems block
// that type 27 shares with type 29.
#include <algorithm>
#include <cstring>

#include "reader/dat_decoders.h"
#include "k01/rec_types.h"
#include "reader/rec_layouts.h"

namespace {
constexpr k01_order kLE = k01_order::little;

constexpr std::size_t kClockSize = 3 + 9 * K01_MEAS_MAX_CLOCK_ITEMS;
static_assert(K01_CLOCK_VALUES_AT == K01_CLOCK_TYPES_AT + K01_MEAS_MAX_CLOCK_ITEMS &&
              K01_CLOCK_VALUES_AT + 8 * K01_MEAS_MAX_CLOCK_ITEMS == kClockSize);
} // namespace

std::size_t k01_read_clock_block(std::uint8_t *dst, k01_bytes rec, std::size_t pos, k01_order order)
{
    k01_copy_at<k01_layout_clock_head>(dst, kClockSize, rec, pos, order);
    const unsigned count = dst[2];
    // Both lists stop at the same item: the first that starts past the record.
    const std::size_t items = pos + K01_CLOCK_ITEMS_AT;
    const unsigned kept = k01_copy_entries<k01_layout_clock_type>(dst + K01_CLOCK_TYPES_AT, kClockSize - K01_CLOCK_TYPES_AT, 1,
                                                                  rec, items, K01_CLOCK_ITEM_BYTES, count,
                                                                  K01_MEAS_MAX_CLOCK_ITEMS, order);
    k01_copy_entries<k01_layout_clock_value>(dst + K01_CLOCK_VALUES_AT, kClockSize - K01_CLOCK_VALUES_AT, 8, rec, items,
                                             K01_CLOCK_ITEM_BYTES, count, K01_MEAS_MAX_CLOCK_ITEMS, order);
    dst[2] = std::uint8_t(kept);
    return items + std::size_t(K01_CLOCK_ITEM_BYTES) * count;
}

// Entries of 48, 72 or 80 record bytes by their flags, at a stride of 80 in
// the structure. At most 24 entries, and only entries that start inside the
// record; n becomes the number read.
int k01_dat_rec17(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec17_t>(reader->rec.rec17);
    k01_copy_table<k01_layout_rec17>(r, sizeof *r, rec, kLE);
    std::size_t pos = K01_REC17_ENTRIES_AT;
    unsigned i = 0;
    for (; i < r->n && i < K01_REC17_MAX_ENTRIES && pos < rec.size(); ++i) {
        rec17_entry_t *e = &r->entry[i];
        pos = k01_copy_at<k01_layout_rec17_entry>(e, sizeof *e, rec, pos, kLE);
        if (e->flagsA & K01_REC17_FLAGSA_EXTRA) {
            pos = k01_copy_at<k01_layout_rec17_entry_extra>(e, sizeof *e, rec, pos, kLE);
            if (e->flagsB & K01_REC17_FLAGSB_LAST)
                pos = k01_copy_at<k01_layout_rec17_entry_last>(e, sizeof *e, rec, pos, kLE);
            else
                e->last = 0.0;
        }
    }
    r->n = std::uint8_t(i);
    return 0;
}

namespace {

// One signal block: its fixed 27 bytes, then measFlags2 when bit 7 of
// measFlags is set and measFlags3 when bit 7 of measFlags2 is set. The
// block's own length byte is kept but not used to skip.
std::size_t read_signal(k01_meas_data_t *m, k01_bytes rec, std::size_t pos)
{
    pos = k01_copy_at<k01_layout_rec27_meas>(m, sizeof *m, rec, pos, kLE);
    if (m->measFlags & K01_MEAS_HAS_FLAGS2) {
        pos = k01_copy_at<k01_layout_rec27_flags2>(m, sizeof *m, rec, pos, kLE);
        if (m->measFlags2 & K01_MEAS_EXTENDED)
            pos = k01_copy_at<k01_layout_rec27_flags3>(m, sizeof *m, rec, pos, kLE);
    }
    return pos;
}

// One satellite block and its signal blocks. At most 6 signals are kept;
// further ones are read past (so the next satellite is found) and dropped,
// and signals that would start past the record are not counted.
std::size_t read_satellite(k01_meas_sv_t *sv, k01_bytes rec, std::size_t pos)
{
    const std::size_t start = pos;
    pos = k01_copy_at<k01_layout_rec27_sv>(sv, sizeof *sv, rec, pos, kLE);
    const std::uint8_t type_byte = k01_le<std::uint8_t>(rec, start + K01_REC27_SV_TYPE_BYTE);
    sv->rt_sattype = type_byte & 0x3F;
    sv->antennaNumber = type_byte >> 6;
    if (sv->svFlags & K01_SV_HAS_FLAGS2) {
        const std::size_t end = start + sv->svLen;
        std::uint8_t flags2 = k01_le<std::uint8_t>(rec, pos++);
        // Extension bytes follow while the byte last read has bit 7 set;
        // past the record every byte reads as 0, which ends the run.
        for (std::uint8_t last = flags2; (last & 0x80) && pos < rec.size();)
            last = k01_le<std::uint8_t>(rec, pos++);
        sv->svFlags2 = flags2 & 0x7F;
        sv->svLen = 11;
        if ((flags2 & K01_SV2_HAS_SLIP_COUNTS) && end >= pos + 3) {
            pos = k01_copy_at<k01_layout_rec27_slips>(sv, sizeof *sv, rec, pos, kLE);
            sv->svLen = 14;
        }
        if (end > pos)
            pos = end; // the rest of the block is passed over
    }
    const unsigned declared = sv->numMeas;
    unsigned read = 0;
    k01_meas_data_t dropped;
    for (; read < declared && pos < rec.size(); ++read)
        pos = read_signal(read < K01_MEAS_MAX_SIGNALS ? &sv->meas[read] : &dropped, rec, pos);
    sv->numMeas = std::uint8_t(std::min(read, K01_MEAS_MAX_SIGNALS));
    return pos;
}

} // namespace

// The measurement epoch: the structure is cleared, then the header, the
// optional clock terms announced by epochFlags, and numSvs satellites. At
// most 116 satellites are kept, and satellites that would start past the
// record are not counted; numSvs becomes the number read. Clearing the whole
// structure (22 KB) cost more than reading a typical epoch, so only the part
// before the satellites and the satellite entries an earlier epoch can have
// left are cleared: the entries from rec27_svs_used on are zeros already.
int k01_dat_rec27(k01_reader *reader, k01_bytes rec)
{
    auto *e = k01_rec<k01_meas_epoch_t>(reader->rec.rec27);
    const std::size_t used = std::min<std::size_t>(reader->rec27_svs_used, K01_MEAS_MAX_SVS);
    std::memset(e, 0, offsetof(k01_meas_epoch_t, sv) + used * sizeof(k01_meas_sv_t));
    std::size_t pos = k01_copy_at<k01_layout_rec27_header>(e, sizeof *e, rec, 4, kLE);
    if (e->epochFlags & K01_EPOCH_HAS_CLK_DRIFT)
        pos = k01_copy_at<k01_layout_rec27_drift>(e, sizeof *e, rec, pos, kLE);
    if (e->epochFlags & K01_EPOCH_HAS_RAIM_FAULT)
        pos = k01_copy_at<k01_layout_rec27_raim>(e, sizeof *e, rec, pos, kLE);
    if (e->epochFlags & K01_EPOCH_HAS_CLOCK_BLOCK)
        pos = k01_read_clock_block(reinterpret_cast<std::uint8_t *>(&e->clock), rec, pos, kLE);
    const unsigned declared = e->numSvs;
    unsigned read = 0;
    for (; read < declared && read < K01_MEAS_MAX_SVS && pos < rec.size(); ++read)
        pos = read_satellite(&e->sv[read], rec, pos);
    e->numSvs = std::uint8_t(read);
    reader->rec27_svs_used = std::uint8_t(read); // the entries written, each whole
    return 0;
}
