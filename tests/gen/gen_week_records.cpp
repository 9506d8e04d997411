// Placeholder: generators of the week-carrying record types.
#include "tests/gen/dat_gen.h"

namespace datgen {
std::span<const RecordKind> week_kinds() { return {}; }
void append_week_record(Bytes &, RecordKind, std::uint16_t, Rng &) {}
} // namespace datgen
