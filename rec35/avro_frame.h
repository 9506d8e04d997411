// The Avro decoding frame shared by every Record 35 subtype: writer's schema
// and version rule, the cached (matched or resolved) reader that reads a
// datum straight into the engine's decoded structure, growable arrays and
// the delta arithmetic.
#pragma once

#include <avro.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "k01/rec35_types.h"
#include "k01/k01_status.h"
#include "reader/diagnostics.h"

struct rec35_type;
struct rec35_cursor;

struct rec35_avro_cache_t; // the libavro objects of one subtype, all owned (avro_frame.cpp)
struct rec35_layout_node;  // the descriptor's sizes and offsets (subrecord_engine.cpp)

// The state of one subtype's decoder (one per slot, created on first use).
struct rec35_decoder_t {
    std::int64_t library_version;   // version of the compiled schema
    std::int64_t file_version;      // version of the writer's schema last received
    rec35_buffer_t writer_schema;   // that schema's text as received
    rec35_avro_cache_t *reader_cache; // opened by the first data sub-record
    std::uint8_t schema_loaded;
    std::uint8_t *history;          // delta shadows, shaped like `decoded`
    std::uint8_t *prediction;
    std::uint8_t key_required;      // the next data sub-record must be a key record
    std::uint8_t *decoded;          // i64 version, then the schema's members (longs 64-bit)
    rec35_layout_node *layout;      // computed when the decoder is created
    // A sub-record delivered only as its conversion leaves its plain
    // structure unbuilt until it is asked for (rec35_plain_complete):
    std::uint8_t plain_deferred;    // `decoded` holds values whose plain structure is not built
    std::uint8_t plain_relabel;     //   and is to be relabelled when it is
    std::uint8_t *spare;            // meanwhile the next datum is read here, `decoded` kept until it is accepted
};

// Byte buffers: `assign` grows the buffer to exactly `n` when it is smaller
// and copies; false (nothing changed) when memory cannot be had.
bool rec35_buffer_assign(rec35_buffer_t *b, const std::uint8_t *bytes, std::size_t n);
bool rec35_buffer_append(rec35_buffer_t *b, const std::uint8_t *bytes, std::size_t n);
void rec35_buffer_release(rec35_buffer_t *b);

// Arrays: reserve at least `count` elements of `size` bytes (new ones zero);
// nothing when a status is already set; out of memory: status 17, capacity 0.
void rec35_array_reserve(rec35_array_t *a, std::int64_t count, std::size_t size, k01_status *status);
void rec35_array_release(rec35_array_t *a);

// The "version" member of a schema text (bytes up to `length`): 1 to 65535,
// or status 19.
k01_status get_avro_schema_version(const std::uint8_t *text, std::size_t length, std::int64_t *version,
                                   k01_status *status);

// A schema sub-record of `subtype`: the assembled bytes become the content's
// payload and the decoder's writer's schema, whose version is read and
// compared with the compiled schema's.
k01_status rec35_take_schema(std::uint32_t subtype, const rec35_buffer_t &assembly, rec35_decoder_t *dec,
                             rec35_buffer_t *payload, k01_status *status);

// Decodes the assembled sub-record into the decoded structure's members at
// `members`, laid out for `root` (opening the cached reader first, which
// checks once that the compiled schema and the descriptor agree). A datum of
// the compiled schema's version is read by `walk` when the subtype has one
// compiled from its descriptor, else by the run-time bounds walk. Arrays
// keep their capacity between data; out of memory is status 17.
k01_status rec35_read_datum(std::uint32_t subtype, const rec35_type &root,
                            bool (*walk)(rec35_cursor &, std::uint8_t *, bool *), const rec35_buffer_t &assembly,
                            rec35_decoder_t *dec, std::uint8_t *members, k01_status *status);

void rec35_cache_release(rec35_avro_cache_t **cache);

// Undoes the delta coding of one slot: in a delta record (key clear) x is the
// residual against `prediction`; then the shadows advance by the method
// (0 previous value, 1 linear). 64-bit wrapping arithmetic.
inline void rec35_undelta(std::int64_t *x, std::int64_t *prediction, std::int64_t *history, bool key, int method)
{
    auto wrap_add = [](std::int64_t a, std::int64_t b) { return std::int64_t(std::uint64_t(a) + std::uint64_t(b)); };
    if (!key)
        *x = wrap_add(*x, *prediction);
    if (method == 0) {
        *prediction = *x;
        if (key)
            *history = 0;
    } else if (method == 1) {
        *prediction = std::int64_t(2 * std::uint64_t(*x) - std::uint64_t(*history));
        if (key)
            *prediction = *x;
        *history = *x;
    } else {
        k01_diag("Unknown prediction method (%d) for delta encoding\n", method);
    }
}
