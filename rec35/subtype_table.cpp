// The subtypes that have a decoder, in slot order: each slot's descriptor and
// the size of its plain structure. A slot without a descriptor delivers its
// sub-records undecoded. To add a subtype, fill its slot (see
// rec35/subrecord_desc.h).
#include "rec35/subrecord_desc.h"
#include "rec35/subtypes.h"
#include "rec35/test_subtypes.h"

namespace {

// A slot's entry; the descriptor's plain layout must have the structure's size.
template <const rec35_subtype_desc &D, class Plain>
constexpr rec35_subtype_entry entry()
{
    static_assert(REC35_VERSION_SIZE + rec35_plain_size(D.root) == sizeof(Plain) || D.build_plain,
                  "descriptor and plain structure differ");
    static_assert(rec35_slot_of(D.subtype) >= 0, "subtype without a slot");
    return {&D, sizeof(Plain)};
}

} // namespace

const rec35_subtype_entry rec35_subtype_table[REC35_SLOTS] = {
    {&rec35_sub2_desc, sizeof(rec35_sub2_t)},
    {&rec35_sub3_desc, sizeof(rec35_sub3_t)},
    {&rec35_sub4_desc, sizeof(rec35_sub4_t)},
    {&rec35_sub5_desc, sizeof(rec35_sub5_t)},
    {&rec35_sub6_desc, sizeof(rec35_sub6_t)},
    {&rec35_sub7_desc, sizeof(rec35_sub7_t)},
    {&rec35_sub8_desc, sizeof(rec35_sub8_t)},
    {&rec35_sub9_desc, sizeof(rec35_sub9_t)},
    {&rec35_sub10_desc, sizeof(rec35_sub10_t)},
    {&rec35_sub11_desc, sizeof(rec35_sub11_t)},
    {&rec35_sub12_desc, sizeof(rec35_sub12_t)},
    {&rec35_sub13_desc, sizeof(rec35_sub13_t)},
    {&rec35_sub14_desc, sizeof(rec35_sub14_t)},
    {&rec35_sub15_desc, sizeof(rec35_sub15_t)},
    {&rec35_sub16_desc, sizeof(rec35_sub16_t)},
    {&rec35_sub19_desc, sizeof(rec35_sub19_t)},
    {&rec35_sub24_desc, sizeof(rec35_sub24_t)},
    {&rec35_sub25_desc, sizeof(rec35_sub25_t)},
    {&rec35_sub128_desc, sizeof(rec35_sub128_t)},
    {&rec35_sub129_desc, sizeof(rec35_sub129_t)},
    {&rec35_sub130_desc, sizeof(rec35_sub130_t)},
    {&rec35_sub131_desc, sizeof(rec35_sub131_t)},
    {&rec35_sub132_desc, sizeof(rec35_sub132_t)},
    entry<rec35_sub300_desc, rec35_sub300_t>(),
    entry<rec35_sub301_desc, rec35_sub301_t>(),
    entry<rec35_sub302_desc, rec35_sub302_t>(),
    entry<rec35_sub303_desc, rec35_sub303_t>(),
    entry<rec35_sub304_desc, rec35_sub304_t>(),
    entry<rec35_sub305_desc, rec35_sub305_t>(),
    entry<rec35_sub306_desc, rec35_sub306_t>(),
};


const rec35_subtype_desc *rec35_desc_for(std::uint64_t subtype)
{
    const int slot = rec35_slot_of(subtype);
    if (slot < 0)
        return nullptr;
    const rec35_subtype_desc *d = rec35_subtype_table[slot].desc;
    return d && d->subtype == subtype ? d : nullptr;
}
