/*
 * Out-of-line field readers over the bounds-checked byte loads, plus the slow integer loop.
 */
#include "expand/field_readers.h"

std::uint32_t k01_get_uint_bytes(k01_bytes rec, std::uint16_t pos, unsigned width)
{
    std::uint32_t v = 0;
    // With width 5 the first byte is shifted out of v, leaving bytes two to five.
    for (unsigned i = 0; i < width; ++i)
        v = (v << 8) | k01_get_u8(rec, std::uint16_t(pos + i));
    return v;
}

float k01_get_f32(k01_bytes rec, std::uint16_t pos) { return k01_be<float>(rec, pos); }
double k01_get_f64(k01_bytes rec, std::uint16_t pos) { return k01_be<double>(rec, pos); }

void k01_get_bytes(void *dst, k01_bytes rec, std::uint16_t pos, std::uint16_t count)
{
    k01_load_bytes(dst, rec, pos, count);
}
