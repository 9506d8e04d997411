// The static Huffman code: its definition (weights and tree procedure) and
// the decode table derived from it.
#include "blocks/huffman.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Weight of each symbol. Part of the format: any other value changes the code.
constexpr std::uint32_t kWeights[K01_HUFFMAN_SYMBOLS] = {
    1515815, 241282, 400337, 386328, 187548, 74852, 83794, 126506,  // 0
    133977, 66051, 57172, 142794, 59457, 58406, 67332, 54038,
    65758, 54495, 72029, 57270, 52808, 52701, 44938, 42282,  // 16
    36101, 103419, 27786, 30895, 31097, 33340, 36110, 65250,
    483684, 37535, 840755, 156112, 92100, 58501, 54624, 38189,  // 32
    38148, 25178, 91797, 22714, 20314, 18825, 18698, 19699,
    145805, 17260, 18033, 18909, 20866, 17443, 19281, 18506,  // 48
    22113, 19906, 19280, 30858, 18130, 18163, 17638, 37031,
    154786, 17338, 101712, 16846, 30444, 17159, 17615, 21138,  // 64
    68709, 17040, 15272, 15878, 16448, 17467, 16608, 17580,
    83717, 17441, 16108, 16380, 16027, 16996, 17077, 18151,  // 80
    19685, 15030, 14718, 15676, 15051, 15298, 14948, 31936,
    53826, 23546, 32911, 21363, 14291, 13434, 55692, 21594,  // 96
    29185, 13325, 12344, 13144, 12754, 13863, 12396, 12946,
    44596, 13855, 13409, 12509, 12229, 11729, 11994, 12736,  // 112
    12269, 15160, 14369, 21426, 12666, 11759, 11742, 28967,
    94807, 80320, 54724, 63876, 52727, 50806, 121922, 58835,  // 128
    72122, 45937, 44144, 43163, 41795, 39933, 39158, 38281,
    53258, 35315, 33134, 37265, 29358, 31772, 28862, 31367,  // 144
    25198, 26645, 24447, 25876, 21268, 22360, 21147, 36912,
    29806, 19685, 18594, 20184, 16136, 16754, 16523, 17927,  // 160
    15259, 15369, 68458, 17399, 14701, 14624, 13957, 18510,
    23344, 16507, 14111, 15534, 13698, 13079, 13310, 84860,  // 176
    13452, 37645, 17685, 52930, 12851, 13049, 12853, 21813,
    59472, 13223, 13389, 12202, 11910, 12585, 12029, 11866,  // 192
    13153, 12267, 12528, 11366, 11484, 11863, 11096, 11711,
    17781, 12107, 11007, 11765, 11503, 11404, 11182, 11536,  // 208
    14909, 11300, 11518, 11571, 12147, 11722, 10871, 87646,
    18396, 11444, 10519, 10927, 11236, 11350, 10544, 11442,  // 224
    12400, 11489, 10212, 11277, 11565, 11763, 10622, 12232,
    16357, 34490, 10582, 13760, 20561, 14805, 11863, 13739,  // 240
    18073, 36431, 15534, 24556, 49215, 90589, 32972, 424505,
    1, // end symbol
};

constexpr unsigned kNodes = 2 * K01_HUFFMAN_SYMBOLS - 1; // 257 leaves, 256 inner nodes
constexpr unsigned kInner = kNodes - K01_HUFFMAN_SYMBOLS;
constexpr std::int16_t kNone = -1;
// Inner nodes are numbered in the order the procedure makes them; the last
// one made is the root. A cursor is an inner node's number minus the leaves.
constexpr k01_huffman_cursor kRootCursor = kInner - 1;
static_assert(kRootCursor == K01_HUFFMAN_ROOT && kInner == 256);

struct Node {
    std::uint32_t weight;
    std::int16_t one, zero, parent; // kNone in a leaf / at the root
};

using Step = k01_huffman_step;

struct Code {
    bool built;
    Node nodes[kNodes];
};

Code g_code;

bool is_leaf(const Node &n) { return n.one == kNone && n.zero == kNone; }

// The tree procedure that defines the code.
void build_tree()
{
    for (unsigned s = 0; s < K01_HUFFMAN_SYMBOLS; ++s)
        g_code.nodes[s] = Node{kWeights[s], kNone, kNone, kNone};
    // Leaves are put at the front of the working list one by one, so the list
    // starts at the end symbol and runs down to symbol 0.
    std::vector<std::int16_t> list;
    for (unsigned s = K01_HUFFMAN_SYMBOLS; s-- > 0;)
        list.push_back(std::int16_t(s));
    auto w = [](std::int16_t n) { return g_code.nodes[n].weight; };
    // Selection sort by ascending weight: the first node of strictly smallest
    // weight in the rest moves in front of the current position, so equal
    // weights keep their order (the higher symbol first).
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::size_t best = i;
        for (std::size_t j = i + 1; j < list.size(); ++j)
            if (w(list[j]) < w(list[best]))
                best = j;
        std::int16_t moved = list[best];
        list.erase(list.begin() + std::ptrdiff_t(best));
        list.insert(list.begin() + std::ptrdiff_t(i), moved);
    }
    // Join the two lightest: the first goes to the 1 branch, the second to the
    // 0 branch. The new node goes back past every node strictly lighter than
    // it, so it lands in front of nodes of equal weight.
    std::int16_t next = K01_HUFFMAN_SYMBOLS;
    while (list.size() >= 2) {
        std::int16_t a = list[0], b = list[1];
        std::int16_t n = next++;
        g_code.nodes[n] = Node{w(a) + w(b), a, b, kNone};
        g_code.nodes[a].parent = n;
        g_code.nodes[b].parent = n;
        list.erase(list.begin(), list.begin() + 2);
        std::size_t at = 0;
        while (at < list.size() && w(list[at]) < w(n))
            ++at;
        list.insert(list.begin() + std::ptrdiff_t(at), n);
    }
}

// What the `bits` low bits of `value` (most significant first) yield from
// cursor `c`: the tree walked bit by bit.
Step walk(unsigned c, unsigned value, int bits)
{
    Step s{};
    std::int16_t at = std::int16_t(K01_HUFFMAN_SYMBOLS + c);
    for (int bit = bits - 1; bit >= 0; --bit) {
        const Node &n = g_code.nodes[at];
        at = (value >> bit) & 1 ? n.one : n.zero;
        if (!is_leaf(g_code.nodes[at]))
            continue;
        std::int16_t symbol = at;
        at = std::int16_t(K01_HUFFMAN_SYMBOLS + kRootCursor);
        if (unsigned(symbol) == K01_HUFFMAN_END_SYMBOL) {
            s = Step{};
            s.count = K01_HUFFMAN_END_REACHED;
            break;
        }
        s.out[s.count++] = std::uint8_t(symbol);
    }
    s.next = std::uint8_t(at - std::int16_t(K01_HUFFMAN_SYMBOLS));
    return s;
}

// Derives the decode table. A byte's step is the step of its high nibble
// followed by the step of its low nibble from where the first left off, so
// the tree is walked once per (cursor, nibble) rather than once per
// (cursor, byte).
void build_table()
{
    static Step half[kInner][16];
    for (unsigned c = 0; c < kInner; ++c)
        for (unsigned nibble = 0; nibble < 16; ++nibble)
            half[c][nibble] = walk(c, nibble, 4);
    for (unsigned c = 0; c < kInner; ++c) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const Step &hi = half[c][byte >> 4];
            Step s = hi;
            if (hi.count != K01_HUFFMAN_END_REACHED) {
                const Step &lo = half[hi.next][byte & 15];
                if (lo.count == K01_HUFFMAN_END_REACHED) {
                    s = lo; // the end symbol drops what the byte completed before it
                } else {
                    // At most three symbols complete in a byte: the shortest code has 3 bits.
                    for (unsigned i = 0; i < lo.count && s.count < 3; ++i)
                        s.out[s.count++] = lo.out[i];
                    s.next = lo.next;
                }
            }
            k01_huffman_table[c][byte] = s;
        }
    }
}

// The table is derived on first use, not at the library's start: it is
// 512 KB, which programs that read only DAT files would fault in and fill
// for nothing. The flag is read without the lock by every decoder.
std::atomic<bool> g_table_ready{false};
std::mutex g_table_mutex;

} // namespace

// Zero until derived: every byte then yields nothing.
alignas(64) k01_huffman_step k01_huffman_table[256][256];

bool k01_huffman_build()
{
    if (g_code.built)
        return false;
    build_tree();
    g_code.built = true;
    return true;
}

void k01_huffman_prepare()
{
    if (g_table_ready.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (g_table_ready.load(std::memory_order_relaxed) || !g_code.built)
        return;
    build_table();
    g_table_ready.store(true, std::memory_order_release);
}

bool k01_huffman_free()
{
    if (!g_code.built)
        return false;
    // The storage is static (nothing to allocate, so building cannot fail for
    // want of memory); freeing returns it to the state of "no code", in which
    // every byte decodes to nothing.
    std::lock_guard<std::mutex> lock(g_table_mutex);
    std::memset(&g_code, 0, sizeof g_code);
    if (g_table_ready.load(std::memory_order_relaxed))
        std::memset(k01_huffman_table, 0, sizeof k01_huffman_table);
    g_table_ready.store(false, std::memory_order_release);
    return true;
}

bool k01_huffman_code(unsigned symbol, std::uint32_t *bits, unsigned *length)
{
    if (!g_code.built || symbol >= K01_HUFFMAN_SYMBOLS)
        return false;
    std::uint32_t b = 0;
    unsigned n = 0;
    for (std::int16_t at = std::int16_t(symbol); g_code.nodes[at].parent != kNone; at = g_code.nodes[at].parent, ++n)
        if (g_code.nodes[g_code.nodes[at].parent].one == at)
            b |= 1u << n;
    *bits = b;
    *length = n;
    return true;
}
