// k01dump's reading of a DAT file in large blocks, framed where they stand.
//
// Each record is framed by k01_read_dat_memory over the block's bytes: no
// copy of every record out of a stream's buffer into the reader. Junk is
// stepped over here first, so that the record behind it is framed only when
// all of it is in hand (a record cut by a block's end is never taken for one
// cut by the input's). The statuses, records and positions are those of a
// stream read.
//
// A second thread reads the blocks ahead, so that the kernel's copy of the
// file overlaps the decoding instead of coming before it. Block b goes into
// slot b mod kSlots, behind room for the unframed tail of block b-1 (at most
// one record), which the framing copies there when it moves on.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "k01/k01.h"
#include "tool/huge_buffer.h"

class DatBlocks {
public:
    explicit DatBlocks(std::FILE *in) : fd_(fileno(in)) {}
    DatBlocks(const DatBlocks &) = delete;
    DatBlocks &operator=(const DatBlocks &) = delete;

    ~DatBlocks()
    {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
    }

    // Allocates the slots and starts the reading thread; false when the
    // slots cannot be had (the caller then reads through the stream).
    bool start()
    {
        mem_ = make_huge_buffer(kSlots * kSlotSize);
        if (!mem_)
            return false;
        for (long &g : got_)
            g = kEmpty;
        // K01DUMP_SYNC set: no second thread (the tests read both ways).
        if (!std::getenv("K01DUMP_SYNC")) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                // No second thread: the framing reads each block itself.
            }
        }
        enter(0);
        return true;
    }

    // One read call: returns the delivered length, the status and the bytes
    // taken (junk, then the record, whole or cut short by the input's end).
    std::uint16_t read(k01_reader_t *reader, k01_status *status, std::size_t *consumed)
    {
        const std::size_t junk = pos_ < len_ && base_[pos_] == kSync ? 0 : skip_junk();
        // Near the block's end the record may run past it: then the next
        // block is taken, with this one's tail in front.
        std::size_t avail = len_ - pos_;
        if (avail < kLongestRecord && !eof_ && (avail < 4 || avail < k01_dat_record_length(&base_[pos_])))
            avail = fill(kLongestRecord);
        // Fetching ahead overlaps the cache misses of the next records (two
        // lines a record, as a record is about two lines long).
        __builtin_prefetch(&base_[pos_] + kPrefetch);
        __builtin_prefetch(&base_[pos_] + kPrefetch + 64);
        std::size_t used = 0;
        std::uint16_t n = k01_read_dat_memory(reader, &base_[pos_], avail, &used, nullptr, status);
        pos_ += used;
        *consumed = junk + used;
        // As from a stream: a record behind junk is decoded but not delivered.
        if (junk && *status == K01_OK) {
            *status = K01_JUNK_SKIPPED;
            n = 0;
        }
        return n;
    }

private:
    static constexpr std::uint8_t kSync = 116;
    static constexpr std::size_t kLongestRecord = 65535;
    static constexpr std::size_t kHead = 65536; // room for a tail: less than the longest record
    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    static constexpr std::size_t kSlotSize = kHead + kBlock;
    static constexpr int kSlots = 3;
    static constexpr std::size_t kPrefetch = 8192;
    static constexpr long kEmpty = -1;
    static_assert(kBlock >= kLongestRecord, "a whole block always completes a record");

    // Steps over the bytes before the next sync byte, across blocks; returns
    // their count.
    std::size_t skip_junk()
    {
        std::size_t junk = 0;
        for (;;) {
            const std::size_t avail = fill(1);
            if (avail == 0 || base_[pos_] == kSync)
                return junk;
            const void *sync = std::memchr(&base_[pos_], kSync, avail);
            const std::size_t n = sync ? std::size_t(static_cast<const std::uint8_t *>(sync) - &base_[pos_]) : avail;
            junk += n;
            pos_ += n;
        }
    }

    std::uint8_t *slot_data(long b) { return mem_.get() + std::size_t(b % kSlots) * kSlotSize + kHead; }

    // The reading thread: block after block into free slots, up to a short
    // block.
    void run()
    {
        for (long b = 0;; ++b) {
            const int s = int(b % kSlots);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || got_[s] == kEmpty; });
                if (stop_)
                    return;
            }
            const std::size_t got = read_block(b);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                got_[s] = long(got);
            }
            changed_.notify_all();
            if (got < kBlock)
                return;
        }
    }

    // Block b into its slot: its bytes read, fewer at the input's end or
    // when a read fails (as for a stream, an error ends the input).
    std::size_t read_block(long b)
    {
        std::size_t got = 0;
        while (got < kBlock) {
            const ssize_t n = ::pread(fd_, slot_data(b) + got, kBlock - got, off_t(b) * off_t(kBlock) + off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        return got;
    }

    // Waits for block b (or reads it, without a second thread) and frames
    // from the start of the tail in front of it.
    void enter(long b)
    {
        const int s = int(b % kSlots);
        long got;
        if (!thread_.joinable()) {
            got = long(read_block(b));
        } else {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return got_[s] != kEmpty; });
            got = got_[s];
        }
        block_ = b;
        base_ = slot_data(b) - tail_;
        len_ = tail_ + std::size_t(got);
        pos_ = 0;
        eof_ = std::size_t(got) < kBlock;
    }

    // At least `need` bytes from pos_ on (at most the longest record's),
    // unless the input ends first.
    std::size_t fill(std::size_t need)
    {
        if (len_ - pos_ >= need || eof_)
            return len_ - pos_;
        // What is left of this block goes in front of the next; then this
        // block's slot may be read into again.
        tail_ = len_ - pos_;
        std::memcpy(slot_data(block_ + 1) - tail_, base_ + pos_, tail_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            got_[block_ % kSlots] = kEmpty;
        }
        changed_.notify_all();
        enter(block_ + 1);
        return len_ - pos_;
    }

    int fd_;
    HugeBuffer mem_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    long got_[kSlots] = {};     // bytes read into each slot, or kEmpty
    bool stop_ = false;
    long block_ = 0;            // the block being framed
    std::size_t tail_ = 0;      // bytes of the block before it in front of it
    std::uint8_t *base_ = nullptr;
    std::size_t len_ = 0, pos_ = 0;
    bool eof_ = false;
};
