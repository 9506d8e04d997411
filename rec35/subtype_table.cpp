// The subtypes that have a decoder, in slot order: each slot's descriptor and
// the size of its plain structure. A slot without a descriptor delivers its
// sub-records undecoded. To add a subtype, fill its slot (see
// rec35/subrecord_desc.h).
#include "rec35/subrecord_desc.h"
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

constexpr rec35_subtype_entry kNone = {nullptr, 0};

} // namespace

const rec35_subtype_entry rec35_subtype_table[REC35_SLOTS] = {
    kNone, // 2
    kNone, // 3
    kNone, // 4
    kNone, // 5
    kNone, // 6
    kNone, // 7
    kNone, // 8
    kNone, // 9
    kNone, // 10
    kNone, // 11
    kNone, // 12
    kNone, // 13
    kNone, // 14
    kNone, // 15
    kNone, // 16
    kNone, // 19
    kNone, // 24
    kNone, // 25
    kNone, // 128
    kNone, // 129
    kNone, // 130
    kNone, // 131
    kNone, // 132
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
