// Library-wide functions: set-up and teardown, version text, file type by name.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "blocks/huffman.h"
#include "k01/k01.h"

int k01_library_init(void)
{
    k01_huffman_free();
    k01_huffman_build();
    return 0;
}

int k01_library_exit(void)
{
    k01_huffman_free();
    return 0;
}

void k01_library_version_text(char *buf)
{
    std::snprintf(buf, 32, "%d.%02d ", 8, 77);
}

int k01_file_type_from_name(const char *path)
{
    static const char *const kExtensions[] = {".dat", ".k00", ".k01", ".k02", ".k03", ".k04"};
    const char *dot = std::strrchr(path, '.');
    if (!dot)
        return K01_FILE_UNKNOWN;
    // Only the first four characters from the dot count, so ".data" is DAT.
    for (int code = 0; code < 6; ++code)
        if (strncasecmp(dot, kExtensions[code], 4) == 0)
            return code;
    return K01_FILE_UNKNOWN;
}
