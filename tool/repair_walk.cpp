// The record walk of the repair tool.
//
// Every input byte reaches the output, in order. Per read, the bytes between
// the input position before the call and after it are: junk skipped before a
// sync byte (copied unchanged), then the framed record, whole or cut short
// by the end of input. A complete week-carrying record is repaired and
// written back; anything else is copied as it stands. The reader keeps the
// framed record's bytes, so the common path never seeks; only junk is read
// back from the input.
#include <cstring>
#include <memory>
#include <sys/types.h>

#include "tool/repair.h"

namespace {

// Types whose header byte 2 is the high byte of a 16-bit length.
bool has_long_length(std::uint8_t type)
{
    return type == 12 || type == 17 || type == 27 || type == 29 || type == 98 || type == 99;
}

std::size_t declared_length(const std::uint8_t *h)
{
    return has_long_length(h[3]) ? h[1] + 256u * h[2] : h[1];
}

struct Walk {
    std::FILE *in;
    std::FILE *out;
    k01_reader_t *reader;
    std::uint8_t scratch[65536];

    bool put(const std::uint8_t *p, std::size_t n) { return std::fwrite(p, 1, n, out) == n; }

    // Copies `count` input bytes from `from` and leaves the input at `resume`.
    int copy_input(off_t from, off_t count, off_t resume)
    {
        if (fseeko(in, from, SEEK_SET) != 0)
            return K01_REPAIR_READ_FAILED;
        while (count > 0) {
            const std::size_t want = count < off_t(sizeof scratch) ? std::size_t(count) : sizeof scratch;
            if (std::fread(scratch, 1, want, in) != want)
                return K01_REPAIR_READ_FAILED;
            if (!put(scratch, want))
                return K01_REPAIR_WRITE_FAILED;
            count -= off_t(want);
        }
        return fseeko(in, resume, SEEK_SET) == 0 ? K01_REPAIR_DONE : K01_REPAIR_READ_FAILED;
    }

    // Writes the framed record `raw` (`length` bytes as the input held them).
    bool write_record(const std::uint8_t *raw, std::size_t length)
    {
        const bool complete = length >= 4 && declared_length(raw) == length;
        const k01_week_rule *rule = complete ? k01_week_rule_of(raw[3]) : nullptr;
        if (!rule)
            return put(raw, length);
        // Re-serialize only when the writer reproduces the record's length;
        // otherwise copy it with the week patched in place.
        if (!rule->raw && k01_writer_length(reader) == length) {
            k01_repair_structure(reader);
            return put(scratch, k01_write_record(reader, scratch));
        }
        std::memcpy(scratch, raw, length);
        k01_patch_week(scratch, length);
        return put(scratch, length);
    }
};

} // namespace

int repair_records(std::FILE *in, int file_type, std::FILE *out, std::FILE *diag)
{
    if (file_type != K01_FILE_DAT)
        return K01_REPAIR_NO_READER;
    auto walk = std::make_unique<Walk>();
    walk->in = in;
    walk->out = out;
    walk->reader = k01_reader_create();
    if (!walk->reader)
        return K01_REPAIR_NO_READER;

    int result = K01_REPAIR_DONE;
    off_t size = -1;
    if (fseeko(in, 0, SEEK_END) == 0)
        size = ftello(in);
    if (size < 0 || fseeko(in, 0, SEEK_SET) != 0)
        result = K01_REPAIR_READ_FAILED;

    off_t pos = 0;
    while (result == K01_REPAIR_DONE) {
        k01_status status = K01_OK;
        const std::uint16_t n = k01_read_record(walk->reader, K01_FILE_DAT, in, nullptr, &status);
        std::size_t length = 0;
        const std::uint8_t *raw = k01_reader_dat_record(walk->reader, &length);
        // A delivered record follows the previous one directly; after any
        // status the input position tells how much was skipped.
        const off_t after = status == K01_OK ? pos + off_t(length) : ftello(in);
        if (n == 0 && status != K01_END_OF_INPUT && status != K01_HUFFMAN_END && diag)
            std::fprintf(diag, "Error = %d\n", status);
        if (after < pos + off_t(length)) {
            result = K01_REPAIR_READ_FAILED;
            break;
        }
        const off_t junk = after - pos - off_t(length);
        if (junk > 0)
            result = walk->copy_input(pos, junk, after);
        if (result == K01_REPAIR_DONE && length > 0 && !walk->write_record(raw, length))
            result = K01_REPAIR_WRITE_FAILED;
        if (after == pos || after >= size)
            break; // nothing more to read
        pos = after;
    }
    if (result == K01_REPAIR_DONE && std::ferror(in))
        result = K01_REPAIR_READ_FAILED;
    k01_reader_destroy(walk->reader);
    return result;
}
