// The record walk of the repair tool.
//
// Every input byte reaches the output, in order. Before each record the walk
// copies any junk up to the next sync byte itself, so the reader always
// starts on a sync byte and the walk knows, without seeking, where every
// byte came from: the junk, then the bytes of the framed record, whole or
// cut short by the end of input, which the reader keeps. A complete
// week-carrying record is repaired and written back; anything else is copied
// as it stands. Output is gathered in a staging buffer and written in large
// blocks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <sys/types.h>

#include "tool/repair.h"

namespace {

constexpr int kSync = 116;

// Types whose header byte 2 is the high byte of a 16-bit length.
bool has_long_length(std::uint8_t type)
{
    return type == 12 || type == 17 || type == 27 || type == 29 || type == 98 || type == 99;
}

std::size_t declared_length(const std::uint8_t *h)
{
    return has_long_length(h[3]) ? h[1] + 256u * h[2] : h[1];
}

// The staging buffer holds at least one whole record (the longest DAT record
// or the longest re-serialized one) and at most 1 MB; a small input gets a
// small one.
constexpr std::size_t kMinStage = 65536 + K01_WRITER_MAX;
constexpr std::size_t kMaxStage = 1 << 20;

struct Walk {
    std::FILE *in;
    std::FILE *out;
    k01_reader_t *reader;
    std::unique_ptr<std::uint8_t[]> stage;
    std::size_t capacity = 0;
    std::size_t staged = 0;
    bool write_failed = false;

    void flush()
    {
        if (staged && std::fwrite(stage.get(), 1, staged, out) != staged)
            write_failed = true;
        staged = 0;
    }

    // Room for `n` (at most kMinStage) more bytes at the end of the staging buffer.
    std::uint8_t *room(std::size_t n)
    {
        if (staged + n > capacity)
            flush();
        return stage.get() + staged;
    }

    // Copies the bytes before the next sync byte; returns their count.
    std::size_t copy_junk()
    {
        std::size_t count = 0;
        int c;
        while ((c = getc_unlocked(in)) != EOF && c != kSync) {
            *room(1) = std::uint8_t(c);
            ++staged;
            ++count;
        }
        if (c == kSync)
            ungetc(c, in);
        return count;
    }

    // Writes the framed record `raw` (`length` bytes as the input held them).
    void write_record(const std::uint8_t *raw, std::size_t length)
    {
        std::uint8_t *dst = room(length > K01_WRITER_MAX ? length : K01_WRITER_MAX);
        const bool complete = length >= 4 && declared_length(raw) == length;
        const k01_week_rule *rule = complete ? k01_week_rule_of(raw[3]) : nullptr;
        // Re-serialize only when the writer reproduces the record's length;
        // otherwise copy it with the week patched in place.
        if (rule && !rule->raw && k01_writer_length(reader) == length) {
            k01_repair_structure(reader);
            staged += k01_write_record(reader, dst);
            return;
        }
        std::memcpy(dst, raw, length);
        if (rule)
            k01_patch_week(dst, length);
        staged += length;
    }
};

} // namespace

int repair_records(std::FILE *in, int file_type, std::FILE *out, std::FILE *diag, k01_reader_t *reader)
{
    if (file_type != K01_FILE_DAT)
        return K01_REPAIR_NO_READER;
    off_t size = -1;
    if (fseeko(in, 0, SEEK_END) == 0)
        size = ftello(in);
    if (size < 0 || fseeko(in, 0, SEEK_SET) != 0)
        return K01_REPAIR_READ_FAILED;

    Walk w{in, out, nullptr, nullptr};
    w.capacity = std::clamp<std::size_t>(std::size_t(size), kMinStage, kMaxStage);
    // Not zero-filled: the staging buffer is only touched as it fills.
    w.stage.reset(new (std::nothrow) std::uint8_t[w.capacity]);
    w.reader = reader ? reader : k01_reader_create();
    if (!w.stage || !w.reader) {
        if (!reader)
            k01_reader_destroy(w.reader);
        return K01_REPAIR_NO_READER;
    }
    // The walk reads the decoded structures only of the types it writes back
    // from them; every other record, types 5 and 26 included (patched in
    // their bytes), is copied from its bytes and need not be decoded.
    if (!reader) {
        std::uint8_t types[8];
        std::size_t n = 0;
        for (const k01_week_rule &rule : k01_week_rules())
            if (!rule.raw)
                types[n++] = rule.type;
        k01_reader_decode_only(w.reader, types, n);
    }

    off_t pos = 0;
    while (!w.write_failed) {
        const std::size_t junk = w.copy_junk();
        k01_status status = K01_OK;
        const std::uint16_t n = k01_read_record(w.reader, K01_FILE_DAT, in, nullptr, &status);
        std::size_t length = 0;
        const std::uint8_t *raw = k01_reader_dat_record(w.reader, &length);
        // Skipped junk makes the reader's status 22 (the record behind it is
        // still written), unless the read failed for a reason of its own.
        if (junk && status == K01_OK)
            status = K01_JUNK_SKIPPED;
        if ((n == 0 || status != K01_OK) && status != K01_END_OF_INPUT && status != K01_HUFFMAN_END && diag)
            std::fprintf(diag, "Error = %d\n", status);
        if (length > 0)
            w.write_record(raw, length);
        const off_t after = pos + off_t(junk + length);
        if (after == pos || after >= size)
            break; // nothing more to read
        pos = after;
    }
    w.flush();
    int result = K01_REPAIR_DONE;
    if (w.write_failed)
        result = K01_REPAIR_WRITE_FAILED;
    else if (std::ferror(in))
        result = K01_REPAIR_READ_FAILED;
    if (!reader)
        k01_reader_destroy(w.reader);
    return result;
}
