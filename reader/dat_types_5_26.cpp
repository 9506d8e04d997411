// DAT records of types 5 and 26: the two week-carrying types that the repair
// tool patches in their raw bytes. Both carry a subtype in header byte 2 and
// have one layout per subtype; a subtype without a layout is consumed and
// leaves the structure as it was.
#include <algorithm>

#include "reader/dat_decoders.h"
#include "k01/k01_records.h"
#include "reader/rec_layouts.h"

namespace {

std::uint8_t subtype_of(k01_bytes rec)
{
    return k01_le<std::uint8_t>(rec, 2);
}

} // namespace

int k01_dat_rec5(k01_reader *reader, k01_bytes rec)
{
    const std::uint8_t sub = subtype_of(rec);
    if (sub >= std::size(k01_layout_rec5_sub))
        return 0;
    std::uint8_t *dst = reader->rec.rec5;
    k01_compiled_layouts<k01_layout_rec5_sub>::copy[sub](dst, sizeof reader->rec.rec5, rec, k01_order::little, 0);
    if (sub == 7) {
        // The count is signed as the receiver writes it; a negative count has
        // no pairs and more than the structure holds is cut to what it holds.
        // Pairs past the end of the record read as zero.
        const auto count = k01_fetch<std::int16_t>(dst, offsetof(rec5_sub7_t, count));
        const std::size_t pairs = count < 0 ? 0 : std::min<std::size_t>(std::size_t(count), K01_REC5_MAX_PAIRS);
        k01_load_bytes(dst + offsetof(rec5_sub7_t, pairs), rec, K01_REC5_PAIRS_OFFSET, 2 * pairs);
    }
    return 0;
}

int k01_dat_rec26(k01_reader *reader, k01_bytes rec)
{
    const std::uint8_t sub = subtype_of(rec);
    if (sub >= std::size(k01_layout_rec26_sub))
        return 0;
    std::uint8_t *dst = reader->rec.rec26;
    k01_compiled_layouts<k01_layout_rec26_sub>::copy[sub](dst, sizeof reader->rec.rec26, rec, k01_order::little, 0);
    if (sub == 12)
        dst[offsetof(rec26_t, data)] = K01_REC26_SUB12_RUN;
    const k01_rec26_block_t block = k01_rec26_block[sub];
    if (block.size == 0)
        return 0;
    // Message block: a tag whose bit 7 announces one more byte, then the
    // block of the subtype's fixed size.
    const std::uint8_t tag = k01_le<std::uint8_t>(rec, K01_REC26_TAG_OFFSET);
    std::size_t pos = K01_REC26_TAG_OFFSET + 1;
    dst[offsetof(rec26_t, tag)] = tag;
    dst[offsetof(rec26_t, tag_low)] = tag & 0x0F;
    if (tag & K01_REC26_TAG_EXTRA)
        dst[offsetof(rec26_t, extra)] = k01_le<std::uint8_t>(rec, pos++);
    dst[offsetof(rec26_t, code)] = block.code;
    dst[offsetof(rec26_t, size)] = block.size;
    k01_load_bytes(dst + offsetof(rec26_t, data), rec, pos, block.size);
    return 0;
}
