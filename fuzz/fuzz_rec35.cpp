// Record 35 behind valid framing: the input becomes type-35 pieces (and now
// and then a record of another type) in a block file, read to its end. The
// assembly, the Avro frame and every decoder must neither touch memory
// outside their buffers, nor leak, nor allocate beyond what the input holds.
#include <cstdint>
#include <cstdio>

#include "k01/k01.h"
#include "tests/gen/rec35_writer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    k01_library_init();
    // Keep the run quiet: the inputs are full of damaged sub-records.
    k01_set_diagnostics(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<k0xgen::Record> records = rec35gen::fuzz_records(data, size);
    if (records.empty())
        return 0;
    // Compact forms in zlib blocks when the first byte is odd, full forms in
    // stored blocks otherwise.
    const rec35gen::Bytes file = rec35gen::k04_file(records, (data[0] & 1) ? k0xgen::ZLIB : k0xgen::STORED);
    std::FILE *f = fmemopen(const_cast<std::uint8_t *>(file.data()), file.size(), "rb");
    if (!f)
        return 0;
    // One reader for every input, reset between inputs: the reset releases
    // what the Record 35 decoders hold, so nothing carries over or leaks.
    static k01_reader_t *r = k01_reader_create();
    k01_reader_reset(r);
    for (std::size_t calls = 0; calls < 4 * records.size() + 16; ++calls) {
        std::uint16_t type = 0;
        k01_status status = 0;
        k01_read_record(r, K01_FILE_K04, f, &type, &status);
        if (status == K01_END_OF_INPUT)
            break;
        // Epochs delivered as type 27 build their plain structure only when
        // it is asked for: ask for it after some records and not others, so
        // both a build after several deferred epochs and one right away run.
        if (data[size - 1] & (1u << (calls & 7)))
            (void)k01_reader_rec35_sub(r, 9);
    }
    std::fclose(f);
    return 0;
}
