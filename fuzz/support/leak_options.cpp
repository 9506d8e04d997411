// Leak checking options built into every harness.
//
// The library's decoded structures are byte-packed, so a pointer they hold
// (a Record 35 array, for one) can sit at an address that is not a multiple
// of eight. libavro places a value's own data four bytes past the start of
// its allocation, so the pointers inside it are unaligned too. The leak
// checker looks for pointers only at aligned addresses by default, and would
// report the memory behind these as leaked while the harness's one reader
// still holds it (at exit, or in a check between inputs). Scanning every
// byte offset finds them.
extern "C" const char *__lsan_default_options()
{
    return "use_unaligned=1";
}
