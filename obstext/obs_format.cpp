// Number and time formatting of observation text.
//
// formatObsValue writes every observation value exactly as "%14.3f" would,
// with integer arithmetic only: a double is m × 2^e with an integer mantissa
// m below 2^53, so its thousandths are (m × 1000) / 2^-e, a 63-bit integer
// divided by a power of two, rounded to nearest with ties to even exactly as
// the C library rounds the decimal value of the double. The same integer is
// what Compact RINEX differences, so the compact and the plain text of a
// value always agree.
#include <cmath>
#include <cstring>

#include "obstext/obs_text.h"

namespace {

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                          "8081828384858687888990919293949596979899";

} // namespace

// Two digits per division: this runs for every number of every epoch.
char *obsWriteDigits(std::uint64_t u, char *end)
{
    char *p = end;
    while (u >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (u % 100), 2);
        u /= 100;
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * u, 2);
    } else {
        *--p = char('0' + u);
    }
    return p;
}

void obsWriteThousandths(std::int64_t t, bool negative, char *out)
{
    std::memset(out, ' ', 14);
    char *p = out + 14;
    std::uint64_t u = std::uint64_t(t);
    const unsigned frac = unsigned(u % 1000);
    u /= 1000;
    p -= 3;
    p[0] = char('0' + frac / 100);
    std::memcpy(p + 1, kPairs + 2 * (frac % 100), 2);
    *--p = '.';
    p = obsWriteDigits(u, p);
    if (negative)
        *--p = '-';
}

bool formatObsValue(double v, char *out)
{
    std::int64_t t;
    bool neg;
    if (!obsThousandths(v, &t, &neg))
        return false;
    obsWriteThousandths(t, neg, out);
    return true;
}

bool obsWriteSeconds(double v, char *out)
{
    // Below 99.5 the text has at most two digits before the point; NaN and
    // -0 ("-0.0000000") are left to the print.
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (!(v >= 0.0 && v < 99.5) || (bits >> 63) != 0)
        return false;
    const unsigned biased = unsigned(bits >> 52) & 0x7FF;
    std::uint64_t mant = bits & ((std::uint64_t(1) << 52) - 1);
    int e = -1074; // subnormal
    if (biased != 0) {
        mant |= std::uint64_t(1) << 52;
        e = int(biased) - 1075; // at most -46 below 128
    }
    // The value in units of 1e-7, rounded as "%.7f" rounds: nearest, ties to
    // even. mant × 10^7 < 2^77.
    const unsigned __int128 p = static_cast<unsigned __int128>(mant) * 10000000u;
    const unsigned s = unsigned(-e);
    std::uint64_t t = 0; // below 2^-51 when s >= 128
    if (s < 128) {
        t = std::uint64_t(p >> s);
        const unsigned __int128 rem = p & ((static_cast<unsigned __int128>(1) << s) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
        if (rem > half || (rem == half && (t & 1)))
            ++t;
    }
    const unsigned whole = unsigned(t / 10000000u);
    unsigned frac = unsigned(t % 10000000u);
    char *q = out + 11;
    for (int i = 0; i < 7; ++i, frac /= 10)
        *--q = char('0' + frac % 10);
    *--q = '.';
    *--q = char('0' + whole % 10);
    *--q = whole >= 10 ? char('0' + whole / 10) : ' ';
    while (q > out)
        *--q = ' ';
    return true;
}

k01_obs_time obsCalendarTime(unsigned week, double receiveTimeMs)
{
    k01_obs_time r{};
    const double wholeMs = std::floor(receiveTimeMs / 1000.0);
    const long long secs = (long long)week * 604800LL + (long long)wholeMs;
    // Days from 6 January 1980 (GPS time, no leap seconds) to a civil date.
    const long long days = secs / 86400 + 3657; // days since 1970-01-01 of 1980-01-06 is 3657
    const long long sod = secs % 86400;
    long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    r.day = int(doy - (153 * mp + 2) / 5 + 1);
    r.month = int(mp < 10 ? mp + 3 : mp - 9);
    r.year = int(y + (r.month <= 2));
    r.hour = int(sod / 3600);
    r.minute = int(sod / 60 % 60);
    r.seconds = receiveTimeMs / 1000.0 - 60.0 * std::floor(receiveTimeMs / 60000.0);
    return r;
}
