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
//
// When the output is a file and the input larger than one block, the writing
// runs on a thread of its own: the walk fills and repairs the next block of a
// small ring of buffers while the kernel copies the last one into the output
// file, so the time of the run is about the longer of the two rather than
// their sum. The bytes and their offsets are the same either way.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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
// Buffers of the ring when the writing runs on its own thread: one being
// filled, one being written, one ready.
constexpr int kSlots = 3;

// Where the output goes. With file descriptors for both files, clean bytes
// are copied file to file by the kernel and repaired bytes written at their
// offsets; otherwise every byte is written to the output stream in order.
struct Output {
    std::FILE *out;
    int in_fd = -1, out_fd = -1;   // both set: the kernel copy may be used
    off_t in_origin = 0, out_origin = 0;
    bool kernel_copy = false;      // copy_file_range works between these files
    std::atomic<bool> failed{false}; // set by whichever thread writes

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
            if (std::fwrite(p, 1, n, out) != n)
                failed = true;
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

// Walked bytes on their way to the output: a buffer's first `n` bytes, at
// input offset `base`, with the granules that hold a repaired byte.
struct Batch {
    const std::uint8_t *bytes;
    std::size_t n;
    off_t base;
    bool repaired[kGranules];
};

// Hands batches to the output, granule by granule, runs of clean and of
// repaired granules together.
void write_batch(Output &output, const Batch &b)
{
    std::size_t at = 0;
    while (at < b.n) {
        const bool r = b.repaired[at / kGranule];
        std::size_t end = at;
        while (end < b.n && b.repaired[end / kGranule] == r)
            end = std::min(b.n, (end / kGranule + 1) * kGranule);
        output.put(b.bytes + at, end - at, b.base + off_t(at), r);
        at = end;
    }
}

// A buffer of the ring: room for the unwalked end of the previous block in
// front of a block read from the input.
constexpr std::size_t kHead = kLongestRecord + 1;
struct Slot {
    std::unique_ptr<std::uint8_t[]> mem; // kHead + kBlock bytes
    std::size_t got = 0;                 // bytes read into mem + kHead
    bool eof = false, error = false;     // the read ended the input
    bool ready = false;                  // the read is done
};

// The thread that reads the input and writes the output while the walk
// goes on. It takes its jobs in the order they were given, so a buffer is
// read again only after what was written from it.
class Io {
public:
    Io(Output &output, std::FILE *in, Slot *slots) : output_(output), in_(in), slots_(slots) {}
    ~Io() { finish(); }

    bool start()
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            return false; // no thread: the walk reads and writes itself
        }
        return true;
    }

    // Reads the next block of the input into slot `s`.
    void read(int s)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[s].ready = false;
        queue_.push_back(Job{true, s, {}});
        changed_.notify_all();
    }

    void write(const Batch &b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Job{false, 0, b});
        changed_.notify_all();
    }

    void wait_ready(int s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slots_[s].ready; });
    }

    // Does what is queued and ends the thread.
    void finish()
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

private:
    struct Job {
        bool is_read;
        int slot;
        Batch batch;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            const Job job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Slot &slot = slots_[job.slot];
            std::size_t got = 0;
            bool eof = ended_, error = false;
            if (!job.is_read) {
                write_batch(output_, job.batch);
            } else if (!ended_) {
                got = std::fread(slot.mem.get() + kHead, 1, kBlock, in_);
                eof = ended_ = got < kBlock;
                error = eof && std::ferror(in_) != 0;
            }
            lock.lock();
            if (job.is_read) {
                slot.got = got;
                slot.eof = eof;
                slot.error = error;
                slot.ready = true;
                changed_.notify_all();
            }
        }
    }

    Output &output_;
    std::FILE *in_;
    Slot *slots_;
    bool ended_ = false; // the input ended: no more reads (a terminal would wait)
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    bool done_ = false;
};

struct Walk {
    Walk(std::FILE *input, std::FILE *out) : in(input), output{out} {}

    std::FILE *in;
    k01_reader_t *reader = nullptr;
    Output output;
    // The walk's own buffer when it reads and writes itself; else the ring,
    // with the thread that reads and writes.
    std::unique_ptr<std::uint8_t[]> own;
    Slot slots[kSlots];
    int slot = kSlots - 1;       // the ring's buffer being walked
    std::unique_ptr<Io> io;
    std::uint8_t *buf = nullptr; // the bytes being walked
    std::size_t capacity = kCapacity;
    std::size_t len = 0;      // bytes in the buffer
    std::size_t pos = 0;      // the next byte to walk
    off_t base = 0;           // input offset of buf[0]
    bool eof = false;
    bool read_failed = false;
    Batch batch{};            // the buffer's walked bytes and repaired granules

    // Sets up the buffers: the ring and its thread when the output is a file
    // and the input fills more than one buffer, else one buffer.
    bool allocate()
    {
        if (output.out_fd >= 0 && capacity == kCapacity) {
            bool all = true;
            for (Slot &s : slots) {
                s.mem.reset(new (std::nothrow) std::uint8_t[kHead + kBlock]);
                all = all && s.mem;
            }
            io = all ? std::make_unique<Io>(output, in, slots) : nullptr;
            if (io && io->start()) {
                io->read(0);
                io->read(1);
                return true;
            }
            io.reset();
            for (Slot &s : slots)
                s.mem.reset();
        }
        own.reset(new (std::nothrow) std::uint8_t[capacity]);
        buf = own.get();
        return buf != nullptr;
    }

    // Hands the walked bytes buf[0, pos) to the output.
    void emit()
    {
        batch.bytes = buf;
        batch.n = pos;
        batch.base = base;
        if (pos != 0) {
            if (io)
                io->write(batch);
            else
                write_batch(output, batch);
        }
        std::fill(std::begin(batch.repaired), std::end(batch.repaired), false);
    }

    // Makes at least `need` bytes from `pos` on available, unless the input
    // ends first. Returns the bytes available.
    std::size_t fill(std::size_t need)
    {
        if (len - pos >= need || eof)
            return len - pos;
        return refill(need);
    }

    // The buffer's end is near: its walked bytes go to the output and the
    // next block comes in.
    [[gnu::noinline]] std::size_t refill(std::size_t need)
    {
        emit();
        if (io) {
            // The bytes not yet walked go in front of the block read into the
            // next buffer; the buffer left is read again after its bytes
            // have been written.
            const std::size_t tail = len - pos;
            const int next = (slot + 1) % kSlots;
            io->wait_ready(next);
            std::uint8_t *head = slots[next].mem.get() + kHead - tail;
            if (tail != 0)
                std::memcpy(head, buf + pos, tail);
            if (!slots[next].eof)
                io->read(slot);
            slot = next;
            buf = head;
            len = tail + slots[next].got;
            eof = slots[next].eof;
            read_failed = slots[next].error;
        } else {
            std::memmove(buf, buf + pos, len - pos);
            len -= pos;
            while (!eof && len < capacity && len < need + kBlock / 2) {
                const std::size_t want = std::min(kBlock, capacity - len);
                const std::size_t got = std::fread(buf + len, 1, want, in);
                len += got;
                if (got < want) {
                    eof = true;
                    read_failed = std::ferror(in) != 0;
                }
            }
        }
        base += off_t(pos);
        pos = 0;
        return len;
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
            const void *sync = std::memchr(buf + pos, kSync, avail);
            const std::size_t n = sync ? std::size_t(static_cast<const std::uint8_t *>(sync) - (buf + pos)) : avail;
            count += n;
            pos += n;
            if (sync)
                return count;
        }
    }

    void mark(std::size_t from, std::size_t n)
    {
        for (std::size_t g = from / kGranule; g <= (from + n - 1) / kGranule; ++g)
            batch.repaired[g] = true;
    }

    // Repairs the framed record at `rec`, `length` bytes, in place; `declared`
    // is its length field (a record that declares fewer than its four header
    // bytes is left as it is).
    void repair(std::uint8_t *rec, std::size_t length, std::size_t declared)
    {
        const k01_week_rule *rule = length >= 4 && declared == length ? k01_week_rule_of(rec[3]) : nullptr;
        if (!rule)
            return;
        const std::size_t at = std::size_t(rec - buf);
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
    Walk w(in, out);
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
    w.output.open(in);
    w.reader = reader ? reader : k01_reader_create();
    if (!w.reader || !w.allocate()) {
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

    // At least one iteration, also for an empty input; each takes the junk
    // before a record and the record, or ends at the end of input.
    for (;;) {
        const std::size_t junk = w.skip_junk();
        const std::size_t avail = w.fill(kLongestRecord);
        k01_status status = K01_OK;
        std::size_t used = 0, framed = 0;
        const std::uint16_t n =
            k01_read_dat_memory(w.reader, w.buf + w.pos, avail, &used, &framed, &status);
        // Skipped junk makes the reader's status 22 (the record behind it is
        // still written), unless the read failed for a reason of its own.
        if (junk && status == K01_OK)
            status = K01_JUNK_SKIPPED;
        if ((n == 0 || status != K01_OK) && status != K01_END_OF_INPUT && status != K01_HUFFMAN_END && diag)
            std::fprintf(diag, "Error = %d\n", status);
        if (n != 0)
            w.repair(w.buf + w.pos + used - framed, framed, n);
        w.pos += used;
        // Done when the input position reaches the end of the input.
        if (w.read_failed || w.output.failed || (w.pos == w.len && w.fill(1) == 0))
            break;
    }
    w.emit();
    if (w.io)
        w.io->finish();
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
