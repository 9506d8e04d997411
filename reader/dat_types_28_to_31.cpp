// DAT record types 28 (orbit parameters by selector), 29 (the position
// record of length-prefixed blocks), 30 (small length-limited blocks by
// subtype) and 31 (a short list).
#include <algorithm>
#include <bit>
#include <cstring>

#include "reader/dat_decoders.h"
#include "k01/rec_types.h"
#include "reader/rec_layouts.h"

namespace {
constexpr k01_order kLE = k01_order::little;
} // namespace

// Selector 1, 2, 3, 4 or 8: a table. Selectors 5, 6, 7, 9, 11 and 13: the
// type-21 body one byte further on, without its tail. Any other: nothing
// behind the selector.
int k01_dat_rec28(k01_reader *reader, k01_bytes rec)
{
    std::uint8_t *d = reader->rec.rec28;
    const unsigned selector = k01_le<std::uint8_t>(rec, 4);
    d[0] = std::uint8_t(selector);
    if (!k01_copy_selected<k01_layouts_rec28>(d, sizeof reader->rec.rec28, rec, selector, kLE) &&
        k01_rec28_has_rec21_body(selector)) {
        // Record bytes 5 to 180 hold what bytes 4 to 179 of a type-21 record
        // hold; structure offset k + 1 takes what rec21_t keeps at k.
        std::uint8_t *body = d + K01_REC28_REC21_AT;
        k01_copy_table<k01_layout_rec28_rec21>(body, sizeof reader->rec.rec28 - K01_REC28_REC21_AT, rec, kLE, 1);
        std::memset(d + K01_REC28_REC21_TAIL, 0, K01_REC28_REC21_TAIL_LEN);
    }
    return 0;
}

int k01_dat_rec29(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec29_t>(reader->rec.rec29);
    std::uint8_t *d = reader->rec.rec29;
    const std::size_t size = sizeof reader->rec.rec29;
    k01_copy_table<k01_layout_rec29_header>(d, size, rec, kLE);
    k01_copy_table<k01_layout_rec29_position>(d, size, rec, kLE);
    std::size_t pos = K01_REC29_BLOCKS_AT;
    if (k01_rec29_has_corr(r->fixType)) {
        pos = k01_copy_at<k01_layout_rec29_corr>(d, size, rec, pos, kLE);
        const std::uint8_t flags = r->corrFlags;
        if (flags & 0x01)
            pos = k01_copy_at<k01_layout_rec29_corr_opt1>(d, size, rec, pos, kLE);
        if (flags & 0x02)
            pos = k01_copy_at<k01_layout_rec29_corr_opt2>(d, size, rec, pos, kLE);
        if (flags & 0x04)
            pos = k01_copy_at<k01_layout_rec29_corr_opt4>(d, size, rec, pos, kLE);
    }
    if (r->blockFlags & K01_REC29_FLAG_EXTRA)
        pos = k01_copy_at<k01_layout_rec29_extra>(d, size, rec, pos, kLE);
    if (r->blockFlags & K01_REC29_FLAG_CLOCK)
        pos = k01_read_clock_block(d + K01_REC29_CLOCK_AT, rec, pos, kLE);
    // The satellite list: at most 116 entries, and only those that start
    // inside the record; the entry count at structure 8 becomes the number read.
    k01_copy_one(d, size, rec, pos, K01_REC29_SVLIST_AT, k01_kind::u8, kLE);
    r->numSvEntries = std::uint8_t(k01_copy_entries<k01_layout_rec29_sv_entry>(
        r->sv, sizeof r->sv, sizeof(rec29_sv_t), rec, pos + 1, sizeof(rec29_sv_t), r->numSvEntries, K01_REC29_MAX_SVS,
        kLE));
    return 0;
}

std::size_t k01_read_rec30_blocks(std::uint8_t *dst, k01_bytes rec, std::size_t pos, unsigned count,
                                  std::span<const k01_rec30_block> blocks, k01_order order)
{
    const std::size_t size = k01_record_capacity(30);
    const bool as_stored = order == k01_order::little && std::endian::native == std::endian::little;
    unsigned read = 0;
    for (; read < count && read < blocks.size() && pos < rec.size(); ++read) {
        const k01_rec30_block &b = blocks[read];
        const unsigned length = rec[pos++];
        dst[b.slot] = std::uint8_t(length);
        std::size_t out = b.slot + 1u;
        if (b.copy_cap) {
            k01_load_bytes(dst + out, rec, pos, std::min<std::size_t>(length, b.copy_cap));
            pos += length;
            continue;
        }
        // A field is read only while the length leaves room for it; the
        // block's bytes beyond its fields are not passed over.
        if (as_stored) {
            // The fields are stored as they stand and follow each other in
            // the record and the structure: those read are one run of bytes
            // (past the record's end, zeros, as the field copy gives).
            unsigned bytes = 0;
            for (unsigned f = 0; f < b.nfields && bytes < length; ++f)
                bytes += k01_kind_width(b.field[f]);
            k01_load_bytes(dst + out, rec, pos, bytes);
            pos += bytes;
            continue;
        }
        unsigned used = 0;
        for (unsigned f = 0; f < b.nfields && used < length; ++f) {
            const unsigned w = k01_kind_width(b.field[f]);
            k01_copy_one(dst, size, rec, pos, out, b.field[f], order);
            pos += w;
            out += w;
            used += w;
        }
    }
    dst[0] = std::uint8_t(read);
    return pos;
}

int k01_dat_rec30(k01_reader *reader, k01_bytes rec)
{
    std::uint8_t *d = reader->rec.rec30;
    const unsigned subtype = rec[2];
    if (subtype == 0) {
        k01_copy_table<k01_layout_rec30_0>(d, sizeof reader->rec.rec30, rec, kLE);
        return 0;
    }
    const std::span<const k01_rec30_block> blocks = k01_rec30_blocks(subtype);
    if (blocks.empty())
        return -1;
    k01_read_rec30_blocks(d, rec, 5, k01_le<std::uint8_t>(rec, 4), blocks, kLE);
    return 0;
}

// n bytes from offset 8 (n is a byte, so the list always fits); only the
// bytes inside the record are counted.
int k01_dat_rec31(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec31_t>(reader->rec.rec31);
    k01_copy_table<k01_layout_rec31>(r, sizeof *r, rec, kLE);
    const std::size_t at = K01_REC31_LIST_AT;
    const std::size_t present = rec.size() > at ? rec.size() - at : 0;
    r->n = std::uint8_t(std::min<std::size_t>(r->n, present));
    k01_load_bytes(r->list, rec, at, r->n);
    return 0;
}
