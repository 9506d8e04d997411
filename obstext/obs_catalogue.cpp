// Observation-code catalogues: which observation indices and RINEX codes a
// signal (band blockType, tracking type trackType) is written as.
//
// A catalogue is two data tables: the codes per observation index and the
// rows that map a (blockType, trackType) pair onto the indices of its code,
// phase and signal-strength observations. A second tracking type of the same
// signal (an "alternate") is simply another row with the same indices.
#include <cstring>

#include "obstext/obs_catalogue.h"

namespace {

// Version 3: 81 indices in the first catalogue, code/phase/strength triples.
const char *const kCodesV3[K01_OBS_MAX_CODES] = {
    "C1C", "L1C", "S1C", "C1P", "L1P", "S1P", "C2C", "L2C", "S2C", "C2P", "L2P", "S2P",
    "C1B", "L1B", "S1B", "C1X", "L1X", "S1X", "C1Z", "L1Z", "S1Z", "C2W", "L2W", "S2W",
    "C2S", "L2S", "S2S", "C2L", "L2L", "S2L", "C2X", "L2X", "S2X", "C5I", "L5I", "S5I",
    "C5Q", "L5Q", "S5Q", "C5X", "L5X", "S5X", "C7I", "L7I", "S7I", "C7Q", "L7Q", "S7Q",
    "C7X", "L7X", "S7X", "C8I", "L8I", "S8I", "C8Q", "L8Q", "S8Q", "C8X", "L8X", "S8X",
    "C6X", "L6X", "S6X", "C2I", "L2I", "S2I", "C7I", "L7I", "S7I", "C6I", "L6I", "S6I",
    "C6B", "L6B", "S6B", "C6C", "L6C", "S6C", "C6X", "L6X", "S6X", "C5A", "L5A", "S5A",
    "C9A", "L9A", "S9A",
};

#define V3(block, track, first) {block, track, first, first + 1, first + 2}

const k01_obs_catalogue_row kRowsV3[] = {
    V3(0, 0, 0),   V3(0, 21, 0),  V3(0, 24, 0),  V3(0, 1, 3),   V3(1, 0, 6),   V3(1, 1, 9),
    V3(0, 22, 12), V3(0, 25, 12), V3(0, 20, 15), V3(0, 23, 15), V3(0, 30, 18), V3(1, 2, 21),
    V3(1, 3, 24),  V3(1, 4, 27),  V3(1, 5, 30),  V3(2, 6, 33),  V3(2, 13, 33), V3(2, 7, 36),
    V3(2, 12, 36), V3(2, 8, 39),  V3(2, 11, 39), V3(3, 13, 42), V3(3, 12, 45), V3(3, 11, 48),
    V3(4, 16, 51), V3(4, 15, 54), V3(4, 14, 57), V3(4, 17, 57), V3(5, 31, 60), V3(6, 26, 63),
    V3(3, 28, 66), V3(7, 29, 69), V3(5, 38, 72), V3(5, 37, 75), V3(5, 36, 78),
    // third catalogue only
    V3(2, 0, 81),  V3(11, 0, 84),
};
constexpr unsigned kRowsV3First = 35; // rows of the first and second catalogues

#undef V3

// Version 2: 20 indices, C1 L1 S1 P1 C2 L2 S2 P2 C5 L5 S5 C7 L7 S7 C8 L8 S8 C6 L6 S6.
const char *const kCodesV2[20] = {"C1", "L1", "S1", "P1", "C2", "L2", "S2", "P2", "C5", "L5",
                                  "S5", "C7", "L7", "S7", "C8", "L8", "S8", "C6", "L6", "S6"};

const k01_obs_catalogue_row kRowsV2[] = {
    {0, 0, 0, 1, 2},   {0, 20, 0, 1, 2},  {0, 21, 0, 1, 2},  {0, 22, 0, 1, 2},  {0, 23, 0, 1, 2},
    {0, 24, 0, 1, 2},  {0, 25, 0, 1, 2},  {0, 1, 3, 1, 2},   {1, 0, 4, 5, 6},   {1, 3, 4, 5, 6},
    {1, 4, 4, 5, 6},   {1, 5, 4, 5, 6},   {1, 1, 7, 5, 6},   {1, 2, 7, 5, 6},   {2, 6, 8, 9, 10},
    {2, 13, 8, 9, 10}, {2, 7, 8, 9, 10},  {2, 12, 8, 9, 10}, {2, 8, 8, 9, 10},  {2, 11, 8, 9, 10},
    {3, 13, 11, 12, 13}, {3, 12, 11, 12, 13}, {3, 11, 11, 12, 13}, {3, 28, 11, 12, 13},
    {4, 16, 14, 15, 16}, {4, 15, 14, 15, 16}, {4, 14, 14, 15, 16}, {4, 17, 14, 15, 16},
    {5, 31, 17, 18, 19}, {5, 38, 17, 18, 19}, {5, 37, 17, 18, 19}, {5, 36, 17, 18, 19},
};

} // namespace

k01_obs_catalogue obsCatalogue(unsigned version, unsigned which)
{
    if (version < 300)
        return {kRowsV2, sizeof kRowsV2 / sizeof kRowsV2[0]};
    const unsigned n = which == 2 ? sizeof kRowsV3 / sizeof kRowsV3[0] : kRowsV3First;
    return {kRowsV3, n};
}

void obsInstallCodes(char (*codes)[4], unsigned version, unsigned which)
{
    std::memset(codes, 0, K01_OBS_MAX_CODES * 4);
    if (version < 300) {
        for (unsigned i = 0; i < 20; ++i)
            std::memcpy(codes[i], kCodesV2[i], 3);
        return;
    }
    const unsigned n = which == 2 ? K01_OBS_MAX_CODES : 81;
    for (unsigned i = 0; i < n; ++i)
        std::memcpy(codes[i], kCodesV3[i], 4);
    if (which == 1) {
        std::memcpy(codes[63], "C1I", 4);
        std::memcpy(codes[64], "L1I", 4);
        std::memcpy(codes[65], "S1I", 4);
    }
}

const k01_obs_catalogue_row *obsFindSignal(const k01_obs_catalogue &cat, unsigned blockType,
                                           unsigned trackType)
{
    for (std::size_t i = 0; i < cat.count; ++i)
        if (cat.rows[i].blockType == blockType && cat.rows[i].trackType == trackType)
            return &cat.rows[i];
    return nullptr;
}
