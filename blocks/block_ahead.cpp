// The block read ahead and its decompression on a second thread.
#include "blocks/block_ahead.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "blocks/block_codecs.h"
#include "k01/k01.h"
#include "reader/reader_state.h"

namespace {

constexpr std::uint8_t kZlibKind = 2;
constexpr std::uint32_t kZlibHead = 10; // kind, length, six-byte magic
constexpr std::uint32_t kBlockHead = 4; // kind and length

} // namespace

struct k01_block_ahead {
    std::uint8_t raw[K01_BLOCK_CAPACITY];   // the block read ahead
    std::uint8_t other[K01_BLOCK_CAPACITY]; // the reader's second decoded buffer
    // The reader's own decoded_block, and of it and `other` the one that is
    // not current: the worker decompresses into it, and when the reader takes
    // the block the two change roles.
    std::uint8_t *own = nullptr;
    std::uint8_t *target = nullptr;
    std::uint32_t size = 0;                 // bytes of the block held in raw; 0: none
    bool moved_in = false; // the held block stands at the front of raw_block; its result is outstanding
    // Bytes read ahead and handed to the framing as collected bytes while
    // records of the current block are still pending: the framing looks at
    // them only once those are taken, so until then they lie ahead of the
    // records delivered, as a held block does.
    std::uint32_t early = 0;
    bool decoded_now = false; // a data block was decoded since the last read ahead

    // Shared with the worker, under `lock`.
    std::mutex lock;
    std::condition_variable wake;
    bool job = false;  // the worker has a block to decompress or is at it
    bool quit = false;
    bool ok = false;
    std::uint32_t length = 0;
    std::uint32_t own_written = 0; // how far the worker ever wrote `own`
    std::thread worker;

    void run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return job || quit; });
            if (quit)
                return;
            const std::uint32_t payload = size - kZlibHead;
            std::uint8_t *const out = target;
            hold.unlock();
            std::uint32_t n = K01_BLOCK_CAPACITY;
            const bool good = k01_decode_zlib(out, &n, raw + kZlibHead, payload);
            hold.lock();
            ok = good;
            length = n;
            if (out == own && n > own_written)
                own_written = n;
            job = false;
            wake.notify_all();
        }
    }

    // Waits until the worker has finished its block.
    void settle()
    {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return !job; });
    }

    void submit()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            job = true;
        }
        wake.notify_all();
    }
};

namespace {

std::uint32_t length_at(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// Hands bytes read ahead to the framing as collected bytes.
void give_back(k01_block_state &b, const std::uint8_t *bytes, std::uint32_t count)
{
    b.ahead->early += count;
    std::memcpy(b.raw_block + b.raw_count, bytes, count);
    b.raw_count += count;
    if (b.raw_count > b.raw_written)
        b.raw_written = b.raw_count;
}

// Reads the next block; a whole zlib block that fits goes to the worker.
void read_ahead(k01_block_state &b, k01_block_ahead &a, std::FILE *stream)
{
    const auto head = std::uint32_t(std::fread(a.raw, 1, kBlockHead, stream));
    if (head < kBlockHead) {
        give_back(b, a.raw, head);
        return;
    }
    const std::uint32_t size = length_at(a.raw + 1) + kBlockHead;
    if (a.raw[0] != kZlibKind || size > K01_BLOCK_CAPACITY || size < kZlibHead) {
        give_back(b, a.raw, head);
        return;
    }
    const auto rest = std::uint32_t(std::fread(a.raw + head, 1, size - head, stream));
    if (rest < size - head) {
        give_back(b, a.raw, head + rest); // the input ended inside the block
        return;
    }
    a.size = size;
    a.submit();
}

} // namespace

bool k01_block_ahead_enable(k01_reader *reader, bool on)
{
    k01_block_state &b = reader->blocks;
    if (!on) {
        k01_block_ahead_release(b);
        return true;
    }
    if (b.ahead)
        return true;
    auto *a = new (std::nothrow) k01_block_ahead;
    if (!a)
        return false;
    a->own = b.decoded_block;
    a->target = a->other; // the reader's current block is in its own buffer
    try {
        a->worker = std::thread([a] { a->run(); });
    } catch (const std::system_error &) {
        delete a;
        return false;
    }
    b.ahead = a;
    return true;
}

int k01_reader_set_read_ahead(k01_reader_t *reader, int on)
{
    return k01_block_ahead_enable(reader, on != 0) ? 1 : 0;
}

void k01_block_ahead_release(k01_block_state &b)
{
    k01_block_ahead *a = b.ahead;
    if (!a)
        return;
    {
        const std::lock_guard<std::mutex> hold(a->lock);
        a->quit = true;
    }
    a->wake.notify_all();
    a->worker.join();
    // The reader keeps only its own buffer: records still pending in the
    // other one move there, to the same places.
    if (b.decoded_other) {
        if (b.decoded_position < b.decoded_length)
            std::memcpy(b.decoded_block + b.decoded_position, b.decoded_other + b.decoded_position,
                        b.decoded_length - b.decoded_position);
        b.decoded_other = nullptr;
        if (b.decoded_length > b.decoded_written)
            b.decoded_written = b.decoded_length;
    }
    if (a->own_written > b.decoded_written)
        b.decoded_written = a->own_written;
    delete a;
    b.ahead = nullptr;
}

bool k01_block_ahead_take(k01_block_state &b, std::uint8_t *last_byte)
{
    k01_block_ahead *a = b.ahead;
    a->early = 0; // no record is pending: the framing looks at every byte collected
    if (!a->size)
        return false;
    // Read ahead only with raw_block empty, and nothing since has added to it.
    std::memcpy(b.raw_block, a->raw, a->size - 1);
    b.raw_count = a->size - 1;
    if (b.raw_count > b.raw_written)
        b.raw_written = b.raw_count;
    *last_byte = a->raw[a->size - 1];
    a->moved_in = true;
    return true;
}

bool k01_block_ahead_result(k01_block_state &b, bool *ok, std::uint32_t *length)
{
    k01_block_ahead *a = b.ahead;
    // A block descrambled in place is no longer the bytes the worker had.
    if (!a || !a->moved_in || (b.block_options & 1))
        return false;
    a->settle();
    a->moved_in = false;
    a->size = 0;
    *ok = a->ok;
    *length = a->length;
    // The block decompressed becomes the current one; the buffer of the
    // block before, whose records were all taken, is the worker's next.
    std::uint8_t *const drained = k01_decoded_block(b);
    b.decoded_other = a->target == a->own ? nullptr : a->target;
    a->target = drained;
    return true;
}

void k01_block_ahead_note_decoded(k01_block_state &b)
{
    if (b.ahead)
        b.ahead->decoded_now = true;
}

void k01_block_ahead_after_step(k01_reader *reader, std::FILE *stream)
{
    k01_block_state &b = reader->blocks;
    k01_block_ahead &a = *b.ahead;
    if (a.moved_in) {
        // The step did not get to the decompression (a refused block).
        a.settle();
        a.moved_in = false;
        a.size = 0;
    }
    if (!a.decoded_now)
        return;
    a.decoded_now = false;
    // Only between whole blocks, while records of the decoded one are
    // pending, with no search running: then the next bytes belong to the
    // next block and no framing step would look at them before the pending
    // records are taken.
    if (a.size == 0 && b.records_pending && b.decoded_length != 0 && b.raw_count == 0 && !b.resyncing &&
        !b.stream_mode && !b.at_file_start)
        read_ahead(b, a, stream);
}

std::uint32_t k01_block_ahead_unread(const k01_block_state &b)
{
    const k01_block_ahead *a = b.ahead;
    if (!a)
        return 0;
    return (a->size != 0 && !a->moved_in ? a->size : 0) + a->early;
}

long k01_reader_position(const k01_reader_t *reader, std::FILE *stream)
{
    const long at = std::ftell(stream);
    return at < 0 ? at : at - long(k01_block_ahead_unread(reader->blocks));
}
