// Word kernels beneath BigNumber: storage policy, scratch pool, addition,
// multiplication and division on raw storage blocks.
//
// A block is words[0] = length n, words[1..n] = value, least significant
// first. Signed blocks are n*32-bit two's complement; a multiplier block is
// read as an unsigned magnitude (all its words unsigned). k is a word
// offset: the operand is taken times 2^(32k). The caller reserves the room
// each kernel states; kernels check their preconditions with assert only.
//
// Single-threaded: temporaryPool is process-wide and unlocked.
#pragma once

#include "bignum/BigNumber.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bignum {

using Word = std::uint32_t;

// ---- Storage ---------------------------------------------------------------

// The size policy, in bytes: at most 104 gives 104; larger requests step
// through 104, 216, 328, 664, 1000, 2008, ... (doubling and growing by half
// in turn, each step on size + 8) until the request fits; 0x7FFFFFFF once
// size + 8 would reach 2^31.
std::size_t blockSize(std::size_t request);

// Bytes a number asks for to hold `valueWords` value words: the length word,
// the value and one spare word (0x7FFFFFFF when that does not fit).
std::size_t requestFor(std::uint32_t valueWords);

// Process-wide stack of free storage blocks for scratch numbers. Blocks are
// recycled, never freed, until the process exits. Not thread-safe.
class TemporaryPool {
public:
    // A scratch number holding the most recently returned block, or one
    // without a block (capacity 0) when the pool is empty. Its value is
    // undefined: reserve, then assign or set words[0] before use.
    BigNumber take();
    // Returns number's block to the pool; number is left without a block.
    void giveBack(BigNumber& number);
    ~TemporaryPool();

private:
    struct Entry {
        Word* words;
        std::uint32_t capacity;
    };
    Entry* entries = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};

extern TemporaryPool temporaryPool;

// A scratch number borrowed from temporaryPool for the enclosing scope.
class PooledNumber {
public:
    PooledNumber() : number(temporaryPool.take()) {}
    ~PooledNumber() { temporaryPool.giveBack(number); }
    PooledNumber(const PooledNumber&) = delete;
    PooledNumber& operator=(const PooledNumber&) = delete;

    BigNumber& operator*() { return number; }
    BigNumber* operator->() { return &number; }

private:
    BigNumber number;
};

// Index of the lowest nonzero value word of a block (1 for zero). Words
// below it are zero in every shifted copy, so the add, subtract and shift
// loops of a product or a division by this operand start there.
std::uint32_t firstActiveWord(const Word* block);

// True when every value word of a block is zero, whatever its stored length
// (a zero divisor or modulus is rejected before anything changes).
bool isZeroBlock(const Word* block);

// ---- Addition, negation, shifts --------------------------------------------

// a = a +- b * 2^(32k); a is first sign-extended to max(n_a + 1, n_b + k + 1)
// words and normalised afterwards. a needs room for that many words plus
// one. a and b must not overlap.
void addShifted(Word* a, const Word* b, std::uint32_t k);
void subShifted(Word* a, const Word* b, std::uint32_t k);

// Two's complement negation in place; returns (and stores) the new length,
// which grows by one word only for -(-2^(32n-1)). Needs room for n + 1.
std::uint32_t negateWords(Word* a);

// Stores v as a normalised block of at most two value words; block needs
// room for three words.
void storeLong(Word* block, long v);

// Copies a normalised block (length word included).
void copyBlock(Word* target, const Word* source);

// Brings a block to normal form and returns its length.
std::uint32_t normalizeBlock(Word* a);

// ---- Multiplication (shifts and additions only) ----------------------------

// out = out +- a * b * 2^(32k), bit-serial (for multipliers of at most two
// words): one shifted copy of a is added per set bit of b. a is signed.
// out needs room for max(n_out + 1, n_a + n_b + k + 1) words plus one. No
// operands may overlap.
void mulAddBits(Word* out, const Word* a, const Word* b, std::uint32_t k);
void mulSubBits(Word* out, const Word* a, const Word* b, std::uint32_t k);

// Builds the shift table of d in d's own block: 32 blocks of n + 2 words
// each (n the normalised length of d), block j holding d * 2^j (in n + 1
// value words) under its own normalised length word; block 0 is d itself
// with a sign word written above it, so d still reads as d. Reserves
// 32n + 65 words first. Copying d copies only its value, not the table.
void buildShiftTable(BigNumber& d);

// out = out +- a * b * 2^(32k) with a given by its shift table, the
// multiplier recoded into signed digits (about two thirds as many additions
// as b has one bits). out needs room for max(n_out + 1, n_a + n_b + k + 1)
// words plus one and must not overlap the table or b.
void mulAddTable(Word* out, const Word* table, const Word* b, std::uint32_t k);
void mulSubTable(Word* out, const Word* table, const Word* b, std::uint32_t k);

// out = out +- a * b * 2^(32k), general: Karatsuba when both operands have
// more than 100 words, slices of the multiplicand above 715 words, the table
// method below (bit-serial for multipliers of at most two words). a is
// signed and left unchanged (its tables live in pool numbers). out as for
// mulAddTable.
void mulAdd(Word* out, const Word* a, const Word* b, std::uint32_t k);
void mulSub(Word* out, const Word* a, const Word* b, std::uint32_t k);

// ---- Division (truncating: the remainder has the dividend's sign) ----------

// x = x mod d, where table is d's shift table (buildShiftTable). Throws
// std::domain_error, x unchanged, when d is zero.
void remainderByTable(const BigNumber& table, BigNumber& x);

// q = x / d (truncated toward zero), x = x mod d, table being d's shift
// table. q may not be x or the table. Throws std::domain_error, x and q
// unchanged, when d is zero.
void divideByTable(const BigNumber& table, BigNumber& x, BigNumber& q);

// x = x mod d with a single copy of d shifted in place (no table). Throws
// std::domain_error, x unchanged, when d is zero.
void remainderByShifting(const BigNumber& d, BigNumber& x);

// ---- Modular products in 64-bit lanes (carry-save) --------------------------

// A modulus m prepared for the many products x = x * y mod m of one modular
// exponentiation, computed by the same method as multiply followed by
// remainderByTable but with the carries left pending: every word of the
// running value sits in a 64-bit lane with 32 spare bits, the table
// product's terms and the long division's subtractions are added to and
// taken from the lanes without carrying (four lanes per vector operation
// with AVX2, a portable path otherwise), and the carries are resolved once,
// when the remainder is read out.
//
// The long division needs the value's top to decide each subtraction of a
// shifted copy m * 2^(32p + j). It reads the top from four lanes and knows
// how far the pending carries from the lanes below can move it, so each
// decision is exact and the subtractions are the ones remainderByTable makes.
// When a comparison falls within that distance (a chance below 2^-40 for
// operands at random; always when the remainder is tiny next to m, such as
// 1), the lanes are carried and remainderByTable finishes the division.
//
// Serves moduli of 3 to 1024 significant words (servesModulus). Single-
// threaded, like the rest of the library.
class LaneModulus {
public:
    // For tests: force the portable path where AVX2 exists, and widen the
    // distance within which a comparison counts as undecided (2^marginBits;
    // the default is safe for every served size, 18 the least that is;
    // 126 hands every reduction to remainderByTable at its first comparison).
    struct Options {
        bool portable = false;
        unsigned marginBits = 20;
    };

    // Whether the positive modulus whose shift table this is gets lanes.
    static bool servesModulus(const BigNumber& table);

    // table is the shift table of a positive m (buildShiftTable) that
    // servesModulus accepts. The table must stay unchanged while this
    // object is used.
    explicit LaneModulus(const BigNumber& table);
    LaneModulus(const BigNumber& table, Options options);

    // x = x * y mod m for x and y in normal form with 0 <= x, y < m; y may be
    // x. The longer operand is the multiplicand, x on a tie. x's block grows
    // when it has no room for the result.
    void multiplyMod(BigNumber& x, const BigNumber& y);

private:
    const BigNumber& table;
    Options options;
    bool avx2 = false;
    std::size_t modulusWords = 0;     // significant words of m
    std::size_t stride = 0;           // lanes per block of a widened table
    std::size_t windowLow = 0;        // lowest window lane above a position
    std::size_t accumulatorLanes = 0;
    // The top of each block of m as the window reads it, in two halves.
    std::uint64_t topLow[32];
    std::int64_t topHigh[32];
    // m's widened shift table (32 blocks of `stride` lanes), room for the
    // multiplicand's, then the accumulator.
    std::vector<std::int64_t> lanes;
    // The multiplier's recoding masks, then the accumulator carried into
    // words.
    std::vector<Word> carried;
};

} // namespace bignum
