// The converter state of the compressed measurement decoders: what they
// produce from each decoded epoch and how.
//
// Mode 0 rebuilds the plain type-27 record, which the expansion then decodes
// like any other; the other modes hand the epoch to the observation-text
// writers. The expansion itself always selects mode 0.
#pragma once

#include <cstdint>

// Output modes.
enum k01_meas_mode : std::uint8_t {
    K01_MEAS_RECORD = 0,         // the plain type-27 record
    K01_MEAS_RINEX = 1,          // RINEX observation text
    K01_MEAS_BINEX = 2,          // a BINEX record
    K01_MEAS_COMPACT_RINEX = 3,  // Compact RINEX text
};

// Observation indices and systems known to the text writers.
constexpr unsigned K01_OBS_CODES = 87;
constexpr unsigned K01_OBS_SYSTEMS = 9;

struct k01_meas_conv_t {
    std::uint8_t mode;          // k01_meas_mode
    // Milliseconds; 0 keeps every epoch, otherwise an epoch whose receive
    // time is not a multiple of it is reported with length 0.
    std::uint32_t interval;
    // Non-zero: delta epochs (types 36 and 37) verify their carried checksum
    // against the rebuilt record.
    std::uint8_t checksumCheck;

    // Settings of the text writers (modes 1 to 3), set by their caller; all
    // start at zero.
    std::uint16_t version;       // RINEX version x 100 (211, 212, 300 to 303)
    std::uint8_t firstHeader;    // 1 while the file's first header is still to be written
    std::uint32_t headerInterval; // ms, for the INTERVAL header line; 0 omits it
    char obsCodeText[K01_OBS_CODES][4]; // observation code per index, NUL-terminated
    // Per system, the observation indices of the last header written.
    std::uint8_t headerTypeCount[K01_OBS_SYSTEMS];
    std::uint8_t headerTypes[K01_OBS_SYSTEMS][K01_OBS_CODES];
};
