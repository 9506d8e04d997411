// DAT records of types 12, 19, 21, 25 and 40: the week-carrying types that
// the repair tool writes back from their decoded structures.
#include <algorithm>

#include "reader/crc24q.h"
#include "reader/dat_decoders.h"
#include "k01/k01_records.h"
#include "reader/rec_layouts.h"

static_assert(sizeof(rec25_sub2_t::message) == K01_SBAS_MESSAGE_BYTES);

namespace {

std::uint8_t byte_at(k01_bytes rec, std::size_t pos)
{
    return k01_le<std::uint8_t>(rec, pos);
}

} // namespace

int k01_dat_rec12(k01_reader *reader, k01_bytes rec)
{
    std::uint8_t *dst = reader->rec.rec12;
    const std::size_t size = sizeof reader->rec.rec12;
    k01_copy_table<k01_layout_rec12>(dst, size, rec, k01_order::little);
    // count - 1 elements; a count beyond the structure's 48 elements is cut
    // to what it holds.
    const unsigned count = dst[offsetof(rec12_t, count)];
    const std::size_t elements = count < 2 ? 0 : std::min<std::size_t>(count - 1, K01_REC12_MAX_ELEMENTS);
    const k01_field values = k01_fx(K01_REC12_ELEMENTS_OFFSET, offsetof(rec12_t, elements), k01_kind::f64,
                                    std::uint16_t(2 * elements));
    k01_copy_fields(dst, size, rec, &values, 1, k01_order::little);
    if (k01_fetch<std::uint16_t>(dst, offsetof(rec12_t, field44)) == 0)
        k01_store<std::uint16_t>(dst, offsetof(rec12_t, field44), byte_at(rec, K01_REC12_FIELD44_FALLBACK));
    return 0;
}

int k01_dat_rec19(k01_reader *reader, k01_bytes rec)
{
    const std::uint8_t sub = byte_at(rec, 2);
    if (sub >= std::size(k01_layout_rec19_sub))
        return 0;
    std::uint8_t *dst = reader->rec.rec19;
    k01_compiled_layouts<k01_layout_rec19_sub>::copy[sub](dst, sizeof reader->rec.rec19, rec, k01_order::little, 0);
    if (sub == K01_REC19_ZEROED_SUBTYPE)
        k01_store<std::uint16_t>(dst, 0, 0);
    // Subtypes 3 and 8 keep the rest of the record unchanged; a record too
    // short to have a rest copies nothing beyond its fixed fields.
    const std::size_t run = k01_rec19_run_offset[sub];
    const std::size_t length = byte_at(rec, 1);
    if (run != 0 && length > run)
        k01_load_bytes(dst + run - 4, rec, run, length - run);
    return 0;
}

int k01_dat_rec21(k01_reader *reader, k01_bytes rec)
{
    k01_copy_table<k01_layout_rec21>(reader->rec.rec21, sizeof reader->rec.rec21, rec, k01_order::little);
    return 0;
}

int k01_dat_rec25(k01_reader *reader, k01_bytes rec)
{
    const std::uint8_t sub = byte_at(rec, 2);
    std::uint8_t *dst = reader->rec.rec25;
    const std::size_t size = sizeof reader->rec.rec25;
    if (sub == 0) {
        k01_copy_table<k01_layout_rec25_0>(dst, size, rec, k01_order::little);
        return 0;
    }
    if (sub != 2)
        return 0;
    k01_copy_table<k01_layout_rec25_2>(dst, size, rec, k01_order::little);
    auto *r = k01_rec<rec25_t>(reader->rec.rec25);
    std::uint8_t preamble;
    std::uint32_t crc;
    if (r->sub2.flags & K01_REC25_HAS_PARITY) {
        // The record's own preamble and check value, taken as they stand.
        preamble = byte_at(rec, K01_REC25_PREAMBLE_OFFSET);
        crc = std::uint32_t(k01_load_uint(rec, K01_REC25_CRC_OFFSET, 3, k01_order::little));
    } else {
        preamble = k01_sbas_preamble(r->time);
        crc = k01_sbas_parity(preamble, r->sub2.message);
    }
    r->sub2.preamble = preamble;
    r->sub2.crc = crc;
    return 0;
}

int k01_dat_rec40(k01_reader *reader, k01_bytes rec)
{
    std::uint8_t *dst = reader->rec.rec40;
    const std::size_t size = sizeof reader->rec.rec40;
    k01_copy_table<k01_layout_rec40>(dst, size, rec, k01_order::little);
    // Entries beyond the structure's 20 are not decoded.
    const std::size_t entries = std::min<std::size_t>(dst[offsetof(rec40_t, count)], K01_REC40_MAX_ENTRIES);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t step = i * K01_REC40_ENTRY_SIZE;
        k01_copy_table<k01_layout_rec40_entry>(dst + step, size - step, rec, k01_order::little, int(step));
    }
    return 0;
}
