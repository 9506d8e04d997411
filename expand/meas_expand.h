// Expansion of the K01 measurement epoch (record type 27) into
// k01_meas_epoch_t, with Doppler derivation against the previous epoch.
#pragma once

#include <cstdint>

#include "reader/k01_bytes.h"
#include "k01/meas_epoch.h"
#include "reader/reader_state.h"

// What the expansion keeps from epoch to epoch, laid over the reader's type-27
// work area.
#pragma pack(push, 1)
struct k01_meas_work27 {
    // The last epoch decoded to the end, before the satellite filter, so a
    // satellite the filter removed can still be matched by the next epoch.
    k01_meas_epoch_t prevEpoch;
    // Only the doppler values and bit 2 of measFlags are used: entry (i, j)
    // is the Doppler value that a cycle slip in the next epoch takes for the
    // signal that is now satellite i, signal j.
    k01_meas_epoch_t dopplerStore;
};
#pragma pack(pop)
static_assert(sizeof(k01_meas_work27) == sizeof(k01_expand_state::work27));

inline k01_meas_work27 *k01_meas_work(k01_reader *reader)
{
    return reinterpret_cast<k01_meas_work27 *>(reader->expand.work27);
}

// The epoch's length as a DAT type-27 record, its 4-byte header included:
// the block lengths of the header, the clock block and every satellite and
// signal kept.
std::uint16_t k01_meas_dat_length(const k01_meas_epoch_t &ep);

// Reads the plain K01 type-27 record in full form `rec` (the epoch starts at
// offset 4) into `ep` under the satellite renumbering options of `opt`.
// False, with the satellites read so far, when the epoch claims more
// satellites or signals than the structure holds.
// `used` holds on entry how many satellite entries of `ep` may hold values
// (the entries behind them are zeros) and on return the same for the epoch
// read; the form without it clears every entry.
bool parseRec27(k01_bytes rec, const k01_expand_t &opt, k01_meas_epoch_t &ep, unsigned &used);
inline bool parseRec27(k01_bytes rec, const k01_expand_t &opt, k01_meas_epoch_t &ep)
{
    unsigned used = K01_MEAS_MAX_SVS;
    return parseRec27(rec, opt, ep, used);
}

// Keeps the satellites whose first signal has tracking class 0, 4 or 5; the
// others are removed and the following satellites move down.
void dropUnwantedTrackingClasses(k01_meas_epoch_t &ep);

// Decodes the plain K01 type-27 record in full form `rec` (the epoch starts
// at offset 4) into the reader's type-27 structure, derives Doppler values as
// the reader's options say, writes the current header (116, length low, length
// high, 27) and returns the epoch's length as a DAT record, or 0 when no epoch
// with satellites was produced. An invalid dopplerControl option ends the
// process with exit status 2.
std::uint16_t expandRec27(k01_reader *reader, k01_bytes rec);
