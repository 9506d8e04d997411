// The compiled form of the shared layout tables.
//
// Every table that lives in one place for the whole library (an `inline
// constexpr` table of reader/rec_layouts.h or reader/rec_week_layouts.h) is
// also compiled, once per byte order, into a routine of straight-line loads
// and stores: the fields, their kinds and their offsets are constants of the
// routine, so no field is looked at while a record is copied. k01_copy_fields
// finds the routine from the table's address and length and runs it when the
// whole table lies inside the record and the structure; a record that ends
// early, a shift that puts a field before the record, a structure too short,
// a part of a table and a decoder's local table go through the interpreting
// loop, which handles each field on its own. Both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "reader/k01_layout.h"

// One compiled table: `copy[order]` copies every field of `table` from
// `rec + shift` into `dst`, without any check; the caller makes sure that
// rec_begin + shift >= 0, rec_end + shift <= record size and dst_end <=
// structure size.
struct k01_expanded_layout {
    const k01_field *table;
    std::size_t n;
    void (*copy[2])(std::uint8_t *dst, const std::uint8_t *rec, std::ptrdiff_t shift); // by k01_order
    std::size_t rec_begin; // lowest record offset a field reads
    std::size_t rec_end;   // end of the record bytes the fields read
    std::size_t dst_end;   // end of the structure bytes the fields write
};

// Every compiled table.
std::span<const k01_expanded_layout> k01_expanded_layouts();

// The compiled form of (table, n), or none.
const k01_expanded_layout *k01_find_expanded(const k01_field *table, std::size_t n);

// The interpreting loop alone: same contract as k01_copy_fields.
void k01_copy_fields_interpreted(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table,
                                 std::size_t n, k01_order order, int shift = 0);
