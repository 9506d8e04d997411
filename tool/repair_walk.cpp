// The record walk of the repair tool.
//
// The repaired file differs from its input only in a few bytes per repaired
// record, and every input byte keeps its offset. The walk therefore reads the
// input in large blocks, steps over the records by their headers where they
// stand, and repairs a week-carrying record in place: a week kept in the raw
// bytes is patched there; a record the writers reproduce is framed and
// decoded (k01_read_dat_memory) and written back from its decoded structure
// over its own bytes. Junk between records, cut records and every other
// record stay as they are; anything but a whole record in the buffer goes
// through the framing, which also reports it.
//
// A block of the buffer whose bytes all stand as in the input is copied into
// the output by the kernel (copy_file_range, from the input file at the same
// offset) when both streams are files that allow it; a block with a repaired
// byte is written from the buffer. Writing each repaired field at its offset
// alone would cost one system call per field, far more than writing the
// block when repaired records are close together, as they are in a file
// written before a rollover.
//
// When both streams are regular files and the input is larger than one
// block, a second thread shares the work (see Ring): it writes the walked
// blocks and reads blocks ahead of the walk. The bytes and their offsets are
// the same either way.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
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

#include "tool/huge_buffer.h"
#include "tool/repair.h"

namespace {

constexpr std::uint8_t kSync = 116;

// The buffer: one block read at a time, and room behind it for the longest
// record, which must be whole in the buffer when it is read.
constexpr std::size_t kLongestRecord = 65535;
constexpr std::size_t kBlock = std::size_t(1) << 20;
static_assert(kBlock >= kLongestRecord, "a record fits in a block");
// Granule of the clean/repaired bookkeeping: a granule without a repaired
// byte goes to the kernel copy.
constexpr std::size_t kGranule = std::size_t(1) << 16;
constexpr std::size_t kCapacity = kBlock + kLongestRecord + 1;
constexpr std::size_t kGranules = (kCapacity + kGranule - 1) / kGranule;
// Buffers of the ring when a second thread shares the work: one being
// walked, the others being written or read ahead.
constexpr int kSlots = 3;
// How far ahead of a record the step over records fetches the bytes: far
// enough for a fetch from the other core's cache to arrive in time. Two
// lines a record, as a record is two lines long on average.
constexpr std::size_t kPrefetch = 8192;

// How the walk steps over a whole record of each type by its header alone:
// its length field's width; for the week-carrying types where the week lies,
// which subtypes carry it, and whether it is patched in the bytes or the
// record decoded and written back from its structure when the week is to
// be raised; and which subtypes are written back whatever their week (their
// written form normalises a field). A subtype set has a bit per subtype
// below 32 and bit 32 for all above.
struct TypeStep {
    bool long_length = false;
    bool patched = false;        // a week patched in the record's bytes
    bool week_signed = false;
    std::uint8_t week_at = 0;    // record offset of the week
    std::uint64_t week = 0;      // subtypes with a week
    std::uint64_t always = 0;    // subtypes always written back

    static unsigned bit(unsigned subtype) { return subtype < 32 ? subtype : 32; }
    bool has(std::uint64_t set, unsigned subtype) const { return (set >> bit(subtype)) & 1; }
};

const std::array<TypeStep, 256> &type_steps()
{
    static const std::array<TypeStep, 256> steps = [] {
        std::array<TypeStep, 256> t{};
        for (unsigned type = 0; type < 256; ++type) {
            const std::uint8_t header[4] = {kSync, 0, 1, std::uint8_t(type)};
            t[type].long_length = k01_dat_record_length(header) == 256;
            const k01_week_rule *rule = k01_week_rule_of(type);
            if (!rule)
                continue;
            t[type].patched = rule->raw;
            t[type].week_signed = rule->is_signed;
            t[type].week_at = rule->offset;
            for (unsigned s = 0; s <= 32; ++s) {
                t[type].week |= std::uint64_t(k01_week_rule_applies(*rule, s)) << s;
                t[type].always |= std::uint64_t(k01_week_rule_normalises(*rule, s)) << s;
            }
        }
        return t;
    }();
    return steps;
}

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

// Reads up to `n` bytes of the file `fd` at `at` into `dst`: fewer only at
// its end. Returns the count, or -1 when the read failed.
ssize_t read_at(int fd, std::uint8_t *dst, std::size_t n, off_t at)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = pread(fd, dst + got, n - got, at + off_t(got));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0)
            return -1;
        if (k == 0)
            break;
        got += std::size_t(k);
    }
    return ssize_t(got);
}

// A buffer of the ring: room for the unwalked end of the previous block in
// front of a block of the input.
constexpr std::size_t kHead = kLongestRecord + 1;

// The ring of block buffers, shared by the walk and a second thread when
// both files are regular files. Block b of the input (kBlock bytes at
// input offset b * kBlock) goes into buffer b % kSlots. The walk reads the
// block it walks itself unless the second thread read it ahead. The second
// thread writes the walked bytes in the order they were given, and when it
// has nothing to write it reads ahead the next blocks, into buffers whose
// bytes are written out. So the two threads share the reading, the larger
// part of the work, and the time of a run is about half of its work rather
// than all of it.
class Ring {
public:
    struct Slot {
        std::uint8_t *mem = nullptr;         // kHead + kBlock bytes
        long block = -1;                     // the block read into it
        std::size_t got = 0;                 // its bytes read so far
        bool ended = false;                  // the input ends within them
        bool failed = false;                 // the read failed
        bool reading = false;                // the other thread reads into it
        int writes = 0;                      // batches of it queued to write
    };

    Ring(Output &output, int fd, off_t origin) : output_(output), fd_(fd), origin_(origin) {}
    ~Ring() { finish(); }

    bool start()
    {
        memory_ = make_huge_buffer(kSlots * (kHead + kBlock));
        if (!memory_)
            return false;
        for (int i = 0; i < kSlots; ++i)
            slots_[i].mem = memory_.get() + std::size_t(i) * (kHead + kBlock);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            return false; // no thread: the walk reads and writes itself
        }
        return true;
    }

    std::uint8_t *data(int s) { return slots_[s].mem + kHead; }

    // Takes buffer `s` for block `b`, the next to walk: once nothing of it is
    // being written or read, and with what the other thread read into it
    // when it holds that block (else it is empty, for the walk to read).
    Slot take(long b)
    {
        const int s = int(b % kSlots);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slots_[s].writes == 0 && !slots_[s].reading; });
        Slot &slot = slots_[s];
        if (slot.block != b) {
            slot.block = b; // not to be read ahead: the walk reads it
            slot.got = 0;
            slot.ended = slot.failed = false;
        }
        return slot;
    }

    // The walk is in block `b` and needs nothing of the blocks before it
    // any more: their buffers may be read into once written out.
    void walk(long b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        walking_ = b;
        changed_.notify_all();
    }

    // The input ends within block `b`: nothing after it is read ahead.
    void ended(long b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = b;
    }

    // Writes `b`, whose bytes lie in buffer `s`.
    void write(const Batch &b, int s)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++slots_[s].writes;
        queue_.push_back(Job{s, b});
        changed_.notify_all();
    }

    // Writes what is queued and ends the thread.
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
        int slot;
        Batch batch;
    };

    // A block after the one walked whose buffer is free to be read into.
    long ahead() const
    {
        for (long b = walking_ + 1; b < walking_ + kSlots && b <= last_; ++b) {
            const Slot &s = slots_[b % kSlots];
            if (s.block != b && s.writes == 0 && !s.reading)
                return b;
        }
        return -1;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return done_ || !queue_.empty() || ahead() >= 0; });
            if (!queue_.empty()) {
                const Job job = queue_.front();
                queue_.pop_front();
                lock.unlock();
                write_batch(output_, job.batch);
                lock.lock();
                --slots_[job.slot].writes;
                changed_.notify_all();
                continue;
            }
            if (done_)
                return;
            const long b = ahead();
            Slot &slot = slots_[b % kSlots];
            slot.reading = true;
            lock.unlock();
            const ssize_t got = read_at(fd_, slot.mem + kHead, kBlock, origin_ + off_t(b) * off_t(kBlock));
            lock.lock();
            slot.reading = false;
            slot.block = b;
            slot.failed = got < 0;
            slot.got = got < 0 ? 0 : std::size_t(got);
            slot.ended = slot.got < kBlock;
            if (slot.ended)
                last_ = std::min(last_, b);
            changed_.notify_all();
        }
    }


    Output &output_;
    int fd_;
    off_t origin_;
    HugeBuffer memory_; // the buffers
    Slot slots_[kSlots];
    long walking_ = -1;                // the block the walk is in
    long last_ = LONG_MAX;             // the input ends within this block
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
    // shared with the thread that writes and reads ahead.
    std::unique_ptr<std::uint8_t[]> own;
    std::unique_ptr<Ring> ring;
    long block = -1;          // the ring's block being walked
    int slot = 0;             // its buffer
    std::uint8_t *buf = nullptr; // the bytes being walked
    std::size_t capacity = kCapacity;
    std::size_t len = 0;      // bytes in the buffer
    std::size_t pos = 0;      // the next byte to walk
    off_t base = 0;           // input offset of buf[0]
    bool eof = false;
    bool read_failed = false;
    Batch batch{};            // the buffer's walked bytes and repaired granules

    // Sets up the buffers: the ring and its thread when both files are
    // regular files and the input fills more than one buffer, else one
    // buffer.
    bool allocate()
    {
        if (output.out_fd >= 0 && capacity == kCapacity) {
            ring = std::make_unique<Ring>(output, output.in_fd, output.in_origin);
            if (ring->start())
                return true;
            ring.reset();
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
            if (ring)
                ring->write(batch, slot);
            else
                write_batch(output, batch);
        }
        std::fill(std::begin(batch.repaired), std::end(batch.repaired), false);
    }

    // Reads up to `want` bytes of the input stream to `dst`; returns the count.
    std::size_t read(std::uint8_t *dst, std::size_t want)
    {
        const std::size_t n = std::fread(dst, 1, want, in);
        if (n < want) {
            eof = true;
            read_failed = std::ferror(in) != 0;
        }
        return n;
    }

    // Reads the ring's block being walked, in one read: reading a block in
    // parts, to walk each while it is in the cache, was measured and cost
    // more in the kernel than it saved.
    void read_block()
    {
        const std::size_t want = kBlock;
        const off_t at = output.in_origin + off_t(block) * off_t(kBlock);
        const ssize_t n = read_at(output.in_fd, ring->data(slot), want, at);
        if (n < 0)
            read_failed = true;
        if (n < 0 || std::size_t(n) < want) {
            eof = true;
            ring->ended(block);
        }
        if (n > 0)
            len += std::size_t(n);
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
        const std::size_t tail = len - pos;
        if (ring) {
            // Blocks are read whole: the walked bytes of this one have gone
            // to the output, the bytes not yet walked go in front of the next.
            const Ring::Slot next = ring->take(block + 1);
            ++block;
            slot = int(block % kSlots);
            std::uint8_t *head = ring->data(slot) - tail;
            if (tail != 0)
                std::memcpy(head, buf + pos, tail);
            ring->walk(block);
            buf = head;
            len = tail + next.got;
            eof = next.ended || next.failed;
            read_failed = next.failed;
            if (!eof && next.got == 0)
                read_block(); // not read ahead
        } else {
            std::memmove(buf, buf + pos, tail);
            len = tail;
            while (!eof && len < capacity && len < need + kBlock / 2)
                len += read(buf + len, std::min(kBlock, capacity - len));
        }
        base += off_t(pos);
        pos = 0;
        return len;
    }

    // Steps over the whole records ahead in the buffer that need no
    // decoding: those of types without a week, those whose week is patched
    // in their bytes (patched here), and those written back from their
    // structure whose week needs no repair, whose written form would be
    // their own bytes. Stops at anything else (junk, a record cut by the
    // buffer's end or declaring fewer than its four header bytes, a record
    // to be written back), which the framing then reads. Most records of a
    // file are stepped over here.
    void step_records(const std::array<TypeStep, 256> &steps)
    {
        for (;;) {
            std::uint8_t *p = buf + pos;
            if (len - pos < 4 || p[0] != kSync)
                return;
            // Much of a block is not in this core's cache (the other thread
            // read it, or the read copy pushed it out): fetching ahead
            // overlaps the misses of the next records.
            __builtin_prefetch(p + kPrefetch);
            __builtin_prefetch(p + kPrefetch + 64);
            const TypeStep &t = steps[p[3]];
            const std::size_t length = t.long_length ? p[1] + 256u * p[2] : p[1];
            if (length < 4 || length > len - pos)
                return;
            if (t.has(t.always, p[2]))
                return;
            if (t.has(t.week, p[2]) && length >= t.week_at + 2u) {
                const std::uint16_t week = std::uint16_t(p[t.week_at] | p[t.week_at + 1] << 8);
                if (k01_repaired_week(week, t.week_signed) != week) {
                    if (!t.patched)
                        return;
                    k01_patch_week(p, length);
                    mark(pos, length);
                }
            }
            pos += length;
        }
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

// Writes "Error = <status>\n" to `diag`. A file with junk here and there has
// a line for every stretch of it, so the line is put together here rather
// than by the formatted print.
void report(std::FILE *diag, k01_status status)
{
    char line[16] = "Error = ";
    std::size_t n = 8;
    char digits[4];
    std::size_t d = 0;
    unsigned v = status;
    do
        digits[d++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    while (d > 0)
        line[n++] = digits[--d];
    line[n++] = '\n';
    std::fwrite(line, 1, n, diag);
}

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

    const std::array<TypeStep, 256> &steps = type_steps();
    // At least one iteration, also for an empty input; each takes the junk
    // before a record and the record, or ends at the end of input.
    for (;;) {
        const std::size_t junk = w.skip_junk();
        // The record's header, then the record whole: refills carry over
        // only the start of the record the buffer cut.
        std::size_t avail = w.fill(4);
        if (avail >= 4)
            avail = w.fill(k01_dat_record_length(w.buf + w.pos));
        k01_status status = K01_OK;
        std::size_t used = 0, framed = 0;
        const std::uint16_t n =
            k01_read_dat_memory(w.reader, w.buf + w.pos, avail, &used, &framed, &status);
        // Skipped junk makes the reader's status 22 (the record behind it is
        // still written), unless the read failed for a reason of its own.
        if (junk && status == K01_OK)
            status = K01_JUNK_SKIPPED;
        if ((n == 0 || status != K01_OK) && status != K01_END_OF_INPUT && status != K01_HUFFMAN_END && diag)
            report(diag, status);
        if (n != 0)
            w.repair(w.buf + w.pos + used - framed, framed, n);
        w.pos += used;
        w.step_records(steps);
        // Done when the input position reaches the end of the input.
        if (w.read_failed || w.output.failed || (w.pos == w.len && w.fill(1) == 0))
            break;
    }
    w.emit();
    if (w.ring)
        w.ring->finish();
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
