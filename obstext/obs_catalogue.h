// Observation-code catalogues (see obs_catalogue.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "obstext/obs_text.h"

// Observation kinds within a slot: index = slot × 4 + kind.
enum k01_obs_slot_kind : unsigned {
    K01_SLOT_CODE = 0,
    K01_SLOT_PHASE = 1,
    K01_SLOT_DOPPLER = 2,
    K01_SLOT_SNR = 3,
};

// Bits of system indices (sysMask of a row).
constexpr std::uint16_t K01_SYS_GPS = 1u << 0, K01_SYS_SBAS = 1u << 1, K01_SYS_GLONASS = 1u << 2,
                        K01_SYS_GALILEO = 1u << 3, K01_SYS_QZSS = 1u << 4, K01_SYS_BEIDOU = 1u << 5,
                        K01_SYS_IRNSS = 1u << 6;

// One row: for the systems of sysMask, under the versions from .. to, the
// signal (blockType, trackType) is written with its pseudorange in the slot
// rangeSlot and its phase, Doppler and strength in phaseSlot. Within one
// version, an earlier row outranks a later one where two signals of a
// satellite fill the same observation.
typedef struct k01_obs_catalogue_row {
    std::uint16_t sysMask;
    std::uint8_t blockType;
    std::uint8_t trackType;
    std::uint16_t from, to;
    std::uint8_t rangeSlot;
    std::uint8_t phaseSlot;
} k01_obs_catalogue_row;

// The row of a signal of system index `sys` under a version and catalogue,
// with its rank, or none when the version has no code for it.
const k01_obs_catalogue_row *obsFindSignal(unsigned version, unsigned catalogue, unsigned sys,
                                           unsigned blockType, unsigned trackType, unsigned *rank);

// The same lookup with the version and catalogue found once, for an epoch's
// many signals.
struct k01_obs_signal_finder {
    const void *rows; // the version's table; none for a version without one
};
k01_obs_signal_finder obsSignalFinder(unsigned version, unsigned catalogue);
const k01_obs_catalogue_row *obsFindSignal(k01_obs_signal_finder f, unsigned sys, unsigned blockType,
                                           unsigned trackType, unsigned *rank);
// Writes the codes of every observation index of the version into
// codes[0 .. K01_OBS_MAX_CODES), empty where unused.
void obsInstallCodes(char (*codes)[4], unsigned version);
// All rows, for the tests.
const k01_obs_catalogue_row *obsCatalogueRows(std::size_t *count);
