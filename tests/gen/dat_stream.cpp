/*
 * Builds reproducible DAT test streams from one seeded generator, passed by reference down the
 * call chain. make_stream appends records to a single buffer, each optionally preceded by junk,
 * and can end with a partial one. Every draw advances the shared state, so adding or reordering
 * draws changes all later output for a seed.
 */
#include "tests/gen/dat_stream.h"

namespace datgen {

std::uint16_t random_week(Rng &rng)
{
    static constexpr std::uint16_t kEdges[] = {1799, 1800, 0, 32768, 65535, 1023, 2047};
    const std::uint32_t r = rng.below(100);
    if (r < 5)
        return kEdges[rng.below(std::size(kEdges))];
    // Values 5 to 51 give 47 percent below 1800; the remaining 48 percent fall in 1800 to 2799.
    if (r < 52)
        return std::uint16_t(rng.below(1800));
    return std::uint16_t(1800 + rng.below(1000));
}

void append_random_record(Bytes &out, Rng &rng, unsigned week_percent)
{
    const auto week = week_kinds();
    const auto other = other_kinds();
    std::uint32_t pick = rng.below(std::uint32_t(week.size() + other.size()));
    if (week_percent && !other.empty())
        pick = rng.below(100) < week_percent ? rng.below(std::uint32_t(week.size()))
                                             : std::uint32_t(week.size()) + rng.below(std::uint32_t(other.size()));
    // One index spans both lists, week kinds first: with 7 of those, pick 9 means other[2].
    if (pick < week.size())
        append_week_record(out, week[pick], random_week(rng), rng);
    else
        append_other_record(out, other[pick - week.size()], rng);
}

void append_junk(Bytes &out, Rng &rng)
{
    const std::uint32_t n = 1 + rng.below(8);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t b = rng.byte();
        out.push_back(b == 116 ? 117 : b);
    }
}

void append_stream_record(Bytes &out, Rng &rng, const StreamOptions &opt)
{
    if (opt.junk_percent && rng.below(100) < opt.junk_percent)
        append_junk(out, rng);
    append_random_record(out, rng, opt.week_percent);
}

void append_truncated_record(Bytes &out, Rng &rng)
{
    Bytes rec;
    append_random_record(rec, rng);
    // A 20-byte record keeps 1 to 19 bytes, so the cut may fall inside the header.
    const std::size_t keep = 1 + rng.below(std::uint32_t(rec.size() - 1));
    out.insert(out.end(), rec.begin(), rec.begin() + std::ptrdiff_t(keep));
}

Bytes make_stream(std::uint64_t seed, std::size_t records, const StreamOptions &opt)
{
    Rng rng(seed);
    Bytes out;
    for (std::size_t i = 0; i < records; ++i)
        append_stream_record(out, rng, opt);
    if (opt.truncate)
        append_truncated_record(out, rng);
    return out;
}

} // namespace datgen
