// The converter state of the compressed measurement decoders: what they
// produce from each decoded epoch and how.
//
// Mode 0 rebuilds the plain type-27 record, which the expansion then decodes
// like any other. Modes 1 and 3 rebuild the same record, read it as the
// expansion reads a type-27 record and write the epoch as RINEX or Compact
// RINEX text into the output instead (the header blocks included, whenever
// the observation set changes); mode 2 (BINEX) is not written and is refused.
// The expansion itself always selects mode 0.
#pragma once

#include <cstdint>

#include "k01/k01.h"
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
    // Its own mode follows `mode`.
    k01_obs_writer_t text;
    // Text modes: how the rebuilt type-27 record is read, as a reader's
    // options say (satellite renumbering, the tracking-class filter), so the
    // text is what a reader with these options delivers. Doppler values are
    // not written, so dopplerControl is not used.
    k01_expand_t options;
};
