// Synthetic DAT streams: random records of every generated kind, weeks on
// both sides of 1800, optional junk between records and a cut-short tail.
#pragma once

#include <cstdint>

#include "tests/gen/dat_gen.h"

namespace datgen {

struct StreamOptions {
    unsigned junk_percent = 0;  // chance, per record, of 1 to 8 junk bytes before it
    bool truncate = false;      // end with a record cut short
    unsigned week_percent = 0;  // chance of a week-carrying record (0: as often as any kind)
};

// A week below 1800 about half of the time, with the edge values 1799, 1800,
// 0, 32768 and 65535 now and then.
std::uint16_t random_week(Rng &rng);

// One record of a kind drawn from week_kinds() and other_kinds(); with
// `week_percent` set, a week-carrying kind that often.
void append_random_record(Bytes &out, Rng &rng, unsigned week_percent = 0);

// 1 to 8 bytes, none of them the sync byte, so framing resumes at the next record.
void append_junk(Bytes &out, Rng &rng);

// One record preceded, by chance, by junk.
void append_stream_record(Bytes &out, Rng &rng, const StreamOptions &opt);

// A record cut short: its header and part of its body.
void append_truncated_record(Bytes &out, Rng &rng);

// A whole stream of `records` records.
Bytes make_stream(std::uint64_t seed, std::size_t records, const StreamOptions &opt);

} // namespace datgen
