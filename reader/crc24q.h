// CRC-24Q, the parity of SBAS messages: polynomial 0x864CFB, initial value 0,
// bits taken most significant first, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-24Q of the first `nbits` bits of `data` (most significant bit of
// each byte first), continuing from `crc`.
std::uint32_t k01_crc24q(const std::uint8_t *data, std::size_t nbits, std::uint32_t crc = 0);
