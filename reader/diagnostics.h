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

// While it lives, the lines reported on this thread go to `sink` (none: the
// library-wide sink). k01_read_record opens one around each read; scopes nest.
class k01_diag_scope {
public:
    explicit k01_diag_scope(const k01_diag_sink *sink);
    ~k01_diag_scope();
    k01_diag_scope(const k01_diag_scope &) = delete;
    k01_diag_scope &operator=(const k01_diag_scope &) = delete;

private:
    const k01_diag_sink *outer_;
};

// Formats one line as printf does (a final end of line is not part of the
// line) and delivers it.
void k01_diag(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The same for a condition that ends the process: the line is delivered (to
// standard error when the sink is silenced: a process never ends without
// saying why), then the process exits with `exit_code`.
[[noreturn]] void k01_diag_fatal(int exit_code, const char *format, ...) __attribute__((format(printf, 2, 3)));
