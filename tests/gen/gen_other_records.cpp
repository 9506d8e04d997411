// Placeholder: generators of the record types without a week.
#include "tests/gen/dat_gen.h"

namespace datgen {
std::span<const RecordKind> other_kinds() { return {}; }
void append_other_record(Bytes &, RecordKind, Rng &) {}
} // namespace datgen
