// Observation-code catalogues: which observation indices and RINEX codes a
// signal (band blockType, tracking type trackType) of a system is written as
// under each version.
//
// Indices come in slots of four: code, phase, Doppler, strength of one RINEX
// signal ("1C" gives C1C L1C D1C S1C). Version 3 slots are band digit and
// attribute; version 2 has a slot per frequency (C1 L1 D1 S1) and one for the
// P code of the two GPS/GLONASS frequencies (P1, P2). The rows say which
// systems observe a receiver signal under which code in which versions: each
// system gets exactly the codes its version defines for it.
//
// Receiver bands: 0 L1/E1/G1/B1C (1575.42 MHz; GLONASS 1602 + k·9/16),
// 1 L2/G2, 2 L5/E5a/B2a, 3 E5b/B2, 4 E5a+b, 5 E6/L6, 6 B1I (1561.098),
// 7 B3 (1268.52), 9 GLONASS G3, 11 IRNSS S band. Tracking types within a band:
// on L1, 0 (also 21 and 24) C/A or the Galileo C channel, 1 P, 2 P(Y) under
// anti-spoofing (Z-tracking), 22 (also 25) the data channel (Galileo B),
// 20 (also 23) data and pilot together, 30 Galileo A+B+C or QZSS L1-SAIF; on
// L2, 0 C/A, 1 P, 2 P(Y) under anti-spoofing, 3 L2C (M), 4 L2C (L), 5 L2C
// (M+L); on the CDMA bands I, Q and I+Q are 6/7/8 on L5 (also 13/12/11),
// 13/12/11 on E5b, 16/15/14 (also 17) on E5a+b, and 38/37/36 the E6 B, C and
// B+C channels; IRNSS SPS is type 0. BeiDou-3 signals carry data and pilot
// where the others carry I and Q (or B and C): B1C, B2a, B2b, B2a+b and B3A
// take the attributes D, P and X (Z for B2b, and for B3A in 3.05).
#include <cstring>

#include "obstext/obs_catalogue.h"

namespace {

// Version 3 slots: band digit and attribute. Codes without a new slot keep
// their place, so the observation types keep their order.
const char kSlotsV3[K01_OBS_SLOTS][3] = {
    "1C", "1P", "2C", "2P", "1B", "1X", "1Z", "2W", "2S", "2L", "2X", "5I", "5Q", "5X", "7I",
    "7Q", "7X", "8I", "8Q", "8X", "6X", "2I", "6I", "6B", "6C", "5A", "9A", "1W", "1I", "3I",
    "3Q", "3X", "1D", "5D", "5P", "7D", "7P", "7Z", "8D", "8P", "6A", "6D", "6P", "6Z",
};
enum : std::uint8_t {
    s1C, s1P, s2C, s2P, s1B, s1X, s1Z, s2W, s2S, s2L, s2X, s5I, s5Q, s5X, s7I,
    s7Q, s7X, s8I, s8Q, s8X, s6X, s2I, s6I, s6B, s6C, s5A, s9A, s1W, s1I, s3I,
    s3Q, s3X, s1D, s5D, s5P, s7D, s7P, s7Z, s8D, s8P, s6A, s6D, s6P, s6Z,
};

// Version 2 slots: code, phase, Doppler and strength of each frequency, and
// the P code of L1 and L2.
const char kSlotsV2[8][4][3] = {
    {"C1", "L1", "D1", "S1"}, {"P1", "", "", ""}, {"C2", "L2", "D2", "S2"}, {"P2", "", "", ""},
    {"C5", "L5", "D5", "S5"}, {"C7", "L7", "D7", "S7"}, {"C8", "L8", "D8", "S8"}, {"C6", "L6", "D6", "S6"},
};
enum : std::uint8_t { v1, vP1, v2, vP2, v5, v7, v8, v6 };

constexpr std::uint16_t G = K01_SYS_GPS, S = K01_SYS_SBAS, R = K01_SYS_GLONASS, E = K01_SYS_GALILEO,
                        J = K01_SYS_QZSS, C = K01_SYS_BEIDOU, I = K01_SYS_IRNSS;

// Version 3 row: one slot for range and phase.
#define V3(mask, block, track, from, to, slot) {mask, block, track, from, to, slot, slot}
// Version 2 row (2.11 and 2.12; QZSS and BeiDou only exist in 2.12).
#define V2(mask, block, track, range, phase) {mask, block, track, 211, 212, range, phase}

const k01_obs_catalogue_row kRows[] = {
    // ---- version 3 ----
    // L1
    V3(G | S | R | E | J, 0, 0, 300, 305, s1C), V3(G | S | R | E | J, 0, 21, 300, 305, s1C),
    V3(G | S | R | E | J, 0, 24, 300, 305, s1C), V3(G | R, 0, 1, 300, 305, s1P), V3(G, 0, 2, 300, 305, s1W),
    V3(E, 0, 22, 300, 305, s1B), V3(E, 0, 25, 300, 305, s1B),
    V3(E, 0, 20, 300, 305, s1X), V3(E, 0, 23, 300, 305, s1X),
    V3(G, 0, 20, 301, 305, s1X), V3(G, 0, 23, 301, 305, s1X), // GPS L1C from 3.01
    V3(J, 0, 20, 302, 305, s1X), V3(J, 0, 23, 302, 305, s1X),
    V3(E | J, 0, 30, 300, 305, s1Z),
    V3(C, 0, 22, 304, 305, s1D), V3(C, 0, 25, 304, 305, s1D), V3(C, 0, 21, 304, 305, s1P),
    V3(C, 0, 24, 304, 305, s1P), V3(C, 0, 20, 304, 305, s1X), V3(C, 0, 23, 304, 305, s1X),
    // L2, G2
    V3(G | R, 1, 0, 300, 305, s2C), V3(G | R, 1, 1, 300, 305, s2P), V3(G, 1, 2, 300, 305, s2W),
    V3(G | J, 1, 3, 300, 305, s2S), V3(G | J, 1, 4, 300, 305, s2L), V3(G | J, 1, 5, 300, 305, s2X),
    // L5, E5a, B2a
    V3(G | S | E | J, 2, 6, 300, 305, s5I), V3(G | S | E | J, 2, 13, 300, 305, s5I),
    V3(G | S | E | J, 2, 7, 300, 305, s5Q), V3(G | S | E | J, 2, 12, 300, 305, s5Q),
    V3(G | S | E | J, 2, 8, 300, 305, s5X), V3(G | S | E | J, 2, 11, 300, 305, s5X),
    V3(C, 2, 6, 304, 305, s5D), V3(C, 2, 13, 304, 305, s5D), V3(C, 2, 7, 304, 305, s5P),
    V3(C, 2, 12, 304, 305, s5P), V3(C, 2, 8, 304, 305, s5X), V3(C, 2, 11, 304, 305, s5X),
    V3(I, 2, 0, 303, 305, s5A),
    // E5b, B2
    V3(E, 3, 13, 300, 305, s7I), V3(E | C, 3, 28, 300, 305, s7I), V3(E, 3, 12, 300, 305, s7Q),
    V3(E, 3, 11, 300, 305, s7X),
    V3(C, 3, 13, 304, 305, s7D), V3(C, 3, 12, 304, 305, s7P), V3(C, 3, 11, 304, 305, s7Z),
    // E5a+b, B2a+b
    V3(E, 4, 16, 300, 305, s8I), V3(E, 4, 15, 300, 305, s8Q), V3(E, 4, 14, 300, 305, s8X),
    V3(E, 4, 17, 300, 305, s8X),
    V3(C, 4, 16, 304, 305, s8D), V3(C, 4, 15, 304, 305, s8P), V3(C, 4, 14, 304, 305, s8X),
    V3(C, 4, 17, 304, 305, s8X),
    // E6, L6 (QZSS LEX / L6D+P)
    V3(E, 5, 38, 300, 305, s6B), V3(E, 5, 37, 300, 305, s6C), V3(E | J, 5, 36, 300, 305, s6X),
    V3(E | J, 5, 31, 300, 305, s6X),
    // BeiDou B1I: band 2 in 3.01, band 1 in 3.02, band 2 again from 3.03
    V3(C, 6, 26, 301, 301, s2I), V3(C, 6, 26, 302, 302, s1I), V3(C, 6, 26, 303, 305, s2I),
    // BeiDou B3I, B3A (one code 6A in 3.04, data/pilot/both in 3.05)
    V3(C, 7, 29, 301, 305, s6I),
    V3(C, 7, 38, 304, 304, s6A), V3(C, 7, 37, 304, 304, s6A), V3(C, 7, 36, 304, 304, s6A),
    V3(C, 7, 38, 305, 305, s6D), V3(C, 7, 37, 305, 305, s6P), V3(C, 7, 36, 305, 305, s6Z),
    // GLONASS G3 from 3.02
    V3(R, 9, 6, 302, 305, s3I), V3(R, 9, 13, 302, 305, s3I), V3(R, 9, 7, 302, 305, s3Q),
    V3(R, 9, 12, 302, 305, s3Q), V3(R, 9, 8, 302, 305, s3X), V3(R, 9, 11, 302, 305, s3X),
    // IRNSS S band
    V3(I, 11, 0, 303, 305, s9A),

    // ---- version 2: the order is the priority of each observation ----
    // C1 from C/A (Galileo: the E1 signals); L1, D1, S1 from C/A, else P(Y)
    V2(G | R | S | J, 0, 0, v1, v1), V2(G | R | S | J, 0, 21, v1, v1), V2(G | R | S | J, 0, 24, v1, v1),
    V2(E, 0, 20, v1, v1), V2(E, 0, 23, v1, v1), V2(E, 0, 0, v1, v1), V2(E, 0, 21, v1, v1),
    V2(E, 0, 24, v1, v1), V2(E, 0, 22, v1, v1), V2(E, 0, 25, v1, v1), V2(E, 0, 30, v1, v1),
    // P1 from P, then P(Y) under anti-spoofing
    V2(G | R, 0, 1, vP1, v1), V2(G, 0, 2, vP1, v1),
    // P2; L2, D2, S2 from P(Y) tracking, L2C only where there is none
    V2(G | R, 1, 1, vP2, v2), V2(G, 1, 2, vP2, v2),
    V2(G | J, 1, 5, v2, v2), V2(G | J, 1, 4, v2, v2), V2(G | J, 1, 3, v2, v2), V2(G | R, 1, 0, v2, v2),
    // L5, E5a: I+Q, then Q, then I
    V2(G | S | E | J, 2, 8, v5, v5), V2(G | S | E | J, 2, 11, v5, v5), V2(G | S | E | J, 2, 7, v5, v5),
    V2(G | S | E | J, 2, 12, v5, v5), V2(G | S | E | J, 2, 6, v5, v5), V2(G | S | E | J, 2, 13, v5, v5),
    // E5b, E5a+b, E6 (Galileo only; in 2.12 BeiDou B2I and QZSS LEX too)
    V2(E, 3, 11, v7, v7), V2(E, 3, 12, v7, v7), V2(E, 3, 13, v7, v7), V2(E | C, 3, 28, v7, v7),
    V2(E, 4, 14, v8, v8), V2(E, 4, 17, v8, v8), V2(E, 4, 15, v8, v8), V2(E, 4, 16, v8, v8),
    V2(E | J, 5, 36, v6, v6), V2(E | J, 5, 31, v6, v6), V2(E, 5, 37, v6, v6), V2(E, 5, 38, v6, v6),
    // 2.12 BeiDou B1I (band 2, as 3.01) and B3I
    V2(C, 6, 26, v2, v2), V2(C, 7, 29, v6, v6),
};

#undef V3
#undef V2

constexpr unsigned kRowCount = sizeof kRows / sizeof kRows[0];
static_assert(kRowCount < 255);

constexpr unsigned kBlocks = 12, kTracks = 40;
constexpr unsigned kVersionKeys = 16; // 211, 212, 300 to 305; the same with catalogue 1

int versionKey(unsigned version, unsigned catalogue)
{
    int k;
    if (version == 211)
        k = 0;
    else if (version == 212)
        k = 1;
    else if (version >= 300 && version <= 305)
        k = int(version - 298);
    else
        return -1;
    return version >= 300 && catalogue == 1 ? k + 8 : k;
}

// Row + 1 of every (version key, system, band, tracking type); 0 for none.
struct Lookup {
    std::uint8_t row[kVersionKeys][K01_OBS_SYSTEMS][kBlocks][kTracks];
    Lookup()
    {
        std::memset(row, 0, sizeof row);
        static const unsigned versions[8] = {211, 212, 300, 301, 302, 303, 304, 305};
        for (unsigned key = 0; key < kVersionKeys; ++key) {
            const unsigned version = versions[key % 8];
            const bool cat1 = key >= 8;
            for (unsigned r = kRowCount; r-- > 0;) { // earlier rows win
                const k01_obs_catalogue_row &x = kRows[r];
                for (unsigned sys = 0; sys < K01_OBS_SYSTEMS; ++sys) {
                    if (!(x.sysMask >> sys & 1))
                        continue;
                    // Catalogue 1 writes BeiDou B1I in band 1 (the 3.02 code) in every version.
                    const bool b1 = cat1 && sys == 5 && x.blockType == 6;
                    const unsigned v = b1 ? 302 : version;
                    if (v >= x.from && v <= x.to)
                        row[key][sys][x.blockType][x.trackType] = std::uint8_t(r + 1);
                }
            }
        }
    }
};

const Lookup &lookup()
{
    static const Lookup l;
    return l;
}

} // namespace

k01_obs_signal_finder obsSignalFinder(unsigned version, unsigned catalogue)
{
    const int key = versionKey(version, catalogue);
    return {key < 0 ? nullptr : static_cast<const void *>(&lookup().row[key])};
}

const k01_obs_catalogue_row *obsFindSignal(k01_obs_signal_finder f, unsigned sys, unsigned blockType,
                                           unsigned trackType, unsigned *rank)
{
    using Rows = const std::uint8_t[K01_OBS_SYSTEMS][kBlocks][kTracks];
    if (!f.rows || sys >= K01_OBS_SYSTEMS || blockType >= kBlocks || trackType >= kTracks)
        return nullptr;
    const unsigned r = (*static_cast<Rows *>(f.rows))[sys][blockType][trackType];
    if (r == 0)
        return nullptr;
    *rank = r - 1;
    return &kRows[r - 1];
}

const k01_obs_catalogue_row *obsFindSignal(unsigned version, unsigned catalogue, unsigned sys,
                                           unsigned blockType, unsigned trackType, unsigned *rank)
{
    return obsFindSignal(obsSignalFinder(version, catalogue), sys, blockType, trackType, rank);
}

void obsInstallCodes(char (*codes)[4], unsigned version)
{
    static const char kTypes[4] = {'C', 'L', 'D', 'S'};
    std::memset(codes, 0, K01_OBS_MAX_CODES * 4);
    if (version < 300) {
        for (unsigned s = 0; s < 8; ++s)
            for (unsigned k = 0; k < 4; ++k)
                std::memcpy(codes[4 * s + k], kSlotsV2[s][k], 3);
        return;
    }
    for (unsigned s = 0; s < K01_OBS_SLOTS; ++s)
        for (unsigned k = 0; k < 4; ++k) {
            codes[4 * s + k][0] = kTypes[k];
            std::memcpy(codes[4 * s + k] + 1, kSlotsV3[s], 3);
        }
}

const k01_obs_catalogue_row *obsCatalogueRows(std::size_t *count)
{
    *count = kRowCount;
    return kRows;
}
