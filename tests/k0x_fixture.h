// A K0x file in a temporary stream and a reader over it, for the framing and
// expansion tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "blocks/block_framing.h"
#include "k01/k01.h"
#include "reader/reader_state.h"
#include "tests/gen/k0x_writer.h"

// The static Huffman code is built before any test makes its fixtures (the
// writer's Huffman encoder reads it).
inline const int k0x_library_ready = k01_library_init();

struct K0xFile {
    std::FILE *f;
    k01_reader_t *r;
    explicit K0xFile(const k0xgen::Bytes &bytes) : f(std::tmpfile()), r(nullptr)
    {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        r = k01_reader_create();
    }
    ~K0xFile()
    {
        k01_reader_destroy(r);
        std::fclose(f);
    }
    K0xFile(const K0xFile &) = delete;
    K0xFile &operator=(const K0xFile &) = delete;

    // The framing alone: the next record's type, or -1 with the status set.
    std::int16_t frame(k01_status &st, int huffman = 1) { return k01_next_framed_record(r, f, huffman, &st); }
    // The whole read.
    std::uint16_t read(k01_status &st, std::uint16_t &type, int file_type = K01_FILE_K04)
    {
        return k01_read_record(r, file_type, f, &type, &st);
    }
    k0xgen::Bytes image() const
    {
        const k01_record_image &im = r->blocks.record_image;
        return k0xgen::Bytes(im.bytes, im.bytes + im.length);
    }
    long position() const { return std::ftell(f); }
};

#ifdef K01DUMP_PATH
#include <gtest/gtest.h>

// The lines `k01dump --struct` prints for `bytes` written to `path`, each
// without its input position (which differs between twin files).
inline std::vector<std::string> k01dump_struct_lines(const std::string &path, const k0xgen::Bytes &bytes)
{
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string out;
    if (std::FILE *p = popen(("'" K01DUMP_PATH "' --struct '" + path + "'").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        EXPECT_EQ(pclose(p), 0);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = out.substr(start, end - start);
        const std::size_t pos = line.find("\"pos\":");
        if (pos != std::string::npos)
            line.erase(pos, line.find_first_of(",}", pos) + 1 - pos);
        lines.push_back(line);
    }
    return lines;
}
#endif
