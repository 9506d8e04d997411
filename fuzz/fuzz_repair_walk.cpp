// libFuzzer harness: the whole repair walk. Arbitrary input bytes in, the
// repaired bytes out; the output must hold every input byte, in order, with
// only the fields the repair may change differing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/gen/repair_check.h"
#include "tool/repair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::FILE *in = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    char *buf = nullptr;
    std::size_t out_size = 0;
    std::FILE *out = open_memstream(&buf, &out_size);
    if (!in || !out)
        std::abort();
    // One reader for every input, reset between inputs.
    static k01_reader_t *reader = k01_reader_create();
    k01_reader_reset(reader);
    if (repair_records(in, K01_FILE_DAT, out, nullptr, reader) != K01_REPAIR_DONE)
        std::abort();
    std::fclose(in);
    std::fclose(out);
    const std::string err = datgen::check_repair(std::span<const std::uint8_t>(data, size),
                                                 std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t *>(buf), out_size));
    std::free(buf);
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        std::abort();
    }
    return 0;
}
