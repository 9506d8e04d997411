// RINEX and Compact RINEX epoch writer: header blocks, epoch lines and
// observation lines of versions 2 and 3.
//
// Compact RINEX follows the published formats (1.0 for RINEX 2, 3.0 for
// RINEX 3), so the standard decompressor restores exactly the plain text
// this writer produces for the same epochs:
//  - the epoch line is the plain epoch line without the clock offset and with
//    every satellite on one line (version 3: after column 41), written as its
//    character difference to the previous epoch line (unchanged characters
//    blank, a character that became blank '&'); after a reset the previous
//    line is "&", so the first epoch line is written whole (version 2 with an
//    ampersand in its first column);
//  - the next line is the clock offset in units of the plain text's last digit
//    (1e-9 s for version 2, 1e-12 s for version 3), as differences up to the
//    third order, "3&" starting an arc; empty when the epoch has none;
//  - one line per satellite: per observation type its field, separated by
//    single blanks, then a blank and the loss-of-lock and signal-strength
//    characters of all fields as a character difference to the satellite's
//    previous ones (a new satellite writes them whole, version 3 with '&' for
//    blanks). A field is empty when blank; "3&" and the value in thousandths
//    start an arc (new satellite, a field blank before, a loss of lock, a
//    difference beyond 10^10); otherwise it is the difference of the current
//    order, which grows by one per epoch up to three. Trailing blanks go.
//  - a header change writes the event line (version 2 with '&' in its first
//    column) and the header lines as they are, and resets every arc.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "obstext/obs_catalogue.h"
#include "obstext/obs_text.h"

namespace {

constexpr unsigned kMaxSatNum = 256;
constexpr std::size_t kEpochLineMax = 48 + 3 * K01_OBS_MAX_SATS;
constexpr unsigned kLostBlocks = 16, kLostTracks = 64;

struct CompactSat {
    std::uint16_t key; // system index × 256 + satellite number
    char id[3];
    std::int8_t order[K01_OBS_MAX_CODES]; // -1: the field was blank
    std::int64_t d[K01_OBS_MAX_CODES][4]; // value, then its differences
    char flags[2 * K01_OBS_MAX_CODES];
};

struct CompactEpoch {
    unsigned numSats;
    CompactSat sat[K01_OBS_MAX_SATS];
    char line[kEpochLineMax];
    std::size_t lineLen;
    int clkOrder; // -1: no clock arc
    std::int64_t clk[4];
};

} // namespace

struct k01_obs_memory {
    // How far the memory was ever written (all zero in fresh memory), so that
    // k01_obs_writer_clear restores the zeros of allocation without touching
    // the megabyte no epoch reached.
    std::uint8_t handedOut;    // the table or the scratch was handed out
    std::uint8_t compactSats;  // the most satellites a compact epoch was written for
    std::uint16_t slipSystems; // bit s: lastSlip[s] holds a counter
    k01_obs_table_t table;
    k01_obs_scratch scratch;
    // Slip counter + 1 of each phase at its last epoch; 0 when unknown.
    std::uint8_t lastSlip[K01_OBS_SYSTEMS][K01_OBS_MAX_CODES][kMaxSatNum];
    // Compact RINEX: the committed previous epoch and the one being written.
    unsigned current;
    CompactEpoch epoch[2];
    std::int16_t prevIndex[K01_OBS_SYSTEMS * kMaxSatNum];
    // Observations that could not be represented, per system, band and
    // tracking type (the last band and type also hold those beyond them).
    std::uint8_t anyLost;
    std::uint64_t lost[K01_OBS_SYSTEMS][kLostBlocks][kLostTracks];
    // The epoch whose fill the table holds, as the survey left it
    // (obsKeepFill), with the settings it was filled under: writing that same
    // epoch next finds the table filled. Any other use of the table ends it.
    std::uint8_t keptValid;
    std::uint8_t keptCatalogue, keptDoppler;
    std::uint16_t keptVersion;
    std::uint32_t keptBytes; // of `kept` ever written
    k01_meas_epoch_t kept;
};

namespace {

constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;

// Bounded appender: once something does not fit, nothing more is written and
// the epoch fails as a whole. Blanks are held back until something follows
// them, so the blanks that end a line take no room even for a moment and an
// epoch fits a buffer of exactly its length.
struct Out {
    char *p;
    char *end;
    bool full = false;
    std::size_t blanksHeld = 0;
    bool discard = false; // the text is not kept (the values are wanted)

    void raw(const char *s, std::size_t n)
    {
        if (discard)
            return;
        if (full || std::size_t(end - p) < blanksHeld + n) {
            full = true;
            return;
        }
        std::memset(p, ' ', blanksHeld);
        p += blanksHeld;
        blanksHeld = 0;
        std::memcpy(p, s, n);
        p += n;
    }
    void put(const char *s, std::size_t n)
    {
        // Compact lines often end in a run of unchanged (blank) flags:
        // eight at a time, then one by one.
        std::size_t text = n;
        std::uint64_t word;
        while (text >= 8 && (std::memcpy(&word, s + text - 8, 8), word == kEightBlanks))
            text -= 8;
        while (text > 0 && s[text - 1] == ' ')
            --text;
        if (text > 0)
            raw(s, text);
        blanksHeld += n - text;
    }
    void ch(char c)
    {
        if (discard)
            return;
        if (c == ' ') {
            ++blanksHeld;
        } else if (!full && std::size_t(end - p) > blanksHeld) {
            for (; blanksHeld > 0; --blanksHeld)
                *p++ = ' ';
            *p++ = c;
        } else {
            full = true;
        }
    }
    void blanks(std::size_t n) { blanksHeld += n; }
    void str(const char *s) { put(s, std::strlen(s)); }
    // Drops the blanks that end the line and ends it.
    void endLine()
    {
        blanksHeld = 0;
        raw("\n", 1);
    }
    // Formatted text of at most one line (the header and epoch lines).
    void fmt(const char *f, ...) __attribute__((format(printf, 2, 3)))
    {
        char b[160];
        va_list ap;
        va_start(ap, f);
        const int n = std::vsnprintf(b, sizeof b, f, ap);
        va_end(ap);
        if (n < 0 || std::size_t(n) >= sizeof b)
            full = true; // never for the formats used here
        else
            put(b, std::size_t(n));
    }
};

const char kL2cShift[] = "L2C CARRIER PHASE MEASUREMENTS: PHASE SHIFTS REMOVED        COMMENT             \n";
const char kL2cMatch[] = "L2C PHASE MATCHES L2 P PHASE                                COMMENT             \n";
const char kGloMatch[] = "GLONASS C/A & P PHASE MATCH: PHASE SHIFTS REMOVED           COMMENT             \n";
const char kGioveA[] = "GIOVE-A if present is mapped to satellite ID 51             COMMENT             \n";
const char kGioveB[] = "GIOVE-B if present is mapped to satellite ID 52             COMMENT             \n";
const char kSnrUnit[] = "DBHZ                                                        SIGNAL STRENGTH UNIT\n";
const char *const kShiftV3[4] = {
    "G L2X -0.25000                                              SYS / PHASE SHIFT   \n",
    "R L1P  0.25000                                              SYS / PHASE SHIFT   \n",
    "R L2C -0.25000                                              SYS / PHASE SHIFT   \n",
    "J L2X -0.25000                                              SYS / PHASE SHIFT   \n",
};
const char *const kShiftV212[4] = {
    "G LC  -0.25000                                              SYS / PHASE SHIFT   \n",
    "R L1   0.25000                                              SYS / PHASE SHIFT   \n",
    "R LD  -0.25000                                              SYS / PHASE SHIFT   \n",
    "J LC  -0.25000                                              SYS / PHASE SHIFT   \n",
};
const char kGloBias[] = "                                                            GLONASS COD/PHS/BIS \n";
const char kEndOfHeader[] = "                                                            END OF HEADER       \n";

unsigned listCount(bool v2) { return v2 ? 1 : K01_OBS_SYSTEMS; }

bool headerDue(const k01_obs_writer_t *w, const k01_obs_table_t *t, bool v2)
{
    if (w->firstHeader)
        return true;
    unsigned total = 0;
    bool changed = false;
    for (unsigned s = 0; s < listCount(v2); ++s) {
        total += t->obsCount[s];
        if (t->obsCount[s] != w->headerCount[s] ||
            std::memcmp(t->obsList[s], w->headerTypes[s], t->obsCount[s]) != 0)
            changed = true;
    }
    return changed || (total != 0 && total != w->headerTotal);
}

// Lines of the observation-type records of the table's lists.
unsigned typeLines(const k01_obs_table_t *t, bool v2)
{
    if (v2)
        return t->obsCount[0] == 0 ? 1 : (t->obsCount[0] + 8) / 9;
    unsigned n = 0;
    for (unsigned s = 0; s < K01_OBS_SYSTEMS; ++s)
        n += (t->obsCount[s] + 12) / 13;
    return n;
}

void writeTypes(Out &o, const k01_obs_writer_t *w, const k01_obs_table_t *t, bool v2)
{
    if (v2) {
        const unsigned n = t->obsCount[0];
        o.fmt("%6u", n);
        unsigned onLine = 0;
        for (unsigned k = 0; k < n; ++k) {
            o.fmt("    %2s", obsCodeText(w, 0, t->obsList[0][k]));
            if (++onLine == 9 && k + 1 < n) {
                o.str("# / TYPES OF OBSERV\n      ");
                onLine = 0;
            }
        }
        o.blanks(6 * (9 - onLine));
        o.str("# / TYPES OF OBSERV\n");
        return;
    }
    for (unsigned s = 0; s < K01_OBS_SYSTEMS; ++s) {
        const unsigned n = t->obsCount[s];
        if (n == 0)
            continue;
        o.ch(obsSystemLetter(s));
        o.fmt("%5u", n);
        unsigned onLine = 0;
        for (unsigned k = 0; k < n; ++k) {
            o.fmt(" %3s", obsCodeText(w, s, t->obsList[s][k]));
            if (++onLine == 13 && k + 1 < n) {
                o.str("  SYS / # / OBS TYPES\n      ");
                onLine = 0;
            }
        }
        o.blanks(54 - 4 * onLine);
        o.str("SYS / # / OBS TYPES\n");
    }
}

void writeHeader(Out &o, const k01_obs_writer_t *w, const k01_obs_table_t *t, const k01_obs_time &tm,
                 bool v2, bool compact)
{
    const unsigned version = w->version;
    if (!w->firstHeader) {
        if (v2)
            o.fmt("%c%02d", compact ? '&' : ' ', tm.year % 100);
        else
            o.fmt("> %4d", tm.year);
        o.fmt(" %2d %2d %2d %2d%11.7f  4%3u\n", tm.month, tm.day, tm.hour, tm.minute, tm.seconds,
              typeLines(t, v2));
    }
    writeTypes(o, w, t, v2);
    if (!w->firstHeader)
        return;
    if (w->headerInterval != 0)
        o.fmt("%10.3f                                                  INTERVAL\n", w->headerInterval / 1000.0);
    o.fmt("  %3d %5d %5d %5d %5d  %11.7f     GPS         TIME OF FIRST OBS\n", tm.year, tm.month, tm.day,
          tm.hour, tm.minute, tm.seconds);
    if (version >= 302) {
        for (const char *l : kShiftV3)
            o.str(l);
    } else if (version == 212) {
        for (const char *l : kShiftV212)
            o.str(l);
    } else {
        o.str(kL2cShift);
        o.str(kL2cMatch);
        o.str(kGloMatch);
    }
    o.str(kGioveA);
    o.str(kGioveB);
    if (version >= 300)
        o.str(kSnrUnit);
    if (version >= 302)
        o.str(kGloBias);
    o.str(kEndOfHeader);
}

// The receiver clock offset in nanoseconds and as the 12-character text of
// "%12.9f". Below one second the leading zero is dropped, the sign taking its
// place (" -.000123457", "  .000123457"), as the standard compact tools
// restore it.
std::int64_t clockNanoseconds(float clkOffsetMs)
{
    const double ns = double(clkOffsetMs) * 1e6;
    return std::int64_t(ns < 0 ? ns - 0.5 : ns + 0.5);
}

void clockText(std::int64_t ns, char *out /* 24 */, std::size_t *len)
{
    const bool neg = ns < 0;
    std::uint64_t u = neg ? 0 - std::uint64_t(ns) : std::uint64_t(ns);
    char b[32];
    char *q = b + sizeof b;
    for (int i = 0; i < 9; ++i) {
        *--q = char('0' + u % 10);
        u /= 10;
    }
    *--q = '.';
    while (u) {
        *--q = char('0' + u % 10);
        u /= 10;
    }
    if (neg)
        *--q = '-';
    std::size_t n = std::size_t(b + sizeof b - q);
    std::size_t pad = n < 12 ? 12 - n : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, q, n);
    *len = pad + n;
}

// A line of compact text built in place and appended once (Out::put drops
// its trailing blanks, as Out::ch would have held them back): the compact
// form writes a character difference or a number per field, and a bounded
// append per character cost more than the differencing itself.
struct LineText {
    // Per field: a blank, "3&", a sign and 19 digits; then the flags and a blank.
    static constexpr std::size_t kCap = 24 * K01_OBS_MAX_CODES + 2 * K01_OBS_MAX_CODES + 8;
    char b[kCap];
    std::size_t n = 0;

    void ch(char c) { b[n++] = c; }
    void str2(const char *s)
    {
        std::memcpy(b + n, s, 2);
        n += 2;
    }
    void copy(const char *s, std::size_t len)
    {
        std::memcpy(b + n, s, len);
        n += len;
    }
    // A signed integer, its digits written where they stand. Most compact
    // fields are differences of one digit.
    void integer(std::int64_t v)
    {
        const std::uint64_t u = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
        if (v < 0)
            b[n++] = '-';
        if (u < 10) {
            b[n++] = char('0' + u);
            return;
        }
        std::size_t digits = 2;
        for (std::uint64_t rest = u / 100; rest; rest /= 10)
            ++digits;
        n += digits;
        obsWriteDigits(u, b + n);
    }
    // Character difference of `now` against `old` (rules in the file comment).
    void diff(const char *old, std::size_t oldLen, const char *now, std::size_t nowLen)
    {
        const std::size_t common = oldLen < nowLen ? oldLen : nowLen;
        // Most of a line is as before: eight unchanged characters at a time.
        std::size_t i = 0;
        for (; i + 8 <= common; i += 8) {
            std::uint64_t a, c;
            std::memcpy(&a, now + i, 8);
            std::memcpy(&c, old + i, 8);
            if (a == c)
                std::memcpy(b + n + i, &kEightBlanks, 8);
            else
                for (std::size_t j = i; j < i + 8; ++j)
                    b[n + j] = now[j] == old[j] ? ' ' : now[j] == ' ' ? '&' : now[j];
        }
        for (; i < common; ++i)
            b[n + i] = now[i] == old[i] ? ' ' : now[i] == ' ' ? '&' : now[i];
        for (std::size_t i = common; i < oldLen; ++i)
            b[n + i] = old[i] == ' ' ? ' ' : '&';
        n += oldLen;
        if (nowLen > common)
            copy(now + common, nowLen - common);
    }
    // Appends the line to `o` and ends it.
    void line(Out &o)
    {
        o.put(b, n);
        o.endLine();
        n = 0;
    }
};
static_assert(kEpochLineMax <= LineText::kCap, "an epoch line is built as a line of text");

bool lossOfLock(const k01_obs_memory *m, unsigned sys, unsigned idx, unsigned num, const k01_obs_entry_t &e)
{
    if (e.kind != K01_OBS_KIND_PHASE)
        return false;
    const std::uint8_t last = m->lastSlip[sys][idx][num];
    return e.noDiff || (last != 0 && last != std::uint8_t(e.slip + 1));
}

// One observation's thousandths (signed; for the compact form) and its two
// flag characters (loss of lock, signal strength). False when blank.
// Inlined: it runs for every field of every epoch.
[[gnu::always_inline]] inline bool fieldValue(const k01_obs_entry_t &e, bool lol, std::int64_t *q, bool *neg,
                                              char *flags)
{
    if (!e.filled)
        return false;
    if (e.kind == K01_OBS_KIND_SNR) {
        *q = std::int64_t(e.snr) * 100;
        *neg = false;
        flags[0] = flags[1] = ' ';
        return true;
    }
    if (!obsThousandths(e.value, q, neg))
        return false;
    if (*neg)
        *q = -*q;
    const unsigned bits = e.lli | (lol ? 1u : 0u);
    flags[0] = bits ? char('0' + bits) : ' ';
    flags[1] = e.ssDigit ? char('0' + e.ssDigit) : ' ';
    return true;
}

// Where the values of an epoch go when they are wanted without the text.
struct ValueSink {
    k01_obs_value_t *out;
    std::size_t cap;
    std::size_t n;
    bool over;

    void add(const k01_obs_writer_t *w, const k01_obs_table_t *t, unsigned s, unsigned idx,
             const k01_obs_entry_t &e, const char *flags)
    {
        if (n == cap) {
            over = true;
            return;
        }
        k01_obs_value_t &v = out[n++];
        const unsigned num = t->satNum[s];
        v.sat[0] = obsSystemLetter(t->sysIndex[s]);
        v.sat[1] = char('0' + num / 10 % 10);
        v.sat[2] = char('0' + num % 10);
        v.sat[3] = 0;
        std::memcpy(v.code, obsCodeText(w, t->sysIndex[s], idx), 4);
        v.value = e.kind == K01_OBS_KIND_SNR ? e.snr / 10.0 : e.value;
        v.lli = std::uint8_t(flags[0] == ' ' ? 0 : flags[0] - '0');
        v.ssi = std::uint8_t(flags[1] == ' ' ? 0 : flags[1] - '0');
    }
};

// The 16 characters of one observation's plain text. False when blank.
bool fieldText(const k01_obs_entry_t &e, bool lol, char *text)
{
    std::int64_t q;
    bool neg;
    if (!fieldValue(e, lol, &q, &neg, text + 14))
        return false;
    obsWriteThousandths(neg ? -q : q, neg, text);
    return true;
}

// v as "%Nd" (pad ' ') or "%0Nd" (pad '0') into p[0..width), v below 10^width.
void fixedDigits(char *p, unsigned width, unsigned v, char pad)
{
    for (unsigned i = width; i-- > 0; v /= 10)
        p[i] = v != 0 || i + 1 == width || pad == '0' ? char('0' + v % 10) : ' ';
}

// The epoch line up to its satellites: the time, flag 0 and the number of
// satellites. Written digit by digit where every field is in its usual
// range (each epoch has one such line, and formatting it with a print was
// about a twentieth of the writing thread's time), else printed.
std::size_t epochLinePrefix(char *b, std::size_t cap, const k01_obs_time &tm, unsigned nsat, bool v2)
{
    const std::size_t fast = v2 ? 32 : 41;
    const auto twoDigits = [](int v) { return v >= 0 && v <= 99; };
    if (cap > fast && nsat <= 999 && tm.year >= 0 && tm.year <= 9999 && twoDigits(tm.month) &&
        twoDigits(tm.day) && twoDigits(tm.hour) && twoDigits(tm.minute) &&
        obsWriteSeconds(tm.seconds, b + (v2 ? 15 : 18))) {
        char *p = b;
        if (v2) {
            *p++ = ' ';
            fixedDigits(p, 2, unsigned(tm.year % 100), '0');
            p += 2;
        } else {
            *p++ = '>';
            *p++ = ' ';
            fixedDigits(p, 4, unsigned(tm.year), ' ');
            p += 4;
        }
        for (const int v : {tm.month, tm.day, tm.hour, tm.minute}) {
            *p++ = ' ';
            fixedDigits(p, 2, unsigned(v), ' ');
            p += 2;
        }
        p += 11; // the seconds
        std::memcpy(p, "  0", 3);
        fixedDigits(p + 3, 3, nsat, ' ');
        p += 6;
        if (!v2) {
            std::memset(p, ' ', 6);
            p += 6;
        }
        *p = 0;
        return fast;
    }
    int n;
    if (v2)
        n = std::snprintf(b, cap, " %02d %2d %2d %2d %2d%11.7f  %1d%3u", tm.year % 100, tm.month, tm.day,
                          tm.hour, tm.minute, tm.seconds, 0, nsat);
    else
        n = std::snprintf(b, cap, "> %4d %2d %2d %2d %2d%11.7f  %1d%3u      ", tm.year, tm.month, tm.day,
                          tm.hour, tm.minute, tm.seconds, 0, nsat);
    return n < 0 ? 0 : std::size_t(n) < cap ? std::size_t(n) : cap - 1;
}

// Satellite name: letter and two digits, version 2 with a blank before a
// single digit, version 3 with a zero.
void satId(char *id, const k01_obs_table_t *t, unsigned s, bool v2)
{
    const unsigned num = t->satNum[s];
    id[0] = obsSystemLetter(t->sysIndex[s]);
    id[1] = num >= 10 ? char('0' + num / 10 % 10) : v2 ? ' ' : '0';
    id[2] = char('0' + num % 10);
}

// Calls fn(satellite, system, index, entry) for every declared observation
// of every satellite of the epoch in `t`, in the order of its text.
template <class Fn>
void forEachDeclared(const k01_obs_table_t *t, bool v2, Fn fn)
{
    for (unsigned s = 0; s < t->numSats; ++s) {
        const unsigned sys = t->sysIndex[s];
        const unsigned list = v2 ? 0 : sys;
        for (unsigned k = 0; k < t->obsCount[list]; ++k) {
            const unsigned idx = t->obsList[list][k];
            fn(s, sys, idx, t->entry[s][idx]);
        }
    }
}

// The observations of the epoch in `t`, in the order of its text, without
// making the text: the values path needs no digits and no epoch line.
void plainValues(const k01_obs_writer_t *w, const k01_obs_table_t *t, bool v2, ValueSink &vs)
{
    const k01_obs_memory *m = w->memory;
    forEachDeclared(t, v2, [&](unsigned s, unsigned sys, unsigned idx, const k01_obs_entry_t &e) {
        std::int64_t q;
        bool neg;
        char flags[2];
        if (fieldValue(e, lossOfLock(m, sys, idx, t->satNum[s], e), &q, &neg, flags))
            vs.add(w, t, s, idx, e, flags);
    });
}

void writePlain(Out &o, const k01_obs_writer_t *w, const k01_obs_table_t *t, const k01_obs_time &tm, bool v2,
                ValueSink *vs)
{
    if (vs) {
        plainValues(w, t, v2, *vs);
        return;
    }
    const k01_obs_memory *m = w->memory;
    char line[kEpochLineMax];
    const std::size_t pre = epochLinePrefix(line, sizeof line, tm, t->numSats, v2);
    char clk[24];
    std::size_t clkLen;
    clockText(clockNanoseconds(t->clkOffset), clk, &clkLen);
    if (v2) {
        o.put(line, pre);
        for (unsigned s = 0; s < t->numSats; ++s) {
            if (s > 0 && s % 12 == 0) {
                if (s == 12)
                    o.put(clk, clkLen);
                o.endLine();
                o.blanks(32);
            }
            char id[3];
            satId(id, t, s, true);
            o.put(id, 3);
        }
        // The clock offset stands in columns 69-80 of the first line: with
        // fewer than twelve satellites their columns are left blank.
        if (t->numSats <= 12) {
            o.blanks(3 * (12 - t->numSats));
            o.put(clk, clkLen);
        }
        o.endLine();
    } else {
        o.put(line, pre);
        o.put(clk, clkLen);
        o.str("000\n");
    }
    // Each observation line is built whole and appended at once (its
    // trailing blanks dropped): one bounded copy per line, not per field.
    char text[3 + 16 * K01_OBS_MAX_CODES];
    for (unsigned s = 0; s < t->numSats; ++s) {
        const unsigned sys = t->sysIndex[s];
        const unsigned list = v2 ? 0 : sys;
        std::size_t n = 0;
        if (!v2) {
            satId(text, t, s, false);
            n = 3;
        }
        const unsigned count = t->obsCount[list];
        for (unsigned k = 0; k < count; ++k) {
            const unsigned idx = t->obsList[list][k];
            const k01_obs_entry_t &e = t->entry[s][idx];
            if (!fieldText(e, lossOfLock(m, sys, idx, t->satNum[s], e), text + n))
                std::memset(text + n, ' ', 16);
            n += 16;
            if (v2 && (k + 1) % 5 == 0 && k + 1 < count) {
                o.put(text, n);
                o.endLine();
                n = 0;
            }
        }
        o.put(text, n);
        o.endLine();
    }
}

void writeCompact(Out &o, k01_obs_writer_t *w, const k01_obs_table_t *t, const k01_obs_time &tm, bool v2,
                  bool reset, ValueSink *vs)
{
    k01_obs_memory *m = w->memory;
    const CompactEpoch &prev = m->epoch[m->current];
    CompactEpoch &cur = m->epoch[1 - m->current];
    const unsigned prevSats = reset ? 0 : prev.numSats;
    if (t->numSats > m->compactSats)
        m->compactSats = t->numSats; // cur.sat[0 .. numSats) is written below

    // Epoch line without the clock, every satellite on it.
    std::size_t n = epochLinePrefix(cur.line, sizeof cur.line, tm, t->numSats, v2);
    if (v2)
        n = 32;
    for (unsigned s = 0; s < t->numSats; ++s) {
        satId(cur.line + n, t, s, v2);
        n += 3;
    }
    cur.lineLen = n;
    LineText line;
    if (reset)
        line.diff("&", 1, cur.line, cur.lineLen);
    else
        line.diff(prev.line, prev.lineLen, cur.line, cur.lineLen);
    line.line(o);

    // Clock offset, as its own arc.
    const int prevClk = reset ? -1 : prev.clkOrder;
    {
        std::int64_t c = clockNanoseconds(t->clkOffset);
        if (!v2)
            c *= 1000;
        cur.clk[0] = c;
        if (prevClk < 0) {
            cur.clkOrder = 0;
            line.str2("3&");
        } else {
            cur.clkOrder = prevClk < 3 ? prevClk + 1 : 3;
            for (int k = 0; k < cur.clkOrder; ++k)
                cur.clk[k + 1] = cur.clk[k] - prev.clk[k];
        }
        line.integer(cur.clk[cur.clkOrder]);
        line.line(o);
    }

    for (unsigned s = 0; s < t->numSats; ++s) {
        const unsigned sys = t->sysIndex[s];
        const unsigned list = v2 ? 0 : sys;
        const unsigned nf = t->obsCount[list];
        CompactSat &cs = cur.sat[s];
        satId(cs.id, t, s, v2);
        cs.key = std::uint16_t(sys * kMaxSatNum + t->satNum[s]);
        const std::int16_t pi = prevSats ? m->prevIndex[sys * kMaxSatNum + t->satNum[s]] : -1;
        const CompactSat *ps = pi >= 0 ? &prev.sat[pi] : nullptr;
        // The satellite's last flags, which this line's are written
        // against; copied only when version 2 blanks some of them.
        const char *oldFlags = ps ? ps->flags : nullptr;
        char blankedFlags[2 * K01_OBS_MAX_CODES];
        for (unsigned k = 0; k < nf; ++k) {
            const unsigned idx = t->obsList[list][k];
            const k01_obs_entry_t &e = t->entry[s][idx];
            const bool lol = lossOfLock(m, sys, idx, t->satNum[s], e);
            char flags[2];
            std::int64_t q;
            bool neg;
            if (k > 0)
                line.ch(' ');
            if (!fieldValue(e, lol, &q, &neg, flags)) {
                cs.order[k] = -1;
                cs.flags[2 * k] = cs.flags[2 * k + 1] = ' ';
                if (v2 && ps) {
                    if (oldFlags != blankedFlags) {
                        std::memcpy(blankedFlags, ps->flags, 2 * nf);
                        oldFlags = blankedFlags;
                    }
                    blankedFlags[2 * k] = blankedFlags[2 * k + 1] = ' ';
                }
                continue;
            }
            if (vs)
                vs->add(w, t, s, idx, e, flags);
            cs.flags[2 * k] = flags[0];
            cs.flags[2 * k + 1] = flags[1];
            cs.d[k][0] = q;
            // A loss of lock (or a phase moved by whole 1e9 cycles) starts a new arc.
            bool init = !ps || ps->order[k] < 0 || lol || (e.kind == K01_OBS_KIND_PHASE && (e.lli & 1));
            if (!init) {
                const int order = ps->order[k] < 3 ? ps->order[k] + 1 : 3;
                if (order == 3) { // the steady state: unrolled
                    cs.d[k][1] = cs.d[k][0] - ps->d[k][0];
                    cs.d[k][2] = cs.d[k][1] - ps->d[k][1];
                    cs.d[k][3] = cs.d[k][2] - ps->d[k][2];
                } else {
                    for (int j = 0; j < order; ++j)
                        cs.d[k][j + 1] = cs.d[k][j] - ps->d[k][j];
                }
                cs.order[k] = std::int8_t(order);
                const std::int64_t dd = cs.d[k][order];
                init = dd > 10000000000LL || dd < -10000000000LL;
            }
            if (init) {
                cs.order[k] = 0;
                line.str2("3&");
            }
            line.integer(cs.d[k][cs.order[k]]);
        }
        line.ch(' ');
        if (ps) {
            line.diff(oldFlags, 2 * nf, cs.flags, 2 * nf);
        } else if (v2) {
            line.copy(cs.flags, 2 * nf);
        } else {
            for (unsigned k = 0; k < 2 * nf; ++k)
                line.ch(cs.flags[k] == ' ' ? '&' : cs.flags[k]);
        }
        line.line(o);
    }
    cur.numSats = t->numSats;
}

} // namespace

bool obsVersionSupported(unsigned version)
{
    return version == 211 || version == 212 || (version >= 300 && version <= 305);
}

const char *obsCodeText(const k01_obs_writer_t *w, unsigned sys, unsigned idx)
{
    (void)sys; // an index names one signal in every system that has it
    static const char kNone[4] = "";
    return idx < K01_OBS_MAX_CODES ? w->obsCodeText[idx] : kNone;
}

int k01_obs_writer_setup(k01_obs_writer_t *w, unsigned mode, unsigned version, std::uint32_t intervalMs,
                         unsigned catalogue)
{
    if (mode != K01_OBS_MODE_RINEX && mode != K01_OBS_MODE_COMPACT)
        return K01_OBS_MODE_UNSUPPORTED;
    if (!obsVersionSupported(version))
        return K01_OBS_BAD_VERSION;
    w->mode = std::uint8_t(mode);
    w->version = std::uint16_t(version);
    w->firstHeader = 1;
    w->headerInterval = intervalMs;
    w->catalogue = std::uint8_t(version < 300 ? 0 : catalogue > 2 ? 0 : catalogue);
    w->doppler = 0;
    obsInstallCodes(w->obsCodeText, version);
    if (w->memory && w->memory->anyLost) {
        std::memset(w->memory->lost, 0, sizeof w->memory->lost);
        w->memory->anyLost = 0;
    }
    std::memset(w->headerCount, 0, sizeof w->headerCount);
    std::memset(w->headerTypes, 0, sizeof w->headerTypes);
    w->headerTotal = 0;
    w->wholeFile = 0;
    return K01_OBS_OK;
}

void k01_obs_writer_release(k01_obs_writer_t *w)
{
    if (!w)
        return;
    std::free(w->memory);
    w->memory = nullptr;
}

k01_obs_table_t *k01_obs_writer_table(k01_obs_writer_t *w)
{
    if (!w->memory) {
        w->memory = static_cast<k01_obs_memory *>(std::calloc(1, sizeof(k01_obs_memory)));
        if (!w->memory)
            return nullptr;
        std::memset(w->memory->prevIndex, 0xFF, sizeof w->memory->prevIndex); // -1: not in the previous epoch
    }
    w->memory->handedOut = 1;
    w->memory->keptValid = 0; // the caller may change the table
    return &w->memory->table;
}

namespace {

// The bytes of an epoch that its fill reads: the satellites it has.
std::size_t epochBytes(const k01_meas_epoch_t *e)
{
    const unsigned n = e->numSvs < K01_MEAS_MAX_SVS ? e->numSvs : K01_MEAS_MAX_SVS;
    return offsetof(k01_meas_epoch_t, sv) + n * sizeof(k01_meas_sv_t);
}

} // namespace

void obsKeepFill(k01_obs_writer_t *w, const k01_meas_epoch_t *epoch)
{
    k01_obs_memory *m = w->memory;
    const std::size_t n = epochBytes(epoch);
    std::memcpy(static_cast<void *>(&m->kept), epoch, n);
    if (n > m->keptBytes)
        m->keptBytes = std::uint32_t(n);
    m->keptVersion = w->version;
    m->keptCatalogue = w->catalogue;
    m->keptDoppler = w->doppler;
    m->keptValid = 1;
}

void k01_obs_writer_clear(k01_obs_writer_t *w)
{
    k01_obs_memory *m = w->memory;
    if (!m || !m->handedOut)
        return;
    std::memset(&m->table, 0, sizeof m->table);
    std::memset(&m->scratch, 0, sizeof m->scratch);
    for (unsigned s = 0; s < K01_OBS_SYSTEMS; ++s)
        if (m->slipSystems >> s & 1)
            std::memset(m->lastSlip[s], 0, sizeof m->lastSlip[s]);
    m->current = 0;
    for (CompactEpoch &e : m->epoch) {
        // The satellites up to the mark (with what precedes them), then what
        // follows the satellite array.
        auto *at = reinterpret_cast<std::uint8_t *>(&e);
        std::memset(at, 0, offsetof(CompactEpoch, sat) + m->compactSats * sizeof e.sat[0]);
        std::memset(at + offsetof(CompactEpoch, line), 0, sizeof e - offsetof(CompactEpoch, line));
    }
    std::memset(m->prevIndex, 0xFF, sizeof m->prevIndex);
    if (m->anyLost)
        std::memset(m->lost, 0, sizeof m->lost);
    m->anyLost = 0;
    std::memset(static_cast<void *>(&m->kept), 0, m->keptBytes);
    m->keptValid = m->keptCatalogue = m->keptDoppler = 0;
    m->keptVersion = 0;
    m->keptBytes = 0;
    m->handedOut = 0;
    m->compactSats = 0;
    m->slipSystems = 0;
}

std::size_t k01_obs_memory_size() { return sizeof(k01_obs_memory); }

k01_obs_scratch *k01_obs_writer_scratch(k01_obs_writer_t *w)
{
    return k01_obs_writer_table(w) ? &w->memory->scratch : nullptr;
}

namespace {

// Adds the epoch's observations that could not be represented to the counts.
void commitLost(k01_obs_memory *m, const k01_obs_table_t *t)
{
    for (unsigned i = 0; i < t->numLost; ++i) {
        const k01_obs_lost_t &l = t->lost[i];
        const unsigned b = l.blockType < kLostBlocks ? l.blockType : kLostBlocks - 1;
        const unsigned k = l.trackType < kLostTracks ? l.trackType : kLostTracks - 1;
        m->lost[l.sys < K01_OBS_SYSTEMS ? l.sys : 0][b][k] += l.count;
        m->anyLost = 1;
    }
}

// Writes the epoch of `t` through `o` (and its values into `vs`, when
// given); on success the writer's memory moves on and true is returned.
int writeTable(k01_obs_writer_t *w, const k01_obs_table_t *t, Out &o, ValueSink *vs)
{
    k01_obs_memory *m = w->memory;
    // An epoch without a satellite the version can write is left out: an
    // epoch line that announces no satellite says nothing, and the standard
    // compact tools do not restore its clock field.
    if (t->numSats == 0) {
        commitLost(m, t);
        return K01_OBS_OK;
    }
    const bool v2 = w->version < 300;
    const bool compact = w->mode == K01_OBS_MODE_COMPACT;
    const k01_obs_time tm = obsCalendarTime(t->weekNum, t->receiveTime);

    const bool header = headerDue(w, t, v2);
    if (header)
        writeHeader(o, w, t, tm, v2, compact);
    // The first epoch after a whole-file header starts the compact memory
    // as a header block does.
    const bool reset = header || w->wholeFile == 2;
    if (compact) {
        if (!reset && m->epoch[m->current].numSats) {
            // Index the previous epoch's satellites by system and number.
            const CompactEpoch &prev = m->epoch[m->current];
            for (unsigned s = 0; s < prev.numSats; ++s)
                m->prevIndex[prev.sat[s].key] = std::int16_t(s);
        }
        writeCompact(o, w, t, tm, v2, reset, vs);
        if (!reset) {
            const CompactEpoch &prev = m->epoch[m->current];
            for (unsigned s = 0; s < prev.numSats; ++s)
                m->prevIndex[prev.sat[s].key] = -1;
        }
    } else {
        writePlain(o, w, t, tm, v2, vs);
    }
    if (o.full || (vs && vs->over))
        return K01_OBS_OUTPUT_FULL;

    // Commit: the header lists, the slip counters and the compact memory.
    if (header) {
        w->firstHeader = 0;
        w->headerTotal = 0;
        for (unsigned s = 0; s < K01_OBS_SYSTEMS; ++s) {
            w->headerCount[s] = t->obsCount[s];
            std::memcpy(w->headerTypes[s], t->obsList[s], t->obsCount[s]);
            if (s < listCount(v2))
                w->headerTotal += t->obsCount[s];
        }
    }
    // Only phases have slip counters: the phase indices of each list (an
    // index's slot tells its kind), then those entries of each satellite.
    std::uint8_t phases[K01_OBS_SYSTEMS][K01_OBS_SLOTS];
    std::uint8_t phaseCount[K01_OBS_SYSTEMS];
    for (unsigned l = 0; l < listCount(v2); ++l) {
        unsigned n = 0;
        for (unsigned k = 0; k < t->obsCount[l]; ++k)
            if (t->obsList[l][k] % 4 == K01_SLOT_PHASE)
                phases[l][n++] = t->obsList[l][k];
        phaseCount[l] = std::uint8_t(n);
    }
    for (unsigned s = 0; s < t->numSats; ++s) {
        const unsigned sys = t->sysIndex[s];
        const unsigned list = v2 ? 0 : sys;
        for (unsigned k = 0; k < phaseCount[list]; ++k) {
            const unsigned idx = phases[list][k];
            const k01_obs_entry_t &e = t->entry[s][idx];
            if (e.filled && e.kind == K01_OBS_KIND_PHASE) {
                m->lastSlip[sys][idx][t->satNum[s]] = std::uint8_t(e.slip + 1);
                m->slipSystems = std::uint16_t(m->slipSystems | 1u << sys);
            }
        }
    }
    if (compact)
        m->current = 1 - m->current;
    if (w->wholeFile == 2)
        w->wholeFile = 1;
    commitLost(m, t);
    return K01_OBS_OK;
}

} // namespace

int k01_obs_write_table(k01_obs_writer_t *w, const k01_obs_table_t *t, char *out, std::size_t cap,
                        std::size_t *len)
{
    if (w->mode != K01_OBS_MODE_RINEX && w->mode != K01_OBS_MODE_COMPACT)
        return K01_OBS_MODE_UNSUPPORTED;
    if (!k01_obs_writer_table(w))
        return K01_OBS_NO_TABLE;
    if (*len > cap)
        return K01_OBS_OUTPUT_FULL;
    Out o{out + *len, out + cap};
    const int r = writeTable(w, t, o, nullptr);
    if (r == K01_OBS_OK)
        *len = std::size_t(o.p - out);
    return r;
}

namespace {

// The writer's table filled from `epoch`, or none with the reason in *r.
k01_obs_table_t *filledTable(k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, int *r)
{
    *r = K01_OBS_MODE_UNSUPPORTED;
    if (w->mode != K01_OBS_MODE_RINEX && w->mode != K01_OBS_MODE_COMPACT)
        return nullptr;
    *r = K01_OBS_NO_TABLE;
    k01_obs_memory *m = w->memory;
    // The epoch the survey just filled the table from, under the same
    // settings: the table holds its fill already.
    const bool kept = m && m->keptValid && m->keptVersion == w->version && m->keptCatalogue == w->catalogue &&
                      m->keptDoppler == w->doppler && std::memcmp(&m->kept, epoch, epochBytes(epoch)) == 0;
    k01_obs_table_t *t = k01_obs_writer_table(w);
    if (t) {
        if (!kept)
            k01_obs_fill_table(w, epoch, t);
        obsUseDeclaredLists(w, t);
    }
    return t;
}

} // namespace

int k01_obs_write_epoch(k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, char *out, std::size_t cap,
                        std::size_t *len)
{
    int r;
    const k01_obs_table_t *t = filledTable(w, epoch, &r);
    return t ? k01_obs_write_table(w, t, out, cap, len) : r;
}

int obsWriteFilled(k01_obs_writer_t *w, char *out, std::size_t cap, std::size_t *len)
{
    k01_obs_table_t *t = k01_obs_writer_table(w);
    if (!t)
        return K01_OBS_NO_TABLE;
    obsUseDeclaredLists(w, t);
    return k01_obs_write_table(w, t, out, cap, len);
}

int k01_obs_epoch_values(k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, k01_obs_value_t *out,
                         std::size_t cap, std::size_t *count)
{
    int r;
    const k01_obs_table_t *t = filledTable(w, epoch, &r);
    if (!t)
        return r;
    Out o{nullptr, nullptr};
    o.discard = true;
    ValueSink vs{out, cap, 0, false};
    r = writeTable(w, t, o, &vs);
    if (r == K01_OBS_OK)
        *count = vs.n;
    return r;
}

void k01_obs_writer_set_doppler(k01_obs_writer_t *w, int on) { w->doppler = on ? 1 : 0; }

namespace {

const char *systemName(unsigned sys)
{
    static const char *const kNames[K01_OBS_SYSTEMS] = {"GPS", "SBAS", "GLONASS", "Galileo", "QZSS",
                                                        "BeiDou", "IRNSS", "system 7", "system 8", "system 9"};
    return sys < K01_OBS_SYSTEMS ? kNames[sys] : "?";
}

// The receiver band's usual name for the system.
const char *bandName(unsigned sys, unsigned block)
{
    static const char *const kBands[kLostBlocks] = {"L1", "L2", "L5", "E5b", "E5a+b", "E6", "B1I", "B3",
                                                     "band 8", "G3", "band 10", "S", "band 12", "band 13",
                                                     "band 14", "band 15"};
    if (sys == 2 && block < 2)
        return block == 0 ? "G1" : "G2";
    if (sys == 3 && (block == 0 || block == 2))
        return block == 0 ? "E1" : "E5a";
    static const char *const kBeiDou[6] = {"B1C", "band 1", "B2a", "B2", "B2a+b", "band 5"};
    if (sys == 5 && block < 6)
        return kBeiDou[block];
    return block < kLostBlocks ? kBands[block] : "?";
}

// Appends text to a bounded buffer, always NUL-terminated.
struct Text {
    char *p;
    std::size_t cap, n = 0;
    void put(const char *s)
    {
        for (; *s; ++s, ++n)
            if (n + 1 < cap)
                p[n] = *s;
        if (cap)
            p[n + 1 < cap ? n : cap - 1] = 0;
    }
    void number(std::uint64_t v) // with thousands separators
    {
        char b[32];
        char *q = b + sizeof b;
        *--q = 0;
        unsigned digits = 0;
        do {
            if (digits && digits % 3 == 0)
                *--q = ',';
            *--q = char('0' + v % 10);
            v /= 10;
            ++digits;
        } while (v);
        put(q);
    }
};

} // namespace

std::size_t k01_obs_writer_report(const k01_obs_writer_t *w, char *text, std::size_t cap)
{
    if (cap)
        text[0] = 0;
    const k01_obs_memory *m = w->memory;
    if (!m || !m->anyLost)
        return 0;
    std::uint64_t total = 0;
    unsigned signals = 0;
    for (const auto &sys : m->lost)
        for (const auto &block : sys)
            for (std::uint64_t c : block)
                if (c) {
                    total += c;
                    ++signals;
                }
    if (total == 0)
        return 0;
    Text t{text, cap};
    char version[8];
    std::snprintf(version, sizeof version, "%u.%02u", w->version / 100u % 10u, w->version % 100u);
    t.number(total);
    t.put(signals == 1 ? " observations of 1 signal" : " observations of ");
    if (signals != 1) {
        t.number(signals);
        t.put(" signals");
    }
    t.put(" not representable in RINEX ");
    t.put(version);
    t.put(":");
    const char *sep = " ";
    for (unsigned s = 0; s < K01_OBS_SYSTEMS; ++s)
        for (unsigned b = 0; b < kLostBlocks; ++b)
            for (unsigned k = 0; k < kLostTracks; ++k) {
                const std::uint64_t c = m->lost[s][b][k];
                if (!c)
                    continue;
                char name[64];
                std::snprintf(name, sizeof name, "%s %s track %u%s (", systemName(s), bandName(s, b), k,
                              b == kLostBlocks - 1 || k == kLostTracks - 1 ? " or beyond" : "");
                t.put(sep);
                t.put(name);
                t.number(c);
                t.put(")");
                sep = ", ";
            }
    return std::size_t(total);
}

k01_obs_writer_t *k01_obs_writer_create(unsigned mode, unsigned version, std::uint32_t intervalMs,
                                        unsigned catalogue, int *result)
{
    auto *w = static_cast<k01_obs_writer_t *>(std::calloc(1, sizeof(k01_obs_writer_t)));
    int r = w ? k01_obs_writer_setup(w, mode, version, intervalMs, catalogue) : K01_OBS_NO_TABLE;
    if (r == K01_OBS_OK && !k01_obs_writer_table(w))
        r = K01_OBS_NO_TABLE;
    if (result)
        *result = r;
    if (r != K01_OBS_OK)
        return k01_obs_writer_destroy(w);
    return w;
}

k01_obs_writer_t *k01_obs_writer_destroy(k01_obs_writer_t *w)
{
    k01_obs_writer_release(w);
    std::free(w);
    return nullptr;
}
