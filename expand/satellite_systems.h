// Satellite systems: carrier frequencies and wavelengths, and the renumbering
// of older BeiDou satellite numberings.
//
// System codes (rt_sattype): 0 GPS, 1 SBAS, 2 GLONASS, 3 Galileo, 4 QZSS,
// 5 BeiDou in its first satellite numbering, 7 BeiDou in its second, 10 BeiDou
// in the current one, 9 IRNSS, 6 and 8 systems without a RINEX letter.
#pragma once

#include <cstdint>

enum k01_sattype : std::uint8_t {
    K01_SYS_GPS = 0,
    K01_SYS_SBAS = 1,
    K01_SYS_GLONASS = 2,
    K01_SYS_GALILEO = 3,
    K01_SYS_QZSS = 4,
    K01_SYS_BEIDOU_FIRST = 5,
    K01_SYS_BEIDOU_SECOND = 7,
    K01_SYS_FINE_RANGE = 8, // first-signal ranges of this system use a finer scale
    K01_SYS_IRNSS = 9,
    K01_SYS_BEIDOU = 10,
};

constexpr double K01_SPEED_OF_LIGHT = 299792458.0; // m/s

// Carrier frequency in Hz of band `blockType` of a system. GLONASS bands 0 and
// 1 depend on the frequency channel `fdmaChannel`, read as a signed byte.
// Bands the system does not have give 0.
double carrierFrequency(std::uint8_t sattype, std::uint8_t blockType, std::uint8_t fdmaChannel);

// Carrier wavelength in metres (speed of light over carrierFrequency); 0 for
// the bands whose frequency is 0, so it is always finite.
double carrierWavelength(std::uint8_t sattype, std::uint8_t blockType, std::uint8_t fdmaChannel);

// The satellite number in the second BeiDou numbering of satellite `svId` of
// the first; 0 for numbers the first numbering does not have.
std::uint8_t remapSys5Prn(std::uint8_t svId);

// The half-cycle adjustment of BeiDou satellites 1 to 5 when they move to the
// current numbering: toggles `mask` in `*flags`, and moves the phase by half a
// cycle, down when the mask bits were set before the toggle, up when they were
// clear. Other satellites are left alone. Returns the (possibly) adjusted
// phase. Works on a flag byte and on a 32-bit flag word.
template <class Flags>
inline double adjustHalfCycle(double phase, Flags *flags, Flags mask, std::uint8_t svId)
{
    if (svId < 1 || svId > 5)
        return phase;
    const bool was_set = (*flags & mask) != 0;
    *flags = Flags(*flags ^ mask);
    return was_set ? phase - 0.5 : phase + 0.5;
}
