// libFuzzer harness: k01_read_record over arbitrary bytes read as a DAT file.
// Every read must stay within its buffers, and the walk must reach the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "k01/k01.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (!f)
        return 0;
    // One reader for every input, reset to its state after creation: a new
    // zero-filled reader per input would cost more than the reading.
    static k01_reader_t *reader = k01_reader_create();
    k01_reader_reset(reader);
    // Every call consumes at least one byte or ends at the end of input.
    for (std::size_t calls = 0; calls <= size; ++calls) {
        k01_status status = K01_OK;
        const std::uint16_t n = k01_read_record(reader, K01_FILE_DAT, f, nullptr, &status);
        if (n != 0) {
            std::size_t length = 0;
            k01_reader_dat_record(reader, &length);
            // A length field of 1 to 3 still consumed the four header bytes.
            if (length != (n < 4 ? 4u : n) || k01_reader_header(reader)[0] != 116)
                std::abort();
        }
        if (ftello(f) >= off_t(size))
            break;
    }
    if (ftello(f) != off_t(size))
        std::abort();
    std::fclose(f);
    return 0;
}
