// The repair tool's record walk, week repair and record writers.
//
// The walk copies a DAT stream to an output stream and keeps one invariant:
// the output holds every input byte, in order, and has the input's length.
// The only bytes that may differ are the week fields that the repair raises
// (plus bytes 22 to 27 of a repaired type-5 subtype-1 record) and the two
// normalisations of re-serialization (type 12: the field at record offset 44
// when it was 0; type 19 subtype 6: its first field).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "k01/k01.h"
#include "k01/k01_records.h"

// Weeks below this are raised by one rollover of the 10-bit week counter.
constexpr std::uint16_t K01_WEEK_THRESHOLD = 1800;
constexpr std::uint16_t K01_WEEK_ROLLOVER = 1024;

enum k01_repair_result : int {
    K01_REPAIR_DONE = 0,
    K01_REPAIR_READ_FAILED = 1,   // the input could not be read (or positioned)
    K01_REPAIR_WRITE_FAILED = 2,  // the output could not be written
    K01_REPAIR_NO_READER = 3,     // out of memory, or a file type other than DAT
};

// Walks the DAT stream `in` (binary, at its start) record by record and
// writes the repaired copy to `out`. Failed reads are reported as
// "Error = %d\n" on `diag` (none: not reported), except statuses 1 and 6.
// Only DAT input (file type 0) is walked. The walk creates its own reader
// unless one is given (which it then leaves to the caller).
int repair_records(std::FILE *in, int file_type, std::FILE *out, std::FILE *diag = stderr,
                   k01_reader_t *reader = nullptr);

// The week repair rule of a record type: where its week lies, whether it is
// compared as a signed number, and which subtypes it applies to.
struct k01_week_rule {
    std::uint8_t type;
    std::uint8_t offset;       // record offset of the little-endian week
    bool is_signed;            // compared as a signed 16-bit number
    bool raw;                  // patched in the raw record (else repaired in the structure)
    std::uint32_t subtypes;    // bit s: applies to subtype s; 0: every subtype
    std::uint32_t normalised;  // bit s: written back whatever its week; K01_EVERY_SUBTYPE: all
};
constexpr std::uint32_t K01_EVERY_SUBTYPE = 0xFFFFFFFF;

// The rules of all week-carrying types (at most 8).
std::span<const k01_week_rule> k01_week_rules();
// The rule of `type`, or none for a type without a week.
const k01_week_rule *k01_week_rule_of(unsigned type);
// Whether the rule applies to a record of this subtype.
bool k01_week_rule_applies(const k01_week_rule &rule, unsigned subtype);
// Whether a record of this subtype is written back from its structure
// whatever its week, its written form normalising a field.
bool k01_week_rule_normalises(const k01_week_rule &rule, unsigned subtype);
// A week raised by 1024 when it is below 1800 (16-bit arithmetic).
inline std::uint16_t k01_repaired_week(std::uint16_t week, bool is_signed)
{
    const bool below = is_signed ? std::int16_t(week) < std::int16_t(K01_WEEK_THRESHOLD) : week < K01_WEEK_THRESHOLD;
    return below ? std::uint16_t(week + K01_WEEK_ROLLOVER) : week;
}

// Applies the rule of the record's type to the raw record `rec` of `length`
// bytes, in place. Fields that do not lie wholly within the record are left
// alone. Returns true when the week was raised.
bool k01_patch_week(std::uint8_t *rec, std::size_t length);
// Applies the rule of the record's type to its decoded structure in the
// reader (types 12, 19, 21, 25 and 40). Returns true when the week was raised.
bool k01_repair_structure(k01_reader_t *reader);

// Record writers: serialize the reader's current header and decoded structure
// of types 12, 19, 21, 25 and 40 into `out` (at least K01_WRITER_MAX bytes)
// and return the byte count. k01_writer_length gives that count without
// writing, or 0 when the writer cannot reproduce such a record (a subtype
// without a layout, a count beyond the structure).
constexpr std::size_t K01_WRITER_MAX = 1024;
std::size_t k01_writer_length(k01_reader_t *reader);
std::size_t k01_write_record(k01_reader_t *reader, std::uint8_t *out);
