// DAT record types 32, 33 and 34, whose first body byte selects the layout.
#include <algorithm>

#include "reader/dat_decoders.h"
#include "k01/rec_types.h"
#include "reader/rec_layouts.h"

namespace {
constexpr k01_order kLE = k01_order::little;

// Record position `dat_pos` of the DAT layout in a record shifted by `shift`.
std::size_t at(std::size_t dat_pos, int shift)
{
    return std::size_t(long(dat_pos) + shift);
}

// Entries a count computed from the DAT length leaves room for: (length - 5)
// / size, none for a length below 5.
unsigned count_from_length(unsigned dat_length, unsigned size)
{
    return dat_length > 5 ? (dat_length - 5) / size : 0;
}
} // namespace

int k01_dat_rec32(k01_reader *reader, k01_bytes rec)
{
    std::uint8_t *d = reader->rec.rec32;
    const unsigned selector = k01_le<std::uint8_t>(rec, 4);
    d[0] = std::uint8_t(selector);
    k01_copy_selected<k01_layouts_rec32>(d, sizeof reader->rec.rec32, rec, selector, kLE);
    return 0;
}

int k01_rec33_fill(rec33_t *dst, k01_bytes rec, unsigned selector, unsigned dat_length, k01_order order,
                   int shift)
{
    auto *d = reinterpret_cast<std::uint8_t *>(dst);
    const std::size_t size = sizeof *dst;
    if (selector == 16 && k01_load<std::uint8_t>(rec, at(6, shift), order) > K01_REC33_SEL16_LIMIT)
        return -1;
    const std::size_t layout = k01_selected_index<k01_layouts_rec33>(selector);
    const bool has_layout = layout < std::size(k01_layouts_rec33) && !k01_layouts_rec33[layout].fields.empty();
    const bool counted_run = selector == 3 || (selector >= 5 && selector <= 12);
    if (!has_layout && !counted_run)
        return -1; // no layout: the structure keeps its content
    d[0] = std::uint8_t(selector);

    // Selector 3: triplets spread over three parallel lists.
    if (selector == 3) {
        const unsigned n = std::min(count_from_length(dat_length, 3), K01_REC33_MAX_TRIPLETS);
        d[1] = std::uint8_t(n);
        // The triplets wholly inside the record are read in place; the bytes
        // of the rest read as zero past the record's end.
        const long first = 5 + shift;
        const unsigned whole = first >= 0 && std::size_t(first) <= rec.size()
                                   ? unsigned(std::min<std::size_t>(n, (rec.size() - std::size_t(first)) / 3))
                                   : 0;
        const std::uint8_t *src = whole ? rec.data() + first : nullptr;
        for (unsigned i = 0; i < whole; ++i)
            for (unsigned b = 0; b < 3; ++b)
                d[K01_REC33_TRIPLET_LISTS[b] + i] = src[3 * i + b];
        for (unsigned i = whole; i < n; ++i)
            for (unsigned b = 0; b < 3; ++b)
                d[K01_REC33_TRIPLET_LISTS[b] + i] = k01_load<std::uint8_t>(rec, at(5 + 3 * i + b, shift), order);
        return 0;
    }
    // Selectors 5 to 12: a run of doubles.
    if (selector >= 5 && selector <= 12) {
        const unsigned n = std::min(count_from_length(dat_length, 8), K01_REC33_MAX_DOUBLES);
        d[1] = std::uint8_t(n);
        k01_copy_entries<k01_layout_rec33_double_entry>(d + 2, size - 2, 8, rec, at(5, shift), 8, n, n, order);
        return 0;
    }

    if (has_layout)
        k01_compiled_layouts<k01_layouts_rec33>::copy[layout](d, size, rec, order, shift);

    switch (selector) {
    case 1: {
        // Optional 4-byte values by bits 2 and 3 of byte 7, then a u16.
        const std::uint8_t flags = d[K01_REC33_SEL1_FLAGS - 4];
        std::size_t pos = at(K01_REC33_SEL1_OPT_AT, shift);
        struct optional_value {
            std::uint16_t dst;
            k01_kind kind;
        };
        constexpr optional_value opt[] = {{17, k01_kind::u32}, {21, k01_kind::u32}, {25, k01_kind::u16}};
        for (unsigned k = 0; k < 3; ++k) {
            if (k == 0 && !(flags & 0x04))
                continue;
            if (k == 1 && !(flags & 0x08))
                continue;
            // A value that starts past the record reads zeros, as from its end.
            k01_copy_one(d, size, rec, std::min(pos, rec.size()), opt[k].dst, opt[k].kind, order);
            pos += k01_kind_width(opt[k].kind);
        }
        break;
    }
    case 4:
        d[10] = 0;
        break;
    default:
        break;
    }

    // Counted entries (selectors 13, 16, 17 and 18); the count stored is the
    // number of entries read.
    if (const std::size_t li = k01_selected_index<k01_rec33_lists>(selector); li < std::size(k01_rec33_lists)) {
        const k01_rec33_list &l = k01_rec33_lists[li];
        const unsigned stride = unsigned(k01_fields_span(l.fields));
        const std::size_t count_dst = l.count_at - 4;
        const unsigned n = k01_compiled_entries<k01_rec33_lists>::copy[li](
            d + l.dst_at, size - l.dst_at, stride, rec, at(l.rec_at, shift), stride, d[count_dst], l.max, order);
        d[count_dst] = std::uint8_t(n);
        // Selector 17: four bytes behind the entries when bit 7 of byte 12 is set.
        if (selector == 17 && (d[12 - 4] & K01_REC33_SEL17_FLAG)) {
            k01_copy_at<k01_layout_rec33_17_tail>(d, size, rec, at(l.rec_at, shift) + std::size_t(n) * stride, order);
        }
    }

    // Symmetric 3 x 3 matrices: six stored values, nine kept.
    if (const std::size_t mi = k01_selected_index<k01_rec33_matrices>(selector); mi < std::size(k01_rec33_matrices)) {
        const k01_rec33_matrix &m = k01_rec33_matrices[mi];
        static constexpr unsigned kStored[9] = {0, 1, 2, 1, 3, 4, 2, 4, 5};
        for (unsigned k = 0; k < 9; ++k) {
            const double v = k01_load<double>(rec, at(m.rec + 8 * kStored[k], shift), order);
            k01_store(d, m.dst + 8 * k, v);
        }
    }
    return 0;
}

int k01_dat_rec33(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec33_t>(reader->rec.rec33);
    return k01_rec33_fill(r, rec, k01_le<std::uint8_t>(rec, 4), rec[1], kLE, 0);
}

// Selectors 1 and 2: counted entries (at most 104 and 50, and only those
// that start inside the record; n becomes the number read). Any other: the
// bytes behind the selector copied unchanged.
int k01_dat_rec34(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec34_t>(reader->rec.rec34);
    const unsigned selector = k01_le<std::uint8_t>(rec, 4);
    r->selector = std::uint8_t(selector);
    if (selector == 1 || selector == 2) {
        k01_copy_table<k01_layout_rec34>(r, sizeof *r, rec, kLE);
        if (selector == 1) {
            constexpr unsigned stride = unsigned(k01_fields_span(k01_layout_rec34_1_entry));
            r->n = std::uint8_t(k01_copy_entries<k01_layout_rec34_1_entry>(
                r->entries, sizeof r->entries, stride, rec, K01_REC34_ENTRIES_AT, stride, r->n, K01_REC34_SEL1_MAX, kLE));
        } else {
            constexpr unsigned stride = unsigned(k01_fields_span(k01_layout_rec34_2_entry));
            r->n = std::uint8_t(k01_copy_entries<k01_layout_rec34_2_entry>(
                r->entries, sizeof r->entries, stride, rec, K01_REC34_ENTRIES_AT, stride, r->n, K01_REC34_SEL2_MAX, kLE));
        }
        return 0;
    }
    const std::size_t body = rec.size() > 5 ? rec.size() - 5 : 0;
    k01_load_bytes(reinterpret_cast<std::uint8_t *>(r) + 1, rec, 5, std::min(body, sizeof *r - 1));
    return 0;
}
