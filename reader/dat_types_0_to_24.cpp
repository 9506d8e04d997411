// DAT record types 0, 11, 15, 16 and 20: fixed runs of numbers, a counted
// pair of byte lists, and plain body copies. (Types 14, 22, 23 and 24 are
// body copies done by the framing, see dat_framing.cpp.)
#include <algorithm>

#include "reader/dat_decoders.h"
#include "k01/rec_types.h"
#include "reader/rec_layouts.h"

namespace {
constexpr k01_order kLE = k01_order::little;
}

int k01_dat_rec0(k01_reader *reader, k01_bytes rec)
{
    k01_copy_table<k01_layout_rec0>(reader->rec.rec0, sizeof reader->rec.rec0, rec, kLE);
    return 0;
}

int k01_dat_rec15(k01_reader *reader, k01_bytes rec)
{
    k01_copy_table<k01_layout_rec15>(reader->rec.rec15, sizeof reader->rec.rec15, rec, kLE);
    return 0;
}

// Two lists of n bytes each, kept back to back from structure offset 78. The
// structure holds 32 entries per list: a larger n keeps the first 32 of each
// list (the second list still starts n bytes behind the first in the record)
// and stores 32 as n. The lists are also limited to the record: entries past
// its end are not counted (a pair is counted when its first-list byte lies in
// the record).
int k01_dat_rec11(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec11_t>(reader->rec.rec11);
    k01_copy_table<k01_layout_rec11>(r, sizeof *r, rec, kLE);
    const unsigned declared = r->n;
    const std::size_t at = K01_REC11_LISTS_AT;
    const std::size_t present = rec.size() > at ? rec.size() - at : 0;
    const unsigned n = unsigned(std::min<std::size_t>({declared, K01_REC11_MAX_LIST, present}));
    k01_load_bytes(r->lists, rec, at, n);
    k01_load_bytes(r->lists + n, rec, at + declared, n);
    r->n = std::uint8_t(n);
    return 0;
}

// The body, at most the 250 bytes the structure holds (a 255-byte record has
// 251).
int k01_dat_rec16(k01_reader *reader, k01_bytes rec)
{
    const std::size_t body = rec.size() > 4 ? rec.size() - 4 : 0;
    k01_load_bytes(reader->rec.rec16, rec, 4, std::min(body, sizeof reader->rec.rec16));
    return 0;
}

// Subtype 0: fixed fields. Subtype 1: a double, then bytes 12 to length - 1
// (at most 243 for a one-byte length, within the 256 the structure holds; a
// record shorter than 12 bytes copies nothing beyond the double).
int k01_dat_rec20(k01_reader *reader, k01_bytes rec)
{
    auto *r = k01_rec<rec20_t>(reader->rec.rec20);
    switch (rec[2]) {
    case 0:
        k01_copy_table<k01_layout_rec20_0>(r, sizeof *r, rec, kLE);
        return 0;
    case 1: {
        k01_copy_table<k01_layout_rec20_1>(r, sizeof *r, rec, kLE);
        const std::size_t at = K01_REC20_DATA_AT;
        const std::size_t n = rec.size() > at ? rec.size() - at : 0;
        k01_load_bytes(r->data, rec, at, std::min(n, sizeof r->data));
        return 0;
    }
    default:
        return -1;
    }
}
