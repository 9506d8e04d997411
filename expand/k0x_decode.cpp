/*
 * Table-driven copies from record to structure: one clips runs to a structure range before copying
 * them, the other turns scaled integers into floating point.
 */
#include "expand/k0x_decode.h"

#include "expand/field_readers.h"

void k01_copy_fields_within(void *dst, std::size_t dst_size, k01_bytes rec, std::span<const k01_field> table,
                            std::size_t lo, std::size_t hi, k01_order order, int shift)
{
    for (const k01_field &f : table) {
        const std::size_t w = k01_kind_width(f.kind);
        const std::size_t sw = k01_kind_stored_width(f.kind);
        // Whole elements of the run that lie inside [lo, hi).
        std::size_t first = lo > f.dst ? (lo - f.dst + sw - 1) / sw : 0;
        std::size_t last = hi > f.dst ? (hi - f.dst) / sw : 0;
        if (last > f.count)
            last = f.count;
        // Runs outside the range must stop here, or last - first below would wrap to a huge count.
        if (last <= first)
            continue;
        // Twelve f64 at dst 0 with range [16, 40) give first 2 and last 5: three elements, both
        // offsets advanced by 16.
        const k01_field part{std::uint16_t(f.rec + first * w), std::uint16_t(f.dst + first * sw), f.kind,
                             std::uint16_t(last - first)};
        k01_copy_fields(dst, dst_size, rec, &part, 1, order, shift);
    }
}

void k01_copy_scaled(void *dst, k01_bytes rec, const k01_scaled_field *table, std::size_t n, int shift)
{
    for (std::size_t t = 0; t < n; ++t) {
        const k01_scaled_field &f = table[t];
        // The shift moves only the record offset.
        const double v = k01_get_scaled(rec, std::uint16_t(f.rec + shift), f.width, f.exponent, f.is_signed);
        if (f.as_f32)
            k01_store(dst, f.dst, float(v));
        else
            k01_store(dst, f.dst, v);
    }
}
