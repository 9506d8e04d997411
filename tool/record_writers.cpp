// Record writers: the records of types 12, 19, 21, 25 and 40 written back
// from their decoded structures, little-endian, in their DAT layout. The
// layout tables the decoders read are read here in the other direction.
#include <algorithm>
#include <bit>
#include <cstring>

#include "tool/repair.h"
#include "reader/rec_layouts.h"

namespace {

// The host-order value of `width` bytes at `src`.
std::uint64_t fetch(const std::uint8_t *src, unsigned width)
{
    switch (width) {
    case 1: return *src;
    case 2: return k01_fetch<std::uint16_t>(src, 0);
    case 4: return k01_fetch<std::uint32_t>(src, 0);
    default: return k01_fetch<std::uint64_t>(src, 0);
    }
}

// Writes every field of `layout` from the structure `src` into the record
// `out`, little-endian; record offsets shifted by `shift`.
void emit(std::uint8_t *out, const std::uint8_t *src, k01_layout_t layout, std::size_t shift = 0)
{
    // src is not shifted, so a caller writing repeated entries advances it itself, as write40
    // does. Record bytes that no field covers keep what out held.
    for (const k01_field &f : layout) {
        std::uint8_t *o = out + f.rec + shift;
        const std::uint8_t *s = src + f.dst;
        if (f.kind == k01_kind::bytes) {
            std::memcpy(o, s, f.count);
            continue;
        }
        const unsigned w = k01_kind_width(f.kind);
        const unsigned sw = k01_kind_stored_width(f.kind);
        // Equal widths matter as well as byte order: a field stored wider than in the record has
        // to be narrowed value by value, even on a little-endian host.
        if (std::endian::native == std::endian::little && w == sw) {
            std::memcpy(o, s, std::size_t(f.count) * w); // host order is the record's order
            continue;
        }
        for (unsigned i = 0; i < f.count; ++i)
            k01_put_uint(o + i * w, fetch(s + i * sw, sw), w, k01_order::little);
    }
}

// Borrowed pointers into the reader. rec may be null, which both public functions check before
// length_of reads through it.
struct Record {
    const std::uint8_t *header;
    const std::uint8_t *rec;
};

Record current(k01_reader_t *reader)
{
    const std::uint8_t *h = k01_reader_header(reader);
    std::size_t capacity = 0;
    const void *rec = k01_reader_record(reader, h[3], &capacity);
    return {h, static_cast<const std::uint8_t *>(rec)};
}

// The count is one more than the number of elements, and 0 also means none: 3 gives 2.
std::size_t rec12_elements(unsigned count)
{
    return count < 2 ? 0 : std::min<std::size_t>(count - 1, K01_REC12_MAX_ELEMENTS);
}

// Returns 0 for a record that cannot be rebuilt from its structure. The writers rely on this check
// to keep their counts within the structure's arrays.
std::size_t length_of(const Record &r)
{
    const std::uint8_t sub = r.header[2];
    switch (r.header[3]) {
    case 12: {
        const unsigned count = r.rec[offsetof(rec12_t, count)];
        return count > K01_REC12_MAX_ELEMENTS + 1 ? 0 : k01_rec12_length(count);
    }
    case 19:
        if (sub >= std::size(k01_rec19_length))
            return 0;
        // Offset 0 selects a fixed length. Otherwise the subtype ends in a run sized by header
        // byte 1, and a record that stops before the run offset yields 0.
        if (k01_rec19_run_offset[sub] == 0)
            return k01_rec19_length[sub];
        return r.header[1] >= k01_rec19_run_offset[sub] ? r.header[1] : 0;
    case 21:
        return K01_REC21_LENGTH;
    case 25:
        if (sub == 0)
            return 39;
        // The flag adds a preamble byte and a 3-byte check value to the 40 bytes. write25 tests
        // the same flag and must agree, or the length would count unwritten bytes.
        if (sub == 2)
            return (r.rec[offsetof(rec25_t, sub2)] & K01_REC25_HAS_PARITY) ? 44 : 40;
        return 0;
    case 40: {
        const unsigned count = r.rec[offsetof(rec40_t, count)];
        return count > K01_REC40_MAX_ENTRIES ? 0 : 11 + K01_REC40_ENTRY_SIZE * count;
    }
    default:
        return 0;
    }
}

void write12(const Record &r, std::uint8_t *out)
{
    // A count of 13 implies 68 + 16 * 12 = 260 bytes, so header byte 1 becomes 4.
    const unsigned count = r.rec[offsetof(rec12_t, count)];
    // Header byte 1 is the low byte of the length the count implies.
    out[1] = std::uint8_t(k01_rec12_length(count));
    emit(out, r.rec, k01_layout_rec12);
    const std::size_t n = rec12_elements(count);
    // Described at run time because the size depends on the count: two doubles make one 16-byte
    // element. With n = 0 nothing is written.
    const k01_field values = k01_fx(K01_REC12_ELEMENTS_OFFSET, offsetof(rec12_t, elements), k01_kind::f64,
                                    std::uint16_t(2 * n));
    emit(out, r.rec, k01_layout_t(&values, 1));
}

void write19(const Record &r, std::uint8_t *out, std::size_t length)
{
    // The structure holds the body at record offset minus 4 in every layout.
    std::memcpy(out + 4, r.rec, length - 4);
}

void write25(const Record &r, std::uint8_t *out)
{
    if (r.header[2] == 0) {
        emit(out, r.rec, k01_layout_rec25_0);
        return;
    }
    emit(out, r.rec, k01_layout_rec25_2);
    const auto *s = reinterpret_cast<const rec25_t *>(r.rec);
    // Without the flag the structure still holds the preamble and check value the decoder worked
    // out, but the 40-byte record has no place for them.
    if (s->sub2.flags & K01_REC25_HAS_PARITY) {
        out[K01_REC25_PREAMBLE_OFFSET] = s->sub2.preamble;
        k01_put_uint(out + K01_REC25_CRC_OFFSET, s->sub2.crc, 3, k01_order::little);
    }
}

void write40(const Record &r, std::uint8_t *out)
{
    emit(out, r.rec, k01_layout_rec40);
    const unsigned count = r.rec[offsetof(rec40_t, count)];
    // Entries are equally far apart in record and structure, so one step moves both.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t step = i * K01_REC40_ENTRY_SIZE;
        emit(out, r.rec + step, k01_layout_rec40_entry, step);
    }
}

} // namespace

std::size_t k01_writer_length(k01_reader_t *reader)
{
    const Record r = current(reader);
    return r.rec ? length_of(r) : 0;
}

std::size_t k01_write_record(k01_reader_t *reader, std::uint8_t *out)
{
    const Record r = current(reader);
    const std::size_t length = r.rec ? length_of(r) : 0;
    // Refusal comes before the first write, so out stays untouched.
    if (length == 0)
        return 0;
    // The header is copied first because write12 then replaces byte 1. Types without a case do not
    // get here, as length_of returns 0 for them.
    std::memcpy(out, r.header, 4);
    switch (r.header[3]) {
    case 12: write12(r, out); break;
    case 19: write19(r, out, length); break;
    case 21: emit(out, r.rec, k01_layout_rec21); break;
    case 25: write25(r, out); break;
    case 40: write40(r, out); break;
    }
    return length;
}
