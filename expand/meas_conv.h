// The converter state of the compressed measurement decoders: what they
// produce from each decoded epoch and how.
//
// Mode 0 rebuilds the plain type-27 record, which the expansion then decodes
// like any other; the other modes hand the epoch to the observation-text
// writers. The expansion itself always selects mode 0.
#pragma once

#include <cstdint>

#include "obstext/obs_text.h"

// Output modes.
enum k01_meas_mode : std::uint8_t {
    K01_MEAS_RECORD = 0,         // the plain type-27 record
    K01_MEAS_RINEX = 1,          // RINEX observation text
    K01_MEAS_BINEX = 2,          // a BINEX record
    K01_MEAS_COMPACT_RINEX = 3,  // Compact RINEX text
};

struct k01_meas_conv_t {
    std::uint8_t mode;          // k01_meas_mode
    // Milliseconds; 0 keeps every epoch, otherwise an epoch whose receive
    // time is not a multiple of it is reported with length 0.
    std::uint32_t interval;
    // Non-zero: delta epochs (types 36 and 37) verify their carried checksum
    // against the rebuilt record.
    std::uint8_t checksumCheck;

    // The text writers (modes 1 and 3): their settings (version, firstHeader,
    // headerInterval, obsCodeText, the header lists), set by their caller
    // with k01_obs_writer_setup, and their memory, released with the reader.
    k01_obs_writer_t text;
};
