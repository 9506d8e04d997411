// The growable array of the Record 35 decoded and plain structures.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// i64 capacity (elements allocated), i64 count (elements in use), elements.
typedef struct rec35_array {
    std::int64_t capacity;
    std::int64_t count;
    void *d;
} rec35_array_t;
#pragma pack(pop)

static_assert(sizeof(rec35_array_t) == 24);
