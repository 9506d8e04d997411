// The one road of the library's diagnostic lines: formatting and delivery to
// a reader's sink or the library-wide one.
#include "reader/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "reader/reader_state.h"

namespace {

// The library-wide sink. Its calls are serialised by the lock, which also
// makes sure that a sink replaced by k01_set_diagnostics is not called after
// the replacement returned (its context may be gone by then).
std::mutex library_lock;
k01_diag_fn library_fn = k01_diagnostics_stderr;
void *library_ctx = nullptr;

// The sink of the read running on this thread, none outside reads.
thread_local const k01_diag_sink *current_sink = nullptr;

// Longest line delivered, end included; a longer one is cut.
constexpr std::size_t kLineSize = 1024;

void deliver(bool fatal, const char *format, std::va_list args)
{
    char line[kLineSize];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    std::size_t len = n < 0 ? 0 : std::min(std::size_t(n), sizeof line - 1);
    line[len] = '\0';
    if (len > 0 && line[len - 1] == '\n')
        line[--len] = '\0';

    const k01_diag_sink *own = current_sink;
    if (own && own->set) {
        if (own->fn)
            own->fn(own->ctx, line);
        else if (fatal)
            k01_diagnostics_stderr(nullptr, line);
        return;
    }
    const std::lock_guard<std::mutex> hold(library_lock);
    if (library_fn)
        library_fn(library_ctx, line);
    else if (fatal)
        k01_diagnostics_stderr(nullptr, line);
}

} // namespace

const k01_diag_sink *k01_diag_scope::enter(const k01_diag_sink *sink)
{
    const k01_diag_sink *outer = current_sink;
    current_sink = sink;
    return outer;
}

void k01_diag(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    deliver(false, format, args);
    va_end(args);
}

void k01_diag_fatal(int exit_code, const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    deliver(true, format, args);
    va_end(args);
    std::exit(exit_code);
}

void k01_diagnostics_stderr(void *, const char *line)
{
    // One call, so that the line and its end reach the stream together.
    std::fprintf(stderr, "%s\n", line);
}

void k01_set_diagnostics(k01_diag_fn fn, void *ctx)
{
    const std::lock_guard<std::mutex> hold(library_lock);
    library_fn = fn;
    library_ctx = ctx;
}

void k01_reader_set_diagnostics(k01_reader_t *reader, k01_diag_fn fn, void *ctx)
{
    if (reader)
        reader->diag = k01_diag_sink{fn, ctx, 1};
}
