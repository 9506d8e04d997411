// Typed access to the arrays of the Record 35 plain structures.
//
// Every array member of a plain structure is a rec35_array_t whose `count`
// elements are the element type named beside the member. rec35_count gives
// their number and rec35_at the element, so a caller never needs to know
// where a member sits.
#pragma once

#include <cstdint>

#include "rec35_types.h"

inline std::int64_t rec35_count(const rec35_array_t &a) { return a.d ? a.count : 0; }

template <class T>
inline const T &rec35_at(const rec35_array_t &a, std::int64_t i)
{
    return static_cast<const T *>(a.d)[i];
}

template <class T>
inline T &rec35_at(rec35_array_t &a, std::int64_t i)
{
    return static_cast<T *>(a.d)[i];
}
