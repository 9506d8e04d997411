// Placeholder: nothing delivered yet.
#include "expand/k0x_decoders.h"

std::uint16_t k01_k0x_rec17(k01_reader *, k01_bytes, std::uint16_t) { return 0; }
