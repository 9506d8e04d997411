// Pieces shared by the programs on the library's public interface (k01dump,
// k01rinex, the Python package): the file kind named on the command line,
// the expansion options by their names, the end of a K0x input that the
// reader cannot get past, and the earth-centred form of a position record's
// position.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "k01/k01.h"

// The file-type code of a kind name (dat, k00, k01, k02, k04), or
// K01_FILE_UNKNOWN.
inline int kind_from_text(const char *s)
{
    static const struct { const char *name; int code; } kinds[] = {
        {"dat", K01_FILE_DAT}, {"k00", K01_FILE_K00}, {"k01", K01_FILE_K01},
        {"k02", K01_FILE_K02}, {"k04", K01_FILE_K04},
    };
    for (const auto &k : kinds)
        if (std::strcmp(s, k.name) == 0)
            return k.code;
    return K01_FILE_UNKNOWN;
}

// A block that stays in place (a refused file header block, a scrambled
// block, a block of an unknown kind) fails with the same status on every
// call without reading input; statuses 9 and 14 mean exactly that. Many
// records taken from one decoded block also fail without reading input, so
// for any other status only a long run of identical failures counts as
// being stuck.
constexpr int kStuckRun = 4096;
inline bool stuck(unsigned status, int run)
{
    if (status == K01_HEADER_REFUSED || status == K01_SCRAMBLED)
        return run >= 2;
    return run >= kStuckRun;
}

// The members of the expansion options by their names.
struct NamedOption {
    const char *name;
    std::uint8_t k01_expand_t::*member;
};
inline constexpr NamedOption kExpandOptions[] = {
    {"dopplerControl", &k01_expand_t::dopplerControl},
    {"sys5ToSys7", &k01_expand_t::sys5ToSys7},
    {"sys7ToSys10", &k01_expand_t::sys7ToSys10},
    {"keepAllSatellites", &k01_expand_t::keepAllSatellites},
    {"convertRec35Sub2", &k01_expand_t::convertRec35Sub2},
    {"convertRec35Sub9", &k01_expand_t::convertRec35Sub9},
    {"convertRec35Sub19", &k01_expand_t::convertRec35Sub19},
    {"rec35MeasFlagsDetail", &k01_expand_t::rec35MeasFlagsDetail},
};

// Earth-centred coordinates of a geodetic position on the WGS 84 ellipsoid.
// Latitude and longitude are radians; values beyond radian range are taken
// as degrees.
inline void ecef(double lat, double lon, double h, double xyz[3])
{
    if (std::fabs(lat) > 1.6 || std::fabs(lon) > 6.3) {
        lat *= M_PI / 180.0;
        lon *= M_PI / 180.0;
    }
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2 - f);
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + h) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + h) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1 - e2) + h) * std::sin(lat);
}
