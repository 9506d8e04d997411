// Generators of the DAT record types without a week, with the decoded
// structures a reader must hold after reading them.
//
// The generator writes every record field by field and, beside it, records
// where the field must land in the decoded structure, so tests can compare
// what the reader decoded against what was written.
#pragma once

#include <array>

#include "tests/gen/dat_gen.h"

namespace datgen {

// The decoded structure of each type after the records appended so far, as
// the reader keeps them (zero before the first record of a type; a record
// overwrites only what it carries, except type 27, which clears its
// structure). Types 14, 22, 23 and 24 share the body buffer, kept under 14.
struct DecodedModel {
    std::array<Bytes, 103> rec;
    Bytes &of(unsigned type);
};

// Like append_other_record, and updates `model` with what the record must
// decode to.
void append_other_record(Bytes &out, RecordKind kind, Rng &rng, DecodedModel &model);

// Record types whose body byte 4 selects the layout: kind.subtype is that
// selector (the header's subtype byte is 0). For the types with a two-byte
// length (17, 27, 29, 98, 99), kind.subtype names a layout variant.
bool selector_type(unsigned type);

} // namespace datgen
