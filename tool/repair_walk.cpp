// The record walk of the repair tool.
//
// The repaired file differs from its input only in a few bytes per repaired
// record, and every input byte keeps its offset. The walk therefore reads the
// input in large blocks into one buffer, frames and decodes the records where
// they stand (k01_read_dat_memory), and repairs a week-carrying record in
// place: a record the writers reproduce is written back from its decoded
// structure over its own bytes, any other has its week patched. Junk between
// records, cut records and every other record stay as they are.
//
// A block of the buffer whose bytes all stand as in the input is copied into
// the output by the kernel (copy_file_range, from the input file at the same
// offset) when both streams are files that allow it; a block with a repaired
// byte is written from the buffer. Writing each repaired field at its offset
// alone would cost one system call per field, far more than writing the
// block when repaired records are close together, as they are in a file
// written before a rollover.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tool/repair.h"

namespace {

constexpr std::uint8_t kSync = 116;

// The buffer: one block read at a time, and room behind it for the longest
// record, which must be whole in the buffer when it is read.
constexpr std::size_t kLongestRecord = 65535;
constexpr std::size_t kBlock = std::size_t(1) << 20;
// Granule of the clean/repaired bookkeeping: a granule without a repaired
// byte goes to the kernel copy.
constexpr std::size_t kGranule = std::size_t(1) << 16;
constexpr std::size_t kCapacity = kBlock + kLongestRecord + 1;
constexpr std::size_t kGranules = (kCapacity + kGranule - 1) / kGranule;

// Where the output goes. With file descriptors for both files, clean bytes
// are copied file to file by the kernel and repaired bytes written at their
// offsets; otherwise every byte is written to the output stream in order.
struct Output {
    std::FILE *out;
    int in_fd = -1, out_fd = -1;   // both set: the kernel copy may be used
    off_t in_origin = 0, out_origin = 0;
    bool kernel_copy = false;      // copy_file_range works between these files
    bool failed = false;

    static bool regular(int fd)
    {
        struct stat st;
        return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    }

    void open(std::FILE *in)
    {
        const int ifd = fileno(in), ofd = fileno(out);
        if (!regular(ifd) || !regular(ofd) || std::fflush(out) != 0)
            return;
        in_origin = ftello(in);
        out_origin = ftello(out);
        if (in_origin < 0 || out_origin < 0)
            return;
        in_fd = ifd;
        out_fd = ofd;
        kernel_copy = true;
    }

    // The input's bytes `p`, `n` of them, at input offset `at`, go to the
    // output unchanged (`repaired` false) or with repairs.
    void put(const std::uint8_t *p, std::size_t n, off_t at, bool repaired)
    {
        if (failed || n == 0)
            return;
        if (out_fd < 0) {
            failed = std::fwrite(p, 1, n, out) != n;
            return;
        }
        if (!repaired && kernel_copy) {
            off_t src = in_origin + at, dst = out_origin + at;
            while (n > 0) {
                const ssize_t k = copy_file_range(in_fd, &src, out_fd, &dst, n, 0);
                if (k > 0) {
                    p += k;
                    n -= std::size_t(k);
                    at += k;
                    continue;
                }
                // The input file ended before the bytes read from it: they
                // are in the buffer, write them.
                if (k == 0)
                    break;
                if (errno == EINTR)
                    continue;
                // Not supported between these files (another file system, a
                // kernel without it): write from the buffer from now on.
                if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
                    kernel_copy = false;
                    break;
                }
                failed = true;
                return;
            }
        }
        while (n > 0) {
            const ssize_t k = pwrite(out_fd, p, n, out_origin + at);
            if (k < 0 && errno == EINTR)
                continue;
            if (k <= 0) {
                failed = true;
                return;
            }
            p += k;
            n -= std::size_t(k);
            at += k;
        }
    }

    // The output stream's position after the last byte, as a caller that
    // wrote through the stream would find it.
    void close(off_t total)
    {
        if (out_fd >= 0 && !failed && fseeko(out, out_origin + total, SEEK_SET) != 0)
            failed = true;
    }
};

struct Walk {
    std::FILE *in;
    k01_reader_t *reader;
    Output output;
    std::unique_ptr<std::uint8_t[]> buf;
    std::size_t capacity = kCapacity;
    std::size_t len = 0;      // bytes in the buffer
    std::size_t pos = 0;      // the next byte to walk
    off_t base = 0;           // input offset of buf[0]
    bool eof = false;
    bool read_failed = false;
    bool repaired[kGranules] = {};

    // Hands the walked bytes buf[0, pos) to the output, granule by granule,
    // runs of clean and of repaired granules together.
    void emit()
    {
        std::size_t at = 0;
        while (at < pos) {
            const bool r = repaired[at / kGranule];
            std::size_t end = at;
            while (end < pos && repaired[end / kGranule] == r)
                end = std::min(pos, (end / kGranule + 1) * kGranule);
            output.put(buf.get() + at, end - at, base + off_t(at), r);
            at = end;
        }
        std::fill(std::begin(repaired), std::end(repaired), false);
    }

    // Makes at least `need` bytes from `pos` on available, unless the input
    // ends first. Returns the bytes available.
    std::size_t fill(std::size_t need)
    {
        if (len - pos >= need || eof)
            return len - pos;
        emit();
        std::memmove(buf.get(), buf.get() + pos, len - pos);
        base += off_t(pos);
        len -= pos;
        pos = 0;
        while (!eof && len < capacity && len - pos < need + kBlock / 2) {
            const std::size_t want = std::min(kBlock, capacity - len);
            const std::size_t got = std::fread(buf.get() + len, 1, want, in);
            len += got;
            if (got < want) {
                eof = true;
                read_failed = std::ferror(in) != 0;
            }
        }
        return len - pos;
    }

    // Steps over the bytes before the next sync byte; returns their count.
    std::size_t skip_junk()
    {
        if (pos < len && buf[pos] == kSync)
            return 0; // the usual case: a record follows the last
        std::size_t count = 0;
        for (;;) {
            const std::size_t avail = fill(1);
            if (avail == 0)
                return count;
            const void *sync = std::memchr(buf.get() + pos, kSync, avail);
            const std::size_t n = sync ? std::size_t(static_cast<const std::uint8_t *>(sync) - (buf.get() + pos)) : avail;
            count += n;
            pos += n;
            if (sync)
                return count;
        }
    }

    void mark(std::size_t from, std::size_t n)
    {
        for (std::size_t g = from / kGranule; g <= (from + n - 1) / kGranule; ++g)
            repaired[g] = true;
    }

    // Repairs the complete framed record at `rec`, `length` bytes, in place.
    void repair(std::uint8_t *rec, std::size_t length)
    {
        const k01_week_rule *rule = length >= 4 && k01_dat_record_length(rec) == length ? k01_week_rule_of(rec[3]) : nullptr;
        if (!rule)
            return;
        const std::size_t at = std::size_t(rec - buf.get());
        // Written back from the structure only when the writer reproduces the
        // record's length; otherwise patched in place.
        if (!rule->raw && k01_writer_length(reader) == length) {
            k01_repair_structure(reader);
            std::uint8_t written[K01_WRITER_MAX];
            k01_write_record(reader, written);
            if (std::memcmp(written, rec, length) != 0) {
                std::memcpy(rec, written, length);
                mark(at, length);
            }
        } else if (k01_patch_week(rec, length)) {
            mark(at, length);
        }
    }
};

} // namespace

int repair_records(std::FILE *in, int file_type, std::FILE *out, std::FILE *diag, k01_reader_t *reader)
{
    if (file_type != K01_FILE_DAT)
        return K01_REPAIR_NO_READER;
    Walk w{in, nullptr, Output{out}, nullptr};
    // A small input gets a buffer of its own size plus one byte, in which the
    // end of input is found (a walk per small input, as in the tests, does
    // not touch a megabyte each time). Not zero-filled: the buffer is only
    // touched as it fills.
    const off_t start = ftello(in);
    if (start >= 0 && fseeko(in, 0, SEEK_END) == 0) {
        const off_t end = ftello(in);
        if (end >= start && std::size_t(end - start) < kBlock)
            w.capacity = std::size_t(end - start) + 1;
        if (fseeko(in, start, SEEK_SET) != 0)
            return K01_REPAIR_READ_FAILED;
    }
    w.buf.reset(new (std::nothrow) std::uint8_t[w.capacity]);
    w.reader = reader ? reader : k01_reader_create();
    if (!w.buf || !w.reader) {
        if (!reader)
            k01_reader_destroy(w.reader);
        return K01_REPAIR_NO_READER;
    }
    // The walk reads the decoded structures only of the types it writes back
    // from them; every other record, types 5 and 26 included (patched in
    // their bytes), is taken from its bytes and need not be decoded.
    if (!reader) {
        std::uint8_t types[8];
        std::size_t n = 0;
        for (const k01_week_rule &rule : k01_week_rules())
            if (!rule.raw)
                types[n++] = rule.type;
        k01_reader_decode_only(w.reader, types, n);
    }
    w.output.open(in);

    // At least one iteration, also for an empty input; each takes the junk
    // before a record and the record, or ends at the end of input.
    for (;;) {
        const std::size_t junk = w.skip_junk();
        const std::size_t avail = w.fill(kLongestRecord);
        k01_status status = K01_OK;
        std::size_t used = 0, framed = 0;
        const std::uint16_t n =
            k01_read_dat_memory(w.reader, w.buf.get() + w.pos, avail, &used, &framed, &status);
        // Skipped junk makes the reader's status 22 (the record behind it is
        // still written), unless the read failed for a reason of its own.
        if (junk && status == K01_OK)
            status = K01_JUNK_SKIPPED;
        if ((n == 0 || status != K01_OK) && status != K01_END_OF_INPUT && status != K01_HUFFMAN_END && diag)
            std::fprintf(diag, "Error = %d\n", status);
        if (n != 0)
            w.repair(w.buf.get() + w.pos + used - framed, framed);
        w.pos += used;
        // Done when the input position reaches the end of the input.
        if (w.read_failed || w.output.failed || (w.pos == w.len && w.fill(1) == 0))
            break;
    }
    w.emit();
    w.output.close(w.base + off_t(w.len));
    int result = K01_REPAIR_DONE;
    if (w.read_failed)
        result = K01_REPAIR_READ_FAILED;
    else if (w.output.failed)
        result = K01_REPAIR_WRITE_FAILED;
    if (!reader)
        k01_reader_destroy(w.reader);
    return result;
}
