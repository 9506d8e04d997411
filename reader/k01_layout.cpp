#include "reader/k01_layout.h"

void k01_copy_fields(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table,
                     std::size_t n, k01_order order, int shift)
{
    auto *out = static_cast<std::uint8_t *>(dst);
    for (std::size_t t = 0; t < n; ++t) {
        const k01_field &f = table[t];
        const unsigned w = k01_kind_width(f.kind);
        const unsigned sw = k01_kind_stored_width(f.kind);
        const long base = long(f.rec) + shift;
        if (base < 0)
            continue;
        if (f.dst + std::size_t(f.count) * sw > dst_size)
            continue;
        std::size_t src = std::size_t(base);
        // Little-endian numbers that lie wholly inside the record are stored
        // as they stand on a little-endian host: one copy for the run.
        if constexpr (std::endian::native == std::endian::little) {
            if (order == k01_order::little && w == sw && src + std::size_t(f.count) * w <= rec.size()) {
                std::memcpy(out + f.dst, rec.data() + src, std::size_t(f.count) * w);
                continue;
            }
        }
        if (f.kind == k01_kind::bytes) {
            k01_load_bytes(out + f.dst, rec, src, f.count);
            continue;
        }
        for (unsigned i = 0; i < f.count; ++i, src += w) {
            std::uint8_t *d = out + f.dst + std::size_t(i) * sw;
            switch (f.kind) {
            case k01_kind::u8: *d = static_cast<std::uint8_t>(k01_load_uint(rec, src, 1, order)); break;
            case k01_kind::u16: k01_store(d, 0, k01_load<std::uint16_t>(rec, src, order)); break;
            case k01_kind::u32: k01_store(d, 0, k01_load<std::uint32_t>(rec, src, order)); break;
            case k01_kind::f32: k01_store(d, 0, k01_load<float>(rec, src, order)); break;
            case k01_kind::f64: k01_store(d, 0, k01_load<double>(rec, src, order)); break;
            case k01_kind::u8_to_u32:
                k01_store(d, 0, static_cast<std::uint32_t>(k01_load_uint(rec, src, 1, order)));
                break;
            case k01_kind::bytes: break;
            }
        }
    }
}
