// The repair tool's lossless invariant, checked independently of the walk.
//
// The input is framed here on its own (sync byte 116, length from header
// bytes 1 and 2 by type) to find the records a repair may touch. The output
// must have the input's length; a byte may differ only inside a complete
// record, in the week field of a type and subtype the repair applies to (and
// there the new week must be the old one raised by 1024 when below 1800), in
// bytes 22 to 27 of a repaired type-5 subtype-1 record, in the field at
// offset 44 of a type-12 record whose value there was 0, or in the first
// field of a type-19 subtype-6 record. Every week that the rules raise must
// have been raised.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace datgen {

// Empty when `out` is a correct repair of `in`, otherwise what is wrong.
std::string check_repair(std::span<const std::uint8_t> in, std::span<const std::uint8_t> out);

// Runs the repair walk over `in` in memory and returns the output; `errors`
// receives what the walk reported.
std::vector<std::uint8_t> run_repair(std::span<const std::uint8_t> in, std::string *errors = nullptr,
                                     int *result = nullptr);

} // namespace datgen
