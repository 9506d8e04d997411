/*
 * Table lookups without state: a band index selects a carrier frequency, the wavelength is derived
 * from it, and unmapped bands or satellite numbers give 0.
 */
#include "expand/satellite_systems.h"

namespace {

// Bands 0 to 10 of every system but GLONASS, in Hz; band 9 has none.
constexpr double kBandFrequency[11] = {
    1575.42e6, 1227.6e6, 1176.45e6, 1207.14e6, 1191.795e6, 1278.75e6,
    1561.098e6, 1268.52e6, 1589.742e6, 0.0, 9752e6,
};

} // namespace

double carrierFrequency(std::uint8_t sattype, std::uint8_t blockType, std::uint8_t fdmaChannel)
{
    if (sattype == K01_SYS_GLONASS) {
        // Byte 0xFF is channel -1, so band 0 gives 1602 - 0.5625 = 1601.4375 MHz.
        const double k = double(std::int8_t(fdmaChannel));
        switch (blockType) {
        case 0: return 1602e6 + k * 562.5e3;
        case 1: return 1246e6 + k * 437.5e3;
        case 9: return 1202.025e6;
        default: return 0.0;
        }
    }
    return blockType < 11 ? kBandFrequency[blockType] : 0.0;
}

double carrierWavelength(std::uint8_t sattype, std::uint8_t blockType, std::uint8_t fdmaChannel)
{
    const double f = carrierFrequency(sattype, blockType, fdmaChannel);
    // The test keeps a zero frequency out of the division.
    return f > 0.0 ? K01_SPEED_OF_LIGHT / f : 0.0;
}

std::uint8_t remapSys5Prn(std::uint8_t svId)
{
    static constexpr std::uint8_t kMap[12] = {0, 30, 2, 1, 3, 6, 4, 7, 8, 9, 10, 5};
    // The bound protects the table read: 11 gives 5, 12 gives 0.
    return svId < 12 ? kMap[svId] : 0;
}
