// Compressed measurement records: key epochs (type 38), delta epochs (36 with
// every field coded, 37 without the extended flag bytes and Doppler changes)
// and phase epochs (39), each rebuilt into the plain type-27 record it stands
// for.
//
// The records of a file are tied together by two raw reference epochs held
// in the reader: refEpoch, the last decoded epoch, and predEpoch, the
// prediction of the next one (the linear extrapolation of the last two). A
// key epoch sets both; every other type is decoded against them and moves
// them on.
#pragma once

#include <cstdint>

#include "expand/delta_codes.h"
#include "expand/meas_conv.h"
#include "expand/raw_epoch.h"
#include "k01/k01_status.h"

// Statuses of the compressed-epoch decoders (the expansion reports any of
// them as its own pre-decoder failure).
enum k01_meas_status : std::uint8_t {
    K01_MEAS_OK = 0,
    K01_MEAS_BAD_CHECKSUM = 4,    // the carried checksum differs from the rebuilt record's
    K01_MEAS_TOO_MANY_SVS = 6,    // more than 116 satellites
    K01_MEAS_BAD_CONTROL = 7,     // a code or flag the type does not allow, or more than 6 signals
    K01_MEAS_CODE_TOO_WIDE = 8,   // a difference code that does not fit its field; a record that
                                  // does not fit its buffers or ends before its codes
    K01_MEAS_NO_WORK_TABLE = 9,   // the text writer's working memory could not be allocated
    // Text modes only, the writer's own results:
    K01_MEAS_OUTPUT_FULL = 10,      // the epoch's text does not fit the output (nothing written)
    K01_MEAS_MODE_UNSUPPORTED = 11, // mode 2 (BINEX) or an unknown mode: nothing decoded
    K01_MEAS_BAD_VERSION = 12,      // a text mode without a RINEX version the writer knows
};
static_assert(unsigned(K01_MEAS_NO_WORK_TABLE) == K01_OBS_NO_TABLE && unsigned(K01_MEAS_OUTPUT_FULL) == K01_OBS_OUTPUT_FULL &&
              unsigned(K01_MEAS_MODE_UNSUPPORTED) == K01_OBS_MODE_UNSUPPORTED &&
              unsigned(K01_MEAS_BAD_VERSION) == K01_OBS_BAD_VERSION);

// The compressed-epoch state of a reader.
struct k01_compressed_state {
    k01_raw_epoch_t refEpoch;
    k01_raw_epoch_t predEpoch;
    k01_raw_epoch_t work;         // the epoch being decoded
    k01_meas_conv_t conv;
    std::uint8_t output[4096];    // the rebuilt record, before it becomes the expanded record
};

// The decoders. `in` is the compressed record image (lead byte, length low,
// type, length high, payload, two checksum bytes), of which at most
// `inCapacity` bytes are read. The output goes to `out`; `*outLength` holds
// its capacity on entry and the reported length on return (0 when nothing is
// reported). They return a k01_meas_status.
//
// Mode 0 writes the rebuilt record to `out`. Modes 1 and 3 write the epoch's
// text there instead, from the start of `out` (a caller appends it to its own
// text); the rebuilt record then stays in the writer's scratch. A text mode
// also checks the rebuilt phase epoch's checksum when checksumCheck is set,
// as the expansion checks it in mode 0, so that both deliver the same
// epochs. Text that does not fit gives K01_MEAS_OUTPUT_FULL and changes
// nothing, neither the references nor the writer: the same record can be
// given again with a larger output.
std::uint8_t decodeKeyEpoch(const std::uint8_t *in, std::uint16_t inCapacity, std::uint8_t *out,
                            std::uint16_t *outLength, k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch,
                            k01_raw_epoch_t *work, k01_meas_conv_t *conv);
// `work` is where the epoch is decoded (its previous content is not used);
// `full` is set for type 36.
std::uint8_t decodeDeltaEpoch(const std::uint8_t *in, std::uint16_t inCapacity, std::uint8_t *out,
                              std::uint16_t *outLength, k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch,
                              k01_raw_epoch_t *work, k01_meas_conv_t *conv, bool full);
std::uint8_t decodePhaseEpoch(const std::uint8_t *in, std::uint16_t inCapacity, std::uint8_t *out,
                              std::uint16_t *outLength, k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch,
                              k01_raw_epoch_t *work, k01_meas_conv_t *conv);

// Rewrites the stored range of signal j of satellite i of `epoch` (a phase
// epoch being decoded) from the range in refEpoch moved by the carrier-phase
// change since then. Returns false, leaving the stored range as predicted,
// when the value cannot be stored: a range whose 2^25 - 1 m extension flag
// disagrees, or a GLONASS band without a carrier frequency.
bool predictRange(const k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *epoch, unsigned i, unsigned j);

// Decodes a clock block coded against `refClock` (both 66-byte raw blocks)
// from the stream, adds its length byte to `*recordLength`, and sets each
// item's value width to the fewest bytes that hold its value.
void decodeClockBlockDelta(std::uint8_t *clock, const std::uint8_t *refClock, k01_byte_reader *stream,
                           unsigned *recordLength);

struct k01_reader;
// Initial state: zeroed references, mode 0 (called by k01_reader_create).
void k01_compressed_state_init(k01_reader *reader);
// A state of the caller's own (outside a reader) made ready for another
// stream: zeroed as a new one, except that the text writer keeps its memory,
// cleared to what it held when allocated (k01_obs_writer_clear). The
// settings are then the caller's to give again; the memory is the caller's
// to release (k01_obs_writer_release).
void k01_compressed_state_restart(k01_compressed_state *c);
// The expansion's pre-decoders of types 36 to 39: they read the reader's
// record image and rebuild the plain record into its expanded record.
void k01_predecode_compressed(k01_reader *reader, bool checksum, k01_status *status);
