// Observation-code catalogues (see obs_catalogue.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "obstext/obs_text.h"

typedef struct k01_obs_catalogue_row {
    std::uint8_t blockType;
    std::uint8_t trackType;
    std::uint8_t code;   // observation index of the pseudorange
    std::uint8_t phase;  // of the carrier phase
    std::uint8_t snr;    // of the signal strength
} k01_obs_catalogue_row;

struct k01_obs_catalogue {
    const k01_obs_catalogue_row *rows;
    std::size_t count;
};

// The rows of catalogue `which` of a version (version 2 has one).
k01_obs_catalogue obsCatalogue(unsigned version, unsigned which);
// Writes the codes of the catalogue into codes[0 .. 87), empty where unused.
void obsInstallCodes(char (*codes)[4], unsigned version, unsigned which);
// The row of a signal, or none when the catalogue does not know it.
const k01_obs_catalogue_row *obsFindSignal(const k01_obs_catalogue &cat, unsigned blockType,
                                           unsigned trackType);
