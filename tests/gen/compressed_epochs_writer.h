// Compressed measurement epochs for tests, benchmarks and fuzz corpora: the
// inverse of the rebuilding of types 36 to 39 into type-27 records, written
// from the format's description.
//
// The encoder keeps its own model of the two reference epochs that a reader
// keeps (the last epoch and the prediction of the next, extrapolated from
// the last two), on the stored field values and with the same wrap-around
// arithmetic, so every record it writes rebuilds into exactly the plain K01
// type-27 record of the epoch it was given. For each epoch it writes a key
// epoch (38) first and every `keyInterval` epochs, and otherwise the first
// form that can carry the epoch: a phase epoch (39) when only time, clock,
// phases and Doppler values changed and the ranges are those the phase
// change predicts, a short delta epoch (37) when no extended flag byte and
// no Doppler change is needed, else a full delta epoch (36).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/k0x_writer.h"

namespace k0xgen {

// A compressed record: its type, the bytes after the 4-byte head up to the
// two trailing bytes, and the checksum of the type-27 record it rebuilds to
// (carried in those trailing bytes in the full form).
struct CompressedRecord {
    std::uint8_t type;
    Bytes body;
    std::uint16_t checksum;
};

// The full form as a stream file holds it (02, length, type, length high
// byte, body, carried checksum; no end byte).
Bytes full_compressed(const CompressedRecord &r);
// As a record for the block writers (compact blocks carry no checksum).
Record as_record(const CompressedRecord &r);

struct EncoderModel; // the encoder's reference epochs

class CompressedEncoder {
  public:
    explicit CompressedEncoder(unsigned keyInterval = 60);
    ~CompressedEncoder();
    CompressedEncoder(const CompressedEncoder &) = delete;
    CompressedEncoder &operator=(const CompressedEncoder &) = delete;

    // Encodes the next epoch in the first form that can carry it.
    CompressedRecord encode(const MeasEpoch &e);
    // Encodes the next epoch as `type` (36 to 39); nothing when that type
    // cannot carry it (the model is then unchanged).
    std::optional<CompressedRecord> encode_as(const MeasEpoch &e, std::uint8_t type);
    // Sets the ranges of `e` to what a phase epoch rebuilds from the phases
    // of `e` and the last epoch; false before the first epoch.
    bool predict_ranges(MeasEpoch &e) const;
    // Forgets everything, as a reader does not know it yet.
    void reset();

  private:
    std::unique_ptr<EncoderModel> model_;
    unsigned keyInterval_;
    unsigned sinceKey_ = 0;
};

// A series of epochs that exercises the compressed forms, with the records
// that carry them. `plain` are the epochs (each delivered by its record);
// `records` the compressed records in the same order.
struct CompressedSeries {
    std::vector<MeasEpoch> plain;
    std::vector<CompressedRecord> records;
};

// Random epochs: several systems (GLONASS channels, the three BeiDou
// numberings), 1 to 6 signals, clock blocks, slip counters, 24-bit range
// differences, ranges beyond 2^25 m, satellites appearing and leaving, and
// runs of epochs that only a phase epoch or a short delta epoch changes.
CompressedSeries random_compressed_series(std::uint64_t seed, unsigned count, unsigned keyInterval = 20);

// `count` one-second epochs of realistic_epoch(nsv, nsig, t) with a key
// epoch every `keyInterval`.
CompressedSeries realistic_compressed_series(unsigned nsv, unsigned nsig, unsigned count, unsigned keyInterval);

// The plain type-27 record of an epoch, for the block writers.
Record plain_record(const MeasEpoch &e);

// A series as files: K04 block files of zlib blocks (compact records, at most
// `perBlock` in a block) and K00 stream files (full records, the compressed
// ones with their carried checksums), of the compressed records or of the
// same epochs as plain type-27 records.
Bytes compressed_k04(const CompressedSeries &s, unsigned perBlock = 64);
Bytes plain_k04(const CompressedSeries &s, unsigned perBlock = 64);
Bytes compressed_k00(const CompressedSeries &s);
Bytes plain_k00(const CompressedSeries &s);

} // namespace k0xgen
