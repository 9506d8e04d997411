// Placeholder decoders of the K0x types with fixed layouts: nothing delivered yet.
#include "expand/k0x_decoders.h"

#define K01_PLACEHOLDER(name) \
    std::uint16_t name(k01_reader *, k01_bytes, std::uint16_t) { return 0; }
K01_PLACEHOLDER(k01_k0x_rec5)
K01_PLACEHOLDER(k01_k0x_rec11)
K01_PLACEHOLDER(k01_k0x_rec12)
K01_PLACEHOLDER(k01_k0x_body_copy)
K01_PLACEHOLDER(k01_k0x_rec15)
K01_PLACEHOLDER(k01_k0x_rec16)
K01_PLACEHOLDER(k01_k0x_rec21)
K01_PLACEHOLDER(k01_k0x_rec22)
K01_PLACEHOLDER(k01_k0x_rec24)
K01_PLACEHOLDER(k01_k0x_rec25)
K01_PLACEHOLDER(k01_k0x_rec26)
K01_PLACEHOLDER(k01_k0x_rec29)
K01_PLACEHOLDER(k01_k0x_rec31)
K01_PLACEHOLDER(k01_k0x_rec32)
K01_PLACEHOLDER(k01_k0x_rec34)
K01_PLACEHOLDER(k01_k0x_rec40)
K01_PLACEHOLDER(k01_k0x_rec98)
K01_PLACEHOLDER(k01_k0x_rec99)
