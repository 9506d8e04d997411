// CRC-24Q, the parity of SBAS messages: polynomial 0x864CFB, initial value 0,
// bits taken most significant first, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-24Q of the first `nbits` bits of `data` (most significant bit of
// each byte first), continuing from `crc`.
std::uint32_t k01_crc24q(const std::uint8_t *data, std::size_t nbits, std::uint32_t crc = 0);

// SBAS messages carry this CRC as their parity. The preamble of a message is
// chosen by its time modulo 3 (0x53, 0x9A, 0xC6); the parity covers 226 bits:
// the 8 preamble bits, the 6-bit message type and the 212 data bits, which
// `message` holds most significant bit first in its 28 bytes.
constexpr std::size_t K01_SBAS_MESSAGE_BYTES = 28;
std::uint8_t k01_sbas_preamble(std::uint32_t message_time);
std::uint32_t k01_sbas_parity(std::uint8_t preamble, const std::uint8_t *message);
