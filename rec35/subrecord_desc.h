// Record 35 sub-record descriptors: one table per subtype drives the one
// decoder family (rec35/subrecord_engine.cpp).
//
// HOW TO ADD A SUBTYPE
//  1. Write its schema text as rec35/schemas/<subtype>.avsc: CRLF line ends,
//     two-blank indentation, one field per line, top-level members in the
//     order "type", "name" ("rec35_sub<N>"), "namespace" ("k01lib"),
//     "version", "description", "fields"; `"version": N,` with one blank
//     after the colon. The build embeds every file of that folder
//     (rec35/schemas.cmake); nothing else needs registering for the text.
//  2. Declare its plain structure (packed, `#pragma pack(1)`): the i64
//     version, then one member per schema field in schema order: i32 for a
//     long, f64 for a scaled long, f64 / f32 for double / float,
//     rec35_array_t for bytes and arrays, nested records inline.
//  3. Describe the fields in the same order with the constructors below and
//     wrap them in a rec35_subtype_desc; declare both `inline constexpr` in a
//     header so the table can check sizes at compile time:
//         inline constexpr rec35_field rec35_sub12_fields[] = {
//             {"gps_week", rec35_long(REC35_PREVIOUS)},
//             {"gps_msecs", rec35_long(REC35_LINEAR)},
//             {"zupt_info", rec35_long(REC35_PREVIOUS)},
//         };
//         inline constexpr rec35_subtype_desc rec35_sub12_desc = {12, rec35_record(rec35_sub12_fields)};
//     Arrays: rec35_array(items) where `items` is a named constexpr
//     rec35_type (rec35_long(...), rec35_bytes(), another array, or
//     rec35_record(fields) for an array of records). A scaled long:
//     rec35_long_scaled(method, k), plain f64 = value * 2^-k.
//  4. Put it in its slot of rec35_subtype_table (rec35/subtype_table.cpp):
//     `{&rec35_sub12_desc, sizeof(rec35_sub12_t)}`; the table checks that
//     the descriptor's plain layout has exactly that size.
//  5. Optional hooks in rec35_subtype_desc, all none by default: a check
//     after the delta step, a plain builder of its own (with its release)
//     for a plain structure that is not the schema-order layout, the
//     satellite-system relabelling, the conversion into another record
//     type run by the expansion's post-step, and the walks compiled from
//     the descriptor for a subtype read at high rates
//     (rec35/subrecord_compiled.h).
// The engine does everything else: schema sub-records and versions, the
// cached (resolved) reader with its check of every field's name and type,
// the delta coding, the plain copy, the array growth and every release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "k01/rec35_types.h"
#include "k01/k01.h"
#include "k01/k01_status.h"

struct k01_reader;

// Avro type of a field.
enum rec35_avro_type : std::uint8_t {
    REC35_LONG,
    REC35_DOUBLE,
    REC35_FLOAT,
    REC35_BYTES,
    REC35_ARRAY,
    REC35_RECORD,
};

// Prediction method of a delta-coded long; REC35_NO_DELTA for a long taken as
// transmitted (every double, float and bytes field is never delta-coded).
enum rec35_delta_method : std::int8_t {
    REC35_NO_DELTA = -1,
    REC35_PREVIOUS = 0, // predicted by the previous value
    REC35_LINEAR = 1,   // predicted by linear extrapolation of the last two values
};

struct rec35_field;

// The type of a field or of an array's elements.
struct rec35_type {
    rec35_avro_type avro;
    rec35_delta_method delta = REC35_NO_DELTA; // longs only
    std::uint8_t scale = 0;                    // longs: 0 plain i32; k > 0 plain f64 = value * 2^-k
    const rec35_type *items = nullptr;         // arrays: the element type
    const rec35_field *fields = nullptr;       // records: the fields, in schema order
    std::uint16_t field_count = 0;
};

struct rec35_field {
    const char *name; // the field's name in the schema, checked when a reader is opened
    rec35_type type;
};

constexpr rec35_type rec35_long(rec35_delta_method method) { return {REC35_LONG, method, 0, nullptr, nullptr, 0}; }
constexpr rec35_type rec35_long_scaled(rec35_delta_method method, std::uint8_t k)
{
    return {REC35_LONG, method, k, nullptr, nullptr, 0};
}
constexpr rec35_type rec35_double() { return {REC35_DOUBLE}; }
constexpr rec35_type rec35_float() { return {REC35_FLOAT}; }
constexpr rec35_type rec35_bytes() { return {REC35_BYTES}; }
constexpr rec35_type rec35_array(const rec35_type &items) { return {REC35_ARRAY, REC35_NO_DELTA, 0, &items, nullptr, 0}; }
template <std::size_t N>
constexpr rec35_type rec35_record(const rec35_field (&fields)[N])
{
    return {REC35_RECORD, REC35_NO_DELTA, 0, nullptr, fields, std::uint16_t(N)};
}

// Sizes in the decoded structure (every long 64 bits) and in the plain
// structure; records are laid out packed, members in schema order.
constexpr std::size_t rec35_decoded_size(const rec35_type &t)
{
    switch (t.avro) {
    case REC35_LONG: case REC35_DOUBLE: return 8;
    case REC35_FLOAT: return 4;
    case REC35_BYTES: case REC35_ARRAY: return sizeof(rec35_array_t);
    case REC35_RECORD: {
        std::size_t n = 0;
        for (std::size_t i = 0; i < t.field_count; ++i)
            n += rec35_decoded_size(t.fields[i].type);
        return n;
    }
    }
    return 0;
}

constexpr std::size_t rec35_plain_size(const rec35_type &t)
{
    switch (t.avro) {
    case REC35_LONG: return t.scale ? 8 : 4;
    case REC35_DOUBLE: return 8;
    case REC35_FLOAT: return 4;
    case REC35_BYTES: case REC35_ARRAY: return sizeof(rec35_array_t);
    case REC35_RECORD: {
        std::size_t n = 0;
        for (std::size_t i = 0; i < t.field_count; ++i)
            n += rec35_plain_size(t.fields[i].type);
        return n;
    }
    }
    return 0;
}

// Offset of field `index` of a record type in the decoded and in the plain
// layout (for hooks that read the decoded structure or build their own).
constexpr std::size_t rec35_decoded_offset(const rec35_type &record, std::size_t index)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < index && i < record.field_count; ++i)
        n += rec35_decoded_size(record.fields[i].type);
    return n;
}
constexpr std::size_t rec35_plain_offset(const rec35_type &record, std::size_t index)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < index && i < record.field_count; ++i)
        n += rec35_plain_size(record.fields[i].type);
    return n;
}

// The number of type nodes in a type: itself, its element type or its
// fields, and theirs (for tables with one entry per node).
constexpr std::size_t rec35_node_count(const rec35_type &t)
{
    std::size_t n = 1;
    if (t.avro == REC35_ARRAY)
        n += rec35_node_count(*t.items);
    else if (t.avro == REC35_RECORD)
        for (std::size_t i = 0; i < t.field_count; ++i)
            n += rec35_node_count(t.fields[i].type);
    return n;
}

// True when any long of the type is delta-coded.
constexpr bool rec35_has_delta(const rec35_type &t)
{
    switch (t.avro) {
    case REC35_LONG: return t.delta != REC35_NO_DELTA;
    case REC35_ARRAY: return rec35_has_delta(*t.items);
    case REC35_RECORD:
        for (std::size_t i = 0; i < t.field_count; ++i)
            if (rec35_has_delta(t.fields[i].type))
                return true;
        return false;
    default: return false;
    }
}

// The decoded structure is the i64 writer's version followed by the root
// record's members; the plain structure likewise.
constexpr std::size_t REC35_VERSION_SIZE = 8;

struct rec35_subtype_desc;

// Runs after the delta step on the decoded structure (the version first, then
// the root record's members); sets a status to refuse the sub-record.
typedef void (*rec35_check_hook)(const rec35_subtype_desc &desc, const std::uint8_t *decoded, k01_status *status);
// Builds the plain structure in `*plain` (creating it when none) from the
// decoded structure, instead of the schema-order copy; out of memory: 17.
typedef void (*rec35_build_hook)(const rec35_subtype_desc &desc, const std::uint8_t *decoded, void **plain,
                                 k01_status *status);
// Frees what a plain structure made by a build hook owns, and the structure.
typedef void (*rec35_release_hook)(void *plain);
// Satellite-system relabelling of a plain structure (run when the reader's
// sys7ToSys10 option is on, for every non-schema sub-record of the subtype).
typedef void (*rec35_relabel_hook)(void *plain);
// Conversion of a delivered key or delta sub-record into a record of another
// type (the expansion's post-step, when `convert_option` is on): fills that
// type's decoded structure in the reader, sets the current header's type and
// length bytes, writes the new type through `type_out` and returns the new
// DAT length (0 with a status set when it cannot convert).
typedef std::uint16_t (*rec35_convert_hook)(k01_reader *reader, const void *plain, std::uint16_t *type_out,
                                            k01_status *status);

// The walk of a datum and the delta-and-plain pass compiled from the
// descriptor (rec35/subrecord_compiled.h); they replace the run-time walks
// of the engine for subtypes read at high rates.
struct rec35_cursor;
typedef bool (*rec35_walk_hook)(rec35_cursor &cursor, std::uint8_t *members, bool *storage_failed);
typedef void (*rec35_finish_hook)(std::uint8_t *members, std::uint8_t *pred, std::uint8_t *hist,
                                  std::uint8_t *plain_members, bool key, k01_status *status);
struct rec35_compiled_t {
    rec35_walk_hook walk;
    rec35_finish_hook finish;  // the delta coding undone and the plain structure built
    rec35_finish_hook undelta; // the delta coding undone alone (`plain_members` unused)
    rec35_finish_hook plain;   // the plain structure built alone (`pred`, `hist` unused)
};

// Conversion straight from the decoded structure (its delta coding undone),
// for a subtype whose converted record is read at high rates: the plain
// structure is then built only when it is asked for. Does what the
// subtype's `convert` does on the plain structure that `relabel` (when
// `relabel` is true) has been run on.
typedef std::uint16_t (*rec35_convert_decoded_hook)(k01_reader *reader, const std::uint8_t *decoded, bool relabel,
                                                    std::uint16_t *type_out, k01_status *status);

struct rec35_subtype_desc {
    std::uint32_t subtype;
    rec35_type root; // a REC35_RECORD: the schema's fields
    rec35_check_hook after_delta = nullptr;
    rec35_build_hook build_plain = nullptr;
    rec35_release_hook release_plain = nullptr; // required with build_plain
    rec35_relabel_hook relabel = nullptr;
    rec35_convert_hook convert = nullptr;
    std::uint8_t k01_expand_t::*convert_option = nullptr; // the option that switches `convert` on
    // With build_plain: the plain structure's own layout as a record type
    // (longs stand for i32, scaled longs for f64), so that generic readers
    // of plain structures (k01dump --struct) can walk it; none otherwise.
    const rec35_type *plain_shape = nullptr;
    // The compiled walks (`&rec35_compile<root>`), none for the run-time ones;
    // not with after_delta or build_plain.
    const rec35_compiled_t *compiled = nullptr;
    // With `convert` and `compiled`: the conversion from the decoded structure.
    rec35_convert_decoded_hook convert_decoded = nullptr;
};

// The layout of a subtype's plain structure after its version.
inline const rec35_type *rec35_plain_shape(const rec35_subtype_desc &d)
{
    return d.build_plain ? d.plain_shape : &d.root;
}

// One slot of the subtype table: the descriptor (none while a subtype has no
// decoder yet: its sub-records are delivered undecoded) and the size of its
// plain structure.
struct rec35_subtype_entry {
    const rec35_subtype_desc *desc;
    std::size_t plain_size;
};

// The table, in slot order (rec35_slot_subtypes).
extern const rec35_subtype_entry rec35_subtype_table[REC35_SLOTS];

// The descriptor of a subtype, or none.
const rec35_subtype_desc *rec35_desc_for(std::uint64_t subtype);

// A compiled schema text with its length (the terminating zero byte counted),
// or none for a subtype without one.
const char *rec35_schema_text(std::uint32_t subtype, std::uint32_t *length);
