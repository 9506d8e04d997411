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
        // as they stand on a little-endian host: one copy for the run, and
        // for the fields behind it that continue it both in the record and
        // in the structure (most DAT layouts are one such run, or a few).
        if constexpr (std::endian::native == std::endian::little) {
            std::size_t bytes = std::size_t(f.count) * w;
            if (order == k01_order::little && w == sw && src + bytes <= rec.size()) {
                while (t + 1 < n) {
                    const k01_field &g = table[t + 1];
                    const std::size_t gb = std::size_t(g.count) * k01_kind_width(g.kind);
                    if (k01_kind_width(g.kind) != k01_kind_stored_width(g.kind) || long(g.rec) + shift != long(src + bytes) ||
                        g.dst != f.dst + bytes || src + bytes + gb > rec.size() || f.dst + bytes + gb > dst_size)
                        break;
                    bytes += gb;
                    ++t;
                }
                std::memcpy(out + f.dst, rec.data() + src, bytes);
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
