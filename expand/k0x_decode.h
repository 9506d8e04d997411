// Shared pieces of the K0x record decoders.
//
// A plain K0x record in full form is: lead byte 0x02, length low byte, type,
// a fourth byte (length high byte for the 16-bit-length types, else the
// first body byte), the body, a two-byte checksum and the end byte 0x03. The
// decoders read it big-endian through k01_bytes, so any offset at or beyond
// the record's end reads as zero; they write only inside their structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "reader/k01_layout.h"
#include "reader/reader_state.h"

// Writes the reader's current header as a DAT record of `type` would carry it
// and returns `dat_length`. `byte2` is the DAT subtype for types with one.
inline std::uint16_t k01_k0x_put_header(k01_reader *reader, unsigned dat_length, std::uint8_t byte2,
                                        std::uint8_t type)
{
    reader->header[0] = 116;
    reader->header[1] = std::uint8_t(dat_length);
    reader->header[2] = byte2;
    reader->header[3] = type;
    return std::uint16_t(dat_length);
}

// The same for the types whose DAT header holds a 16-bit length.
inline std::uint16_t k01_k0x_put_long_header(k01_reader *reader, unsigned dat_length, std::uint8_t type)
{
    return k01_k0x_put_header(reader, dat_length, std::uint8_t(dat_length >> 8), type);
}

// Body bytes of a K0x record from offset `from` up to the checksum (the last
// three bytes are checksum and end byte); 0 when the record is shorter.
inline std::size_t k01_k0x_body_span(k01_bytes rec, std::size_t from)
{
    return rec.size() >= from + 3 ? rec.size() - from - 3 : 0;
}

// The record without its checksum and end byte: fields and counted entries
// read through this view end where the record's content ends.
inline k01_bytes k01_k0x_fields(k01_bytes rec)
{
    return rec.first(rec.size() >= 3 ? rec.size() - 3 : 0);
}

// Copies those fields of a layout table whose structure bytes lie in
// [lo, hi), clipping runs of fields (and byte strings) to that range. A K0x
// record often carries only part of its DAT twin's layout at one shift and
// the rest at another; this reads each part from the one table.
void k01_copy_fields_within(void *dst, std::size_t dst_size, k01_bytes rec, std::span<const k01_field> table,
                            std::size_t lo, std::size_t hi, k01_order order, int shift);

// A scaled integer field of a K0x record: `width` bytes at `rec` (signed or
// not) times 2^exponent, stored as f64 or f32 at `dst`.
struct k01_scaled_field {
    std::uint16_t rec;
    std::uint16_t dst;
    std::uint8_t width;
    std::int8_t exponent;
    bool is_signed;
    bool as_f32;
};

constexpr k01_scaled_field k01_sf64(std::uint16_t rec, std::uint16_t dst, std::uint8_t width, std::int8_t e,
                                    bool is_signed = true)
{
    return k01_scaled_field{rec, dst, width, e, is_signed, false};
}
constexpr k01_scaled_field k01_sf32(std::uint16_t rec, std::uint16_t dst, std::uint8_t width, std::int8_t e,
                                    bool is_signed = true)
{
    return k01_scaled_field{rec, dst, width, e, is_signed, true};
}

template <std::size_t N>
constexpr std::size_t k01_scaled_layout_end(const k01_scaled_field (&table)[N])
{
    std::size_t end = 0;
    for (const k01_scaled_field &f : table) {
        std::size_t e = f.dst + (f.as_f32 ? 4u : 8u);
        if (e > end)
            end = e;
    }
    return end;
}

// Reads every scaled field of `table` (record offsets shifted by `shift`).
void k01_copy_scaled(void *dst, k01_bytes rec, const k01_scaled_field *table, std::size_t n, int shift = 0);

template <std::size_t N>
inline void k01_copy_scaled_layout(void *dst, k01_bytes rec, const k01_scaled_field (&table)[N], int shift = 0)
{
    k01_copy_scaled(dst, rec, table, N, shift);
}
