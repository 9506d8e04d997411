// K01_API marks a function of the public interface: the library is compiled
// with every symbol hidden, and only declarations carrying K01_API are
// exported from the shared library. See the note at the top of k01.h.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define K01_API __attribute__((visibility("default")))
#else
#define K01_API
#endif
