// What the K0x harnesses share: the file header block that turns bytes into
// a block file, and their one-time set-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "k01/k01.h"

// A file header block of version 8.77.
constexpr std::uint8_t kK0xFileHeader[16] = {0, 0, 0, 12, 0x74, 0xBA, 0x79, 0x4B, 0xCF, 0x6B, 0, 0, 0, 0, 8, 77};

// Builds the Huffman code, silences the library's diagnostics (the run's
// report stays readable) and
// creates the one reader every input reuses (reset before each file: a new
// zero-filled reader per file would cost more than the reading). Returns
// the reader, none when it cannot be created.
inline k01_reader_t *k0x_fuzz_setup()
{
    k01_library_init();
    k01_set_diagnostics(nullptr, nullptr);
    return k01_reader_create();
}

// The input behind the file header block: the same bytes as a block file.
// One buffer serves every input (valid until the next call): a new one per
// input would come fresh from the sanitizer's allocator, whose quarantine
// keeps freed memory from being reused, and its pages would be faulted in
// anew each time.
inline const std::vector<std::uint8_t> &k0x_behind_header(const std::uint8_t *data, std::size_t size)
{
    static std::vector<std::uint8_t> file;
    file.assign(kK0xFileHeader, kK0xFileHeader + sizeof kK0xFileHeader);
    file.insert(file.end(), data, data + size);
    return file;
}

// Opens the bytes as a read stream whose buffer is the harness's own, reused
// by every input (one stream open at a time): stdio would otherwise allocate
// one at the stream's first read, with the same fresh pages as above. The
// library sees the same stream either way.
inline std::FILE *k0x_fuzz_open(const std::uint8_t *data, std::size_t size)
{
    static char buffer[BUFSIZ];
    std::FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (f)
        std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    return f;
}
