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

// Largest thousandths whose text fits 14 characters: 9999999999.999 and,
// with the sign, -999999999.999.
constexpr std::int64_t kMaxPositive = 9999999999999LL;
constexpr std::int64_t kMaxNegative = 999999999999LL;

} // namespace

bool obsThousandths(double v, std::int64_t *q, bool *negative)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool neg = (bits >> 63) != 0;
    const unsigned biased = unsigned(bits >> 52) & 0x7FF;
    std::uint64_t mant = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased == 0x7FF)
        return false; // NaN or infinity
    int e;
    if (biased == 0) {
        e = -1074; // subnormal
    } else {
        mant |= std::uint64_t(1) << 52;
        e = int(biased) - 1075;
    }
    std::uint64_t t;
    if (e >= 0) {
        // An integer of at least 2^52: far beyond the 14 characters.
        if (mant != 0)
            return false;
        t = 0;
    } else {
        const std::uint64_t p = mant * 1000; // below 2^63
        const unsigned s = unsigned(-e);
        if (s >= 64) {
            t = 0; // below half a thousandth
        } else {
            t = p >> s;
            const std::uint64_t rem = p & ((std::uint64_t(1) << s) - 1);
            const std::uint64_t half = std::uint64_t(1) << (s - 1);
            if (rem > half || (rem == half && (t & 1)))
                ++t;
        }
    }
    if (t > std::uint64_t(neg ? kMaxNegative : kMaxPositive))
        return false;
    *q = std::int64_t(t);
    *negative = neg;
    return true;
}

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

// Writes thousandths as "%14.3f" of their value; the caller has checked the range.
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
