/*
 * Puts a four-byte header before a body; the length counts the header, and its upper byte replaces
 * the subtype in the types with long lengths.
 */
#include "tests/gen/dat_gen.h"

namespace datgen {

void append_record(Bytes &out, std::uint8_t type, std::uint8_t subtype, const Bytes &body)
{
    const std::size_t length = body.size() + 4;
    const bool long_length = type == 12 || type == 17 || type == 27 || type == 29 || type == 98 || type == 99;
    out.push_back(116);
    out.push_back(std::uint8_t(length));
    out.push_back(long_length ? std::uint8_t(length >> 8) : subtype);
    out.push_back(type);
    out.insert(out.end(), body.begin(), body.end());
}

} // namespace datgen
