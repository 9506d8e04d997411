// DAT record types 98, 99, 101 and 102, and the counted-entry reader shared
// by every decoder with a list of fixed-size entries.
#include <algorithm>

#include "reader/dat_decoders.h"
#include "k01/rec_types.h"
#include "reader/rec_layouts.h"

namespace {
constexpr k01_order kLE = k01_order::little;

// The payload behind the fixed fields: the record's bytes from `at`, at most
// `cap` of them; a record ending before `at` has none.
std::size_t payload_size(k01_bytes rec, std::size_t at, std::size_t cap)
{
    return rec.size() > at ? std::min(rec.size() - at, cap) : 0;
}
} // namespace

unsigned k01_copy_entries(void *dst, std::size_t dst_size, std::size_t dst_stride, k01_bytes rec,
                          std::size_t pos, std::size_t rec_stride, unsigned count, unsigned max,
                          std::span<const k01_field> entry, k01_order order)
{
    // The entry table is looked up once for all entries.
    const k01_expanded_layout *compiled = k01_find_expanded(entry.data(), entry.size());
    return k01_each_entry(dst, dst_size, dst_stride, rec, pos, rec_stride, count, max,
                          [&](std::uint8_t *out, std::size_t room, std::size_t at) {
                              if (compiled && k01_expanded_fits(*compiled, room, rec, long(at)))
                                  compiled->copy[order == k01_order::big](out, rec.data(), std::ptrdiff_t(at));
                              else
                                  k01_copy_fields_interpreted(out, room, rec, entry.data(), entry.size(), order,
                                                              int(at));
                          });
}

// With flags bit 7 an extra byte precedes the payload. The payload keeps at
// most 1024 bytes; a record too short for its fixed fields has none.
int k01_dat_rec98(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec98_t>(reader->rec.rec98);
    k01_copy_table<k01_layout_rec98>(r, sizeof *r, rec, kLE);
    std::size_t at = K01_REC98_PAYLOAD_AT;
    if (r->flags & K01_REC98_FLAG_EXTRA) {
        k01_copy_table<k01_layout_rec98_extra>(r, sizeof *r, rec, kLE);
        ++at;
    }
    k01_load_bytes(r->payload, rec, at, payload_size(rec, at, sizeof r->payload));
    return 0;
}

// The payload keeps at most 4096 bytes.
int k01_dat_rec99(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec99_t>(reader->rec.rec99);
    k01_copy_table<k01_layout_rec99>(r, sizeof *r, rec, kLE);
    k01_load_bytes(r->payload, rec, K01_REC99_PAYLOAD_AT, payload_size(rec, K01_REC99_PAYLOAD_AT, sizeof r->payload));
    return 0;
}

int k01_dat_rec101(k01_reader *reader, k01_bytes rec)
{
    k01_copy_table<k01_layout_rec101>(reader->rec.rec101, sizeof reader->rec.rec101, rec, kLE);
    return 0;
}

// At most 24 entries, and only those that start inside the record; n is
// stored as the number of entries read.
int k01_dat_rec102(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec102_t>(reader->rec.rec102);
    k01_copy_table<k01_layout_rec102>(r, sizeof *r, rec, kLE);
    r->n = std::uint8_t(k01_copy_entries<k01_layout_rec102_entry>(r->entry, sizeof r->entry, sizeof(rec102_entry_t),
                                                                  rec, K01_REC102_ENTRIES_AT, sizeof(rec102_entry_t),
                                                                  r->n, K01_REC102_MAX_ENTRIES, kLE));
    return 0;
}
