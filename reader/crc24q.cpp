/*
 * Computes CRC-24Q bytewise through a table built at compile time, takes leftover bits singly, and
 * applies it to a preamble joined to an SBAS message.
 */
#include "reader/crc24q.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint32_t kPoly = 0x864CFB;
constexpr std::uint32_t kMask = 0xFFFFFF;

constexpr std::array<std::uint32_t, 256> make_table()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The index byte sits at the top of the 24-bit register: for i = 1 only the eighth shift
        // carries out, so t[1] is 0x864CFB.
        std::uint32_t c = i << 16;
        for (int k = 0; k < 8; ++k)
            c = ((c << 1) ^ ((c & 0x800000) ? kPoly : 0)) & kMask;
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kTable = make_table();

} // namespace

std::uint32_t k01_crc24q(const std::uint8_t *data, std::size_t nbits, std::uint32_t crc)
{
    crc &= kMask;
    const std::size_t whole = nbits / 8;
    for (std::size_t i = 0; i < whole; ++i)
        crc = ((crc << 8) & kMask) ^ kTable[((crc >> 16) ^ data[i]) & 0xFF];
    // The bits of a last, partial byte, most significant first.
    for (std::size_t b = 0; b < nbits % 8; ++b) {
        // Runs only for leftover bits, so whole-byte input never reads data[whole].
        const std::uint32_t in = (data[whole] >> (7 - b)) & 1;
        const std::uint32_t top = ((crc >> 23) & 1) ^ in;
        crc = (crc << 1) & kMask;
        if (top)
            crc ^= kPoly;
    }
    return crc;
}

std::uint8_t k01_sbas_preamble(std::uint32_t message_time)
{
    static constexpr std::uint8_t kPreamble[3] = {0x53, 0x9A, 0xC6};
    return kPreamble[message_time % 3];
}

std::uint32_t k01_sbas_parity(std::uint8_t preamble, const std::uint8_t *message)
{
    std::uint8_t bits[1 + K01_SBAS_MESSAGE_BYTES];
    bits[0] = preamble;
    std::memcpy(bits + 1, message, K01_SBAS_MESSAGE_BYTES);
    // 226 bits are 28 bytes and 2 bits, so the low six bits of message[27] do not affect the
    // parity.
    return k01_crc24q(bits, 226);
}
