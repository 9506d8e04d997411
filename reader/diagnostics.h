// The library's diagnostic lines. Every line the library reports (a Record 35
// sub-record left incomplete or failing to decode, a schema version it
// cannot use, an invalid dopplerControl option) is formatted and delivered
// by k01_diag: to the sink of the reader whose read is running on this
// thread, or to the library-wide sink (standard error unless a program set
// another). Nothing in the library writes to standard output.
#pragma once

#include "k01/k01.h"

// A reader's own sink (member `diag` of k01_reader). `set` 0: the reader
// uses the library-wide sink; 1: `fn` with `ctx` (a null `fn` silences).
struct k01_diag_sink {
    k01_diag_fn fn;
    void *ctx;
    std::uint8_t set;
};

// While it lives, the lines reported on this thread go to the reader's own
// sink when the reader has one; a reader without leaves them to the
// library-wide sink (or to the sink of a read it runs inside, should a sink
// read with another reader). k01_read_record opens one around each read;
// for a reader without its own sink that costs a test, nothing more.
class k01_diag_scope {
public:
    explicit k01_diag_scope(const k01_diag_sink &sink) : own_(sink.set ? &sink : nullptr)
    {
        if (own_)
            outer_ = enter(own_);
    }
    ~k01_diag_scope()
    {
        if (own_)
            enter(outer_);
    }
    k01_diag_scope(const k01_diag_scope &) = delete;
    k01_diag_scope &operator=(const k01_diag_scope &) = delete;

private:
    // Makes `sink` the thread's current one; returns the one before.
    static const k01_diag_sink *enter(const k01_diag_sink *sink);
    const k01_diag_sink *own_;
    const k01_diag_sink *outer_ = nullptr;
};

// Formats one line as printf does (a final end of line is not part of the
// line) and delivers it.
void k01_diag(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The same for a condition that ends the process: the line is delivered (to
// standard error when the sink is silenced: a process never ends without
// saying why), then the process exits with `exit_code`.
[[noreturn]] void k01_diag_fatal(int exit_code, const char *format, ...) __attribute__((format(printf, 2, 3)));
