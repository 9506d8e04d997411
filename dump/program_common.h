// Pieces shared by the programs on the library's public interface (k01dump,
// k01rinex): the file kind named on the command line, and the end of a K0x
// input that the reader cannot get past.
#pragma once

#include <cstring>

#include "k01/k01.h"

// The file-type code of a kind name (dat, k00, k01, k02, k04), or
// K01_FILE_UNKNOWN.
inline int kind_from_text(const char *s)
{
    static const struct { const char *name; int code; } kinds[] = {
        {"dat", K01_FILE_DAT}, {"k00", K01_FILE_K00}, {"k01", K01_FILE_K01},
        {"k02", K01_FILE_K02}, {"k04", K01_FILE_K04},
    };
    for (const auto &k : kinds)
        if (std::strcmp(s, k.name) == 0)
            return k.code;
    return K01_FILE_UNKNOWN;
}

// A block that stays in place (a refused file header block, a scrambled
// block, a block of an unknown kind) fails with the same status on every
// call without reading input; statuses 9 and 14 mean exactly that. Many
// records taken from one decoded block also fail without reading input, so
// for any other status only a long run of identical failures counts as
// being stuck.
constexpr int kStuckRun = 4096;
inline bool stuck(unsigned status, int run)
{
    if (status == K01_HEADER_REFUSED || status == K01_SCRAMBLED)
        return run >= 2;
    return run >= kStuckRun;
}
