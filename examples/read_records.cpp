// Reads a file of records with the K01 library and prints, for every record,
// its type and, for the records that carry a GPS week, the week.
//
//   read_records FILE        (the kind comes from the extension: .dat, .k00 ...)
#include <cstdint>
#include <cstdio>

#include <k01/k01.h>
#include <k01/k01_records.h>

// The GPS week of a delivered record, or -1 for a record without one.
static int week_of(k01_reader_t *reader, unsigned type, unsigned subtype)
{
    void *rec = k01_reader_record(reader, type, nullptr);
    switch (type) {
    case 5: return subtype == 1 ? static_cast<rec5_t *>(rec)->sub1.week : -1;
    case 12: return static_cast<rec12_t *>(rec)->week;
    case 21: return static_cast<rec21_t *>(rec)->week;
    case 25: return static_cast<rec25_t *>(rec)->week;
    case 26: return static_cast<rec26_t *>(rec)->week;
    case 27: return static_cast<k01_meas_epoch_t *>(rec)->weekNum;
    case 29: return static_cast<rec29_t *>(rec)->week;
    case 40: return static_cast<rec40_t *>(rec)->week;
    default: return -1;
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_records FILE\n");
        return 2;
    }
    const int kind = k01_file_type_from_name(argv[1]);
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in || kind < 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::rewind(in);

    k01_library_init();
    k01_reader_t *reader = k01_reader_create();
    unsigned records = 0;
    unsigned stalled = 0; // failed calls in a row that read no input
    for (;;) {
        const long before = std::ftell(in);
        std::uint16_t type_out = 0;
        k01_status status = K01_OK;
        const std::uint16_t length = k01_read_record(reader, kind, in, &type_out, &status);
        if (status == K01_END_OF_INPUT)
            break; // the end of a K0x file
        if (length > 0 && status == K01_OK) {
            const std::uint8_t *header = k01_reader_header(reader);
            const unsigned type = kind == K01_FILE_DAT ? header[3] : type_out;
            const int week = week_of(reader, type, header[2]);
            if (week >= 0)
                std::printf("type %3u  week %d\n", type, week);
            else
                std::printf("type %3u\n", type);
            ++records;
        } else if (status != K01_OK) {
            std::printf("status %u: %s\n", unsigned(status), k01_status_text(status));
        }
        const long pos = std::ftell(in);
        if (kind == K01_FILE_DAT && pos >= size)
            break; // a DAT file is read up to its size
        stalled = (length == 0 && pos == before) ? stalled + 1 : 0;
        if (stalled > 100)
            break; // a damaged K0x file whose reading cannot get further
    }
    std::printf("%u records\n", records);
    k01_reader_destroy(reader);
    k01_library_exit();
    std::fclose(in);
    return 0;
}
