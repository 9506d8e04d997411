// Placeholder: nothing delivered yet.
#include "expand/k0x_decoders.h"

std::uint16_t k01_k0x_rec19(k01_reader *, k01_bytes, std::uint16_t) { return 0; }
std::uint16_t k01_k0x_rec28(k01_reader *, k01_bytes, std::uint16_t) { return 0; }
std::uint16_t k01_k0x_rec30(k01_reader *, k01_bytes, std::uint16_t) { return 0; }
std::uint16_t k01_k0x_rec33(k01_reader *, k01_bytes, std::uint16_t) { return 0; }
