// Modular products in 64-bit lanes: the table product (signed-digit terms
// over the multiplicand's 32 shifted copies) and the binary long division
// against the modulus' 32 shifted copies, with the carries of every
// addition and subtraction left in the lanes and resolved once at the end.
//
// Lanes. A value is sum(lane_i * 2^(32i)) over signed 64-bit lanes. A block
// word (below 2^32) is added to or taken from a lane without a carry, so a
// lane moves by less than 2^32 per term. A lane is touched by at most one
// term per bit of the multiplier (plus one above its top) and one
// subtraction per bit of the quotient: for a 1024-word modulus 65537 terms
// in all, so every lane stays below 2^49 in magnitude.
//
// The division's decisions. At word position p the running value X (never
// negative) is below m * 2^(32(p + 1)); for j from 31 down, m * 2^(32p + j)
// is subtracted when it does not exceed X, exactly as remainderByTable does.
// X is not carried, so the comparison reads the window W = sum of the lanes
// from p + windowLow up, as a multiple of 2^K, K = 32(p + windowLow), and
// compares it with T_j, the same window of block j: m * 2^(32p + j) = T_j 2^K
// + (a part below 2^K). The lanes below the window can move X by less than
// 2^49 / (2^32 - 1) < 2^18 units of 2^K, so W - T_j >= 2^20 (the margin)
// proves the subtraction fits and W - T_j <= -2^20 proves it does not.
// windowLow is chosen so that T_j has at least 61 significant bits (m's top
// word below 2^30: four lanes, else three) while W stays below 2^127. A
// comparison within the margin then has a chance below 2^-40 for operands
// at random; a remainder that is tiny next to m (the 1 that a passing trial
// of the probable-prime test reaches) always meets one at its last bit.
#include "bignum/Kernels.h"
#include "bignum/WordLoops.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace bignum {

namespace {

using Lane = std::int64_t;
using Wide = __int128;
using UnsignedWide = unsigned __int128;

constexpr std::size_t smallestModulus = 3;    // words: the window needs 3 below the top
constexpr std::size_t largestModulus = 1024;  // words: keeps every lane below 2^49
constexpr std::size_t blockAlignment = 4;     // lanes: blocks and sums are whole vectors of either width

// Vectors of lanes: four with AVX2, two on any other target (SSE2, which
// every x86-64 has, or what the target offers instead; GCC and clang lower
// the operations to it).
typedef Lane SignedFour __attribute__((vector_size(32)));
typedef std::uint64_t UnsignedFour __attribute__((vector_size(32)));
typedef Lane SignedTwo __attribute__((vector_size(16)));
typedef std::uint64_t UnsignedTwo __attribute__((vector_size(16)));
struct FourLanes {
    using Signed = SignedFour;
    using Unsigned = UnsignedFour;
    static constexpr std::size_t lanes = 4;
};
struct TwoLanes {
    using Signed = SignedTwo;
    using Unsigned = UnsignedTwo;
    static constexpr std::size_t lanes = 2;
};

// Vectors are read and written at any 8-byte boundary, through memcpy (one
// unaligned vector move): a pointer to the vector type would promise its
// full alignment. They are passed by reference, never by value, which would
// change the calling convention between the two widths.
template <class Vector>
[[gnu::always_inline]] inline void load(Vector& vector, const Lane* at) {
    std::memcpy(&vector, at, sizeof vector);
}
template <class Vector>
[[gnu::always_inline]] inline void store(Lane* at, const Vector& vector) {
    std::memcpy(at, &vector, sizeof vector);
}
template <class Vector>
[[gnu::always_inline]] inline void addTo(Vector& sum, const Lane* at) {
    Vector term;
    load(term, at);
    sum += term;
}
template <class Vector>
[[gnu::always_inline]] inline void subtractFrom(Vector& sum, const Lane* at) {
    Vector term;
    load(term, at);
    sum -= term;
}

std::size_t wholeBlocks(std::size_t lanes) { return (lanes + blockAlignment - 1) / blockAlignment * blockAlignment; }

// What one product works with besides its operands.
struct Layout {
    std::size_t modulusWords;
    std::size_t stride;
    std::size_t windowLow;
    std::size_t accumulatorLanes;
    // The window of block j of m: topHigh[j] 2^64 + topLow[j].
    const std::uint64_t* topLow;
    const std::int64_t* topHigh;
    // A difference d from a block's window is undecided when |d| < margin,
    // which takes its high half h to -highMargin <= h < highMargin.
    UnsignedWide margin;
    std::uint64_t highMargin;
};

// blocks[j * stride + i] = word i of a * 2^j (a unsigned, n words), for
// i < stride (stride a whole number of blocks' alignment, at least n + 1).
template <class Vectors>
[[gnu::always_inline]] inline void widenShiftTable(const Word* a, std::size_t n, Lane* blocks, std::size_t stride) {
    // Word i of a * 2^j is the top half of (a_i 2^32 + a_(i-1)) << j. The
    // pairs go into block 0's place, which block 0 (their top halves) takes
    // over last.
    Lane* pairs = blocks;
    for (std::size_t i = 0; i < stride; ++i) {
        const std::uint64_t high = i < n ? a[i] : 0u;
        const std::uint64_t low = i >= 1 && i - 1 < n ? a[i - 1] : 0u;
        pairs[i] = static_cast<Lane>(high << 32 | low);
    }
    typename Vectors::Unsigned pair;
    for (unsigned j = 31; j >= 1; --j) {
        Lane* block = blocks + j * stride;
        for (std::size_t i = 0; i < stride; i += Vectors::lanes) {
            load(pair, pairs + i);
            store(block + i, (pair << j) >> 32);
        }
    }
    for (std::size_t i = 0; i < stride; i += Vectors::lanes) {
        load(pair, pairs + i);
        store(pairs + i, pair >> 32);
    }
}

// at[0..lanes) += the sum of the `adds` blocks less the sum of the
// `subtracts` blocks, lane by lane without carries; lanes is a whole
// number of the blocks' alignment. Four vectors of the target at a time
// stay in registers while every block's four vectors join them: four
// independent sums, and one block address read per four vectors. The top
// lanes go first: the division reads its next window there while the
// lower ones are still being summed.
template <class Vectors>
[[gnu::always_inline]] inline void addAndSubtract(Lane* at, std::size_t lanes, const Lane* const* adds,
                                                  std::size_t addCount, const Lane* const* subtracts,
                                                  std::size_t subtractCount) {
    using Vector = typename Vectors::Signed;
    constexpr std::size_t step = Vectors::lanes;
    std::size_t end = lanes;
    for (; end >= 4 * step; end -= 4 * step) {
        const std::size_t from = end - 4 * step;
        Lane* target = at + from;
        Vector sum0, sum1, sum2, sum3;
        load(sum0, target);
        load(sum1, target + step);
        load(sum2, target + 2 * step);
        load(sum3, target + 3 * step);
        for (std::size_t t = 0; t < addCount; ++t) {
            const Lane* block = adds[t] + from;
            addTo(sum0, block);
            addTo(sum1, block + step);
            addTo(sum2, block + 2 * step);
            addTo(sum3, block + 3 * step);
        }
        for (std::size_t t = 0; t < subtractCount; ++t) {
            const Lane* block = subtracts[t] + from;
            subtractFrom(sum0, block);
            subtractFrom(sum1, block + step);
            subtractFrom(sum2, block + 2 * step);
            subtractFrom(sum3, block + 3 * step);
        }
        store(target, sum0);
        store(target + step, sum1);
        store(target + 2 * step, sum2);
        store(target + 3 * step, sum3);
    }
    for (; end > 0; end -= step) {
        const std::size_t from = end - step;
        Vector sum;
        load(sum, at + from);
        for (std::size_t t = 0; t < addCount; ++t) addTo(sum, adds[t] + from);
        for (std::size_t t = 0; t < subtractCount; ++t) subtractFrom(sum, subtracts[t] + from);
        store(at + from, sum);
    }
}

// accumulator = a * b, a given by its widened table (blocks of `stride`
// lanes), b the nb significant words of the multiplier, recoded into signed
// digits (masks: plus and minus, nb + 3 words each). The terms of one
// multiplier word all fall at the same lane offset, so they are gathered
// and added in one pass.
template <class Vectors>
[[gnu::always_inline]] inline void productInLanes(const Layout& layout, Lane* accumulator, const Lane* blocks,
                                                  std::size_t stride, const Word* b, std::size_t nb, Word* plus,
                                                  Word* minus) {
    std::memset(accumulator, 0, layout.accumulatorLanes * sizeof(Lane));
    loops::recodedMasks(b, nb, plus, minus);
    const Lane* block[32];
    for (std::size_t j = 0; j < 32; ++j) block[j] = blocks + j * stride;
    const Lane* adds[32];
    const Lane* subtracts[32];
    for (std::size_t w = nb + 1; w-- > 0;) {
        std::size_t addCount = 0, subtractCount = 0;
        for (Word bits = plus[w]; bits != 0; bits &= bits - 1) adds[addCount++] = block[__builtin_ctz(bits)];
        for (Word bits = minus[w]; bits != 0; bits &= bits - 1) subtracts[subtractCount++] = block[__builtin_ctz(bits)];
        if (addCount + subtractCount != 0)
            addAndSubtract<Vectors>(accumulator + w, stride, adds, addCount, subtracts, subtractCount);
    }
}

// The window at `low`: sum of the lanes from low up as a multiple of
// 2^(32 low). Lanes from low + 4 up only add multiples of 2^128, and the
// value is known to lie well inside the signed 128-bit range, so the sum
// modulo 2^128 is the value.
[[gnu::always_inline]] inline Wide windowAt(const Lane* low) {
    UnsignedWide sum = static_cast<UnsignedWide>(static_cast<Wide>(low[0]));
    sum += static_cast<UnsignedWide>(static_cast<Wide>(low[1])) << 32;
    sum += static_cast<UnsignedWide>(static_cast<Wide>(low[2])) << 64;
    sum += static_cast<UnsignedWide>(static_cast<Wide>(low[3])) << 96;
    return static_cast<Wide>(sum);
}

// The quotient bits of one word position, decided on the window W =
// high 2^64 + low: for j from 31 down, bit j is set when W >= T_j, and then
// W = W - T_j (binary long division of the window by the blocks' windows).
// Returns the bits, or sets `undecided` and returns the bits above the
// first comparison that came within the margin. Kept out of line: alone, its
// values fit in registers.
[[gnu::noinline]] Word quotientBits(const Layout& layout, std::uint64_t low, std::uint64_t high, bool& undecided) {
    const std::uint64_t* const topLow = layout.topLow;
    const std::uint64_t* const topHigh = reinterpret_cast<const std::uint64_t*>(layout.topHigh);
    const std::uint64_t highMargin = layout.highMargin;
    Word bits = 0;
    for (unsigned j = 32; j-- > 0;) {
        const std::uint64_t differenceLow = low - topLow[j];
        const std::uint64_t differenceHigh = high - topHigh[j] - (low < topLow[j] ? 1u : 0u);
        // The high half is near 0 for a few comparisons of a position;
        // only those take the exact test.
        if (differenceHigh + highMargin < 2 * highMargin &&
            (static_cast<UnsignedWide>(differenceHigh) << 64 | differenceLow) + layout.margin < 2 * layout.margin) {
            undecided = true;
            return bits;
        }
        // Half of the comparisons go either way at random: the new window
        // is selected (conditional moves), not branched to.
        const bool fits = static_cast<std::int64_t>(differenceHigh) >= 0;
        low = fits ? differenceLow : low;
        high = fits ? differenceHigh : high;
        bits |= Word(fits) << j;
    }
    return bits;
}

// Long division of the accumulator by m from word position `top` down to
// 0, the quotient bits of each position decided on the window and the
// shifted copies for its set bits then taken from the lanes in one pass.
// Returns false when a comparison falls within the margin: the
// accumulator then holds the product less the multiples of m taken so far,
// for the exact division to finish.
template <class Vectors>
[[gnu::always_inline]] inline bool reduceInLanes(const Layout& layout, Lane* accumulator, const Lane* modulusBlocks,
                                                 std::size_t top) {
    const Lane* block[32];
    for (std::size_t j = 0; j < 32; ++j) block[j] = modulusBlocks + j * layout.stride;
    const Lane* subtracts[32];
    for (std::size_t p = top + 1; p-- > 0;) {
        const UnsignedWide window = static_cast<UnsignedWide>(windowAt(accumulator + p + layout.windowLow));
        bool undecided = false;
        Word bits = quotientBits(layout, static_cast<std::uint64_t>(window),
                                 static_cast<std::uint64_t>(window >> 64), undecided);
        std::size_t count = 0;
        for (; bits != 0; bits &= bits - 1) subtracts[count++] = block[__builtin_ctz(bits)];
        addAndSubtract<Vectors>(accumulator + p, layout.stride, nullptr, 0, subtracts, count);
        if (undecided) return false;
    }
    return true;
}

// words[0..lanes) = the accumulator with its carries resolved. The value is
// not negative and fits, so the last carry is 0; lanes above the value's
// words may hold parts that the carries from below cancel, which is why
// every lane is carried.
[[gnu::always_inline]] inline void carryLanes(const Lane* accumulator, std::size_t lanes, Word* words) {
    Lane carry = 0;
    for (std::size_t i = 0; i < lanes; ++i) {
        const Lane sum = accumulator[i] + carry;
        words[i] = static_cast<Word>(sum);
        carry = sum >> 32; // arithmetic: a negative lane borrows from the next
    }
    assert(carry == 0);
}

// words[0..accumulatorLanes) = x * y mod m when the lanes decide every
// comparison (returns true), else the product less the multiples of m taken
// so far (returns false). a and b are the multiplicand's and the
// multiplier's significant words. words holds the multiplier's recoding
// masks until the product is formed (2 (nb + 3) words, no more than it has).
template <class Vectors>
[[gnu::always_inline]] inline bool multiplyModInLanes(const Layout& layout, Lane* lanes, const Word* a, std::size_t na,
                                                      const Word* b, std::size_t nb, Word* words) {
    const Lane* modulusBlocks = lanes;
    Lane* multiplicandBlocks = lanes + 32 * layout.stride;
    Lane* accumulator = multiplicandBlocks + 32 * layout.stride;
    const std::size_t stride = wholeBlocks(na + 1);
    widenShiftTable<Vectors>(a, na, multiplicandBlocks, stride);
    productInLanes<Vectors>(layout, accumulator, multiplicandBlocks, stride, b, nb, words, words + nb + 3);
    // The product is below 2^(32(na + nb)) <= m * 2^(32(na + nb - n + 1)),
    // and below m * 2^(32 min(na, nb)) since both factors are below m: the
    // division starts at the lower of the two positions.
    bool decided = true;
    if (na + nb >= layout.modulusWords)
        decided = reduceInLanes<Vectors>(layout, accumulator, modulusBlocks,
                                         std::min(na + nb - layout.modulusWords, std::min(na, nb) - 1));
    carryLanes(accumulator, layout.accumulatorLanes, words);
    return decided;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] bool multiplyModAvx2(const Layout& layout, Lane* lanes, const Word* a, std::size_t na,
                                             const Word* b, std::size_t nb, Word* words) {
    return multiplyModInLanes<FourLanes>(layout, lanes, a, na, b, nb, words);
}
#endif

bool multiplyModPortable(const Layout& layout, Lane* lanes, const Word* a, std::size_t na, const Word* b,
                         std::size_t nb, Word* words) {
    return multiplyModInLanes<TwoLanes>(layout, lanes, a, na, b, nb, words);
}

bool hasAvx2() {
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported;
#else
    return false;
#endif
}

} // namespace

bool LaneModulus::servesModulus(const BigNumber& table) {
    const std::size_t n = loops::significantLength(table.words + 1, table.words[0]);
    return !table.isNegative() && n >= smallestModulus && n <= largestModulus;
}

LaneModulus::LaneModulus(const BigNumber& modulusTable) : LaneModulus(modulusTable, Options()) {}

LaneModulus::LaneModulus(const BigNumber& modulusTable, Options chosen)
    : table(modulusTable), options(chosen), avx2(!chosen.portable && hasAvx2()) {
    assert(servesModulus(table));
    assert(options.marginBits >= 18 && options.marginBits <= 126);
    const Word* m = table.words + 1;
    modulusWords = loops::significantLength(m, table.words[0]);
    // Blocks of m * 2^j have up to n + 1 words; the window may read one
    // lane above them.
    stride = wholeBlocks(modulusWords + 2);
    const Word topWord = m[modulusWords - 1];
    windowLow = topWord < (Word(1) << 30) ? modulusWords - 3 : modulusWords - 2;
    // Positions reach n, the blocks `stride` lanes above them.
    accumulatorLanes = wholeBlocks(modulusWords + 1 + stride + blockAlignment);
    lanes.assign(64 * stride + accumulatorLanes, 0);
    carried.resize(accumulatorLanes);
    widenShiftTable<TwoLanes>(m, modulusWords, lanes.data(), stride);
    for (std::size_t j = 0; j < 32; ++j) {
        const UnsignedWide top = static_cast<UnsignedWide>(windowAt(lanes.data() + j * stride + windowLow));
        topLow[j] = static_cast<std::uint64_t>(top);
        topHigh[j] = static_cast<std::int64_t>(top >> 64);
    }
}

void LaneModulus::multiplyMod(BigNumber& x, const BigNumber& y) {
    const BigNumber& multiplicand = y.words[0] > x.words[0] ? y : x;
    const BigNumber& multiplier = y.words[0] > x.words[0] ? x : y;
    const std::size_t na = loops::significantLength(multiplicand.words + 1, multiplicand.words[0]);
    const std::size_t nb = loops::significantLength(multiplier.words + 1, multiplier.words[0]);
    assert(!x.isNegative() && !y.isNegative() && na <= modulusWords && nb <= modulusWords);
    if (na == 0 || nb == 0) {
        x.words[0] = 1;
        x.words[1] = 0;
        return;
    }
    const Layout layout{modulusWords,
                        stride,
                        windowLow,
                        accumulatorLanes,
                        topLow,
                        topHigh,
                        UnsignedWide(1) << options.marginBits,
                        options.marginBits > 64 ? std::uint64_t(1) << (options.marginBits - 64) : 1u};
    bool decided;
#if defined(__x86_64__)
    if (avx2)
        decided = multiplyModAvx2(layout, lanes.data(), multiplicand.words + 1, na, multiplier.words + 1, nb,
                                  carried.data());
    else
#endif
        decided = multiplyModPortable(layout, lanes.data(), multiplicand.words + 1, na, multiplier.words + 1, nb,
                                      carried.data());
    const std::size_t length = decided ? modulusWords : loops::significantLength(carried.data(), accumulatorLanes);
    x.reserve(static_cast<std::uint32_t>(length + 1));
    std::memcpy(x.words + 1, carried.data(), length * sizeof(Word));
    x.words[length + 1] = 0;
    x.words[0] = static_cast<Word>(length + 1);
    x.normalize();
    if (!decided) remainderByTable(table, x);
}

} // namespace bignum
