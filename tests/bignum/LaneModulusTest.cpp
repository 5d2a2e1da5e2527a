// The modular product in 64-bit lanes against GMP, on both paths (AVX2
// and portable) and with the undecided margin widened so that products
// finish through remainderByTable at every stage; the signed-digit
// recoding against its rule read bit by bit; powMod at the
// lanes' size limits. The seed is printed; set BIGNUM_TEST_SEED to replay.
#include "bignum/Kernels.h"
#include "bignum/WordLoops.h"
#include "tests/bignum/GmpOracle.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using bignum::LaneModulus;
using bignum::Word;
using oracle::Mpz;
using oracle::testSeed;

// A positive number of `words` words: uniform words under the given top word.
void wordsUnder(mpz_t out, std::mt19937& rng, std::size_t words, Word top) {
    std::vector<Word> w(words);
    for (Word& word : w) word = rng();
    w.back() = top;
    mpz_import(out, w.size(), -1, sizeof(Word), 0, 0, w.data());
}

// 2^(32 words) - 1: every word all ones.
void allOnes(mpz_t out, std::size_t words) {
    mpz_set_ui(out, 0);
    mpz_setbit(out, 32 * words);
    mpz_sub_ui(out, out, 1);
}

// Operands below m that meet the lanes' boundaries: 0, 1, one word of all
// ones, m - 1 and m - 2 (the largest), all-ones words one word short of
// m, a top word with bit 31 set, and random ones.
std::vector<std::string> operandsBelow(mpz_srcptr m, std::mt19937& rng, std::size_t modulusWords) {
    std::vector<std::string> out = {"0", "1", "4294967295"};
    Mpz v;
    mpz_sub_ui(v, m, 1);
    out.push_back(oracle::decimalOf(v));
    mpz_sub_ui(v, m, 2);
    out.push_back(oracle::decimalOf(v));
    allOnes(v, modulusWords - 1);
    out.push_back(oracle::decimalOf(v));
    wordsUnder(v, rng, modulusWords - 1, 0x80000000u | rng());
    out.push_back(oracle::decimalOf(v));
    for (int i = 0; i < 2; ++i) {
        wordsUnder(v, rng, modulusWords, rng());
        mpz_mod(v, v, m);
        out.push_back(oracle::decimalOf(v));
    }
    return out;
}

struct Modulus {
    std::string note;
    std::string decimal;
};

// Moduli at the lanes' boundaries: 3 words (the fewest served), top words
// on either side of 2^30 (where the window drops from four lanes to three),
// a top word of 1 and of all ones, every word all ones, the default
// modulus' size of 995 bits, and 1024 words (the most served).
std::vector<Modulus> boundaryModuli(std::mt19937& rng) {
    std::vector<Modulus> out;
    Mpz v;
    auto add = [&](const std::string& note) { out.push_back({note, oracle::decimalOf(v)}); };
    wordsUnder(v, rng, 3, 1);
    add("3 words, top word 1");
    allOnes(v, 3);
    add("3 words, all ones");
    wordsUnder(v, rng, 3, 0x80000000u);
    add("3 words, top bit set");
    wordsUnder(v, rng, 4, (1u << 30) - 1);
    add("4 words, top word 2^30 - 1 (four-lane window)");
    wordsUnder(v, rng, 4, 1u << 30);
    add("4 words, top word 2^30 (three-lane window)");
    wordsUnder(v, rng, 32, 5);
    add("995 bits");
    wordsUnder(v, rng, 33, rng() | 1u);
    add("33 words");
    allOnes(v, 32);
    add("32 words, all ones");
    wordsUnder(v, rng, 1024, 1);
    add("1024 words, top word 1");
    return out;
}

// x * y mod m by LaneModulus, every operand pair, in place and aliased.
void checkProducts(const Modulus& modulus, const std::vector<std::string>& operands, LaneModulus::Options options) {
    const Mpz m(modulus.decimal.c_str());
    BigNumber table = oracle::fromMpz(m);
    bignum::buildShiftTable(table);
    ASSERT_TRUE(LaneModulus::servesModulus(table)) << modulus.note;
    LaneModulus lanes(table, options);
    const std::size_t room = 2 * table.length() + 2;
    for (const std::string& xText : operands) {
        for (const std::string& yText : operands) {
            SCOPED_TRACE(modulus.note + (options.portable ? ", portable" : "") + ", margin 2^" +
                         std::to_string(options.marginBits) + ": " + xText + " * " + yText);
            const Mpz mx(xText.c_str()), my(yText.c_str());
            Mpz want;
            mpz_mul(want, mx, my);
            mpz_mod(want, want, m);
            BigNumber x = oracle::fromMpz(mx);
            const BigNumber y = oracle::fromMpz(my);
            x.reserve(static_cast<std::uint32_t>(room));
            lanes.multiplyMod(x, y);
            ASSERT_TRUE(oracle::sameValue(x, want));
            EXPECT_TRUE(oracle::sameValue(y, my));
        }
        // Squaring in place: the same object as both factors.
        const Mpz mx(xText.c_str());
        Mpz want;
        mpz_mul(want, mx, mx);
        mpz_mod(want, want, m);
        BigNumber x = oracle::fromMpz(mx);
        x.reserve(static_cast<std::uint32_t>(room));
        lanes.multiplyMod(x, x);
        ASSERT_TRUE(oracle::sameValue(x, want)) << modulus.note << ": " << xText << " squared";
    }
}

TEST(LaneModulus, ProductsMatchGmpAtTheBoundaries) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (const Modulus& modulus : boundaryModuli(rng)) {
        const Mpz m(modulus.decimal.c_str());
        const std::size_t words = (mpz_sizeinbase(m, 2) + 31) / 32;
        std::vector<std::string> operands = operandsBelow(m, rng, words);
        // A 1024-word modulus makes each product cost milliseconds: fewer.
        if (words > 100) operands.resize(5);
        for (bool portable : {false, true}) {
            LaneModulus::Options options;
            options.portable = portable;
            checkProducts(modulus, operands, options);
        }
    }
}

// A wider undecided margin sends products to remainderByTable sooner: at
// 2^126 at the first comparison, at 2^100 and 2^64 part way through.
TEST(LaneModulus, UndecidedComparisonsFinishExactly) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed + 1);
    std::vector<Modulus> moduli = boundaryModuli(rng);
    moduli.pop_back(); // not the 1024-word one
    for (const Modulus& modulus : moduli) {
        const Mpz m(modulus.decimal.c_str());
        const std::vector<std::string> operands = operandsBelow(m, rng, (mpz_sizeinbase(m, 2) + 31) / 32);
        for (unsigned marginBits : {18u, 64u, 100u, 126u}) {
            LaneModulus::Options options;
            options.marginBits = marginBits;
            options.portable = marginBits == 64;
            checkProducts(modulus, operands, options);
        }
    }
}

TEST(LaneModulus, ServesThreeTo1024Words) {
    struct Case {
        std::size_t words;
        bool negative;
        bool served;
    };
    const Case cases[] = {{1, false, false}, {2, false, false}, {3, false, true},   {32, false, true},
                          {3, true, false},  {1024, false, true}, {1025, false, false}};
    for (const Case& c : cases) {
        Mpz m;
        mpz_setbit(m, 32 * c.words - 32); // top word 1: exactly c.words words
        mpz_add_ui(m, m, 12345);
        if (c.negative) mpz_neg(m, m);
        BigNumber table = oracle::fromMpz(m);
        bignum::buildShiftTable(table);
        EXPECT_EQ(LaneModulus::servesModulus(table), c.served) << c.words << " words, negative " << c.negative;
    }
}

// The terms of b's recoding by its rule, one bit at a time
// (both forms of the scan are checked against it):
// after a possible first term above the top (two top bits set), a term at j
// when v_j = 1 or v_(j-1) = v_(j-2) = 1, the mode switching after a term on
// a zero bit; bits below 0 read as 0 in plain mode, 1 in inverted mode.
std::vector<std::pair<long, bool>> recodedByTheRule(const std::vector<Word>& b) {
    const long bits = 32 * static_cast<long>(b.size());
    auto bit = [&](long j) { return j >= 0 && ((b[static_cast<std::size_t>(j) / 32] >> (j % 32)) & 1u) != 0; };
    std::vector<std::pair<long, bool>> terms;
    bool inverted = false;
    auto v = [&](long j) { return j < 0 ? inverted : bit(j) != inverted; };
    if (bit(bits - 1) && bit(bits - 2)) {
        terms.push_back({bits, false});
        inverted = true;
    }
    for (long j = bits - 1; j >= 0; --j) {
        const bool here = v(j);
        if (here || (v(j - 1) && v(j - 2))) {
            terms.push_back({j, inverted});
            if (!here) inverted = !inverted;
        }
    }
    return terms;
}

TEST(Recoding, FollowsTheRuleBitByBit) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed + 2);
    std::vector<std::vector<Word>> multipliers = {
        {1}, {0xFFFFFFFFu}, {0xC0000000u}, {0x80000000u}, {27}, {11}, {54}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0, 0, 0xC0000000u}, {0x55555555u, 0xAAAAAAAAu, 0x6DB6DB6Du}};
    for (int i = 0; i < 200; ++i) {
        std::vector<Word> b(1 + rng() % 40);
        const unsigned shape = rng() % 3;
        for (Word& w : b) w = shape == 0 ? Word(rng()) : shape == 1 ? (rng() % 8 == 0 ? Word(rng()) : 0xFFFFFFFFu)
                                                                 : (rng() % 4 == 0 ? Word(1) << (rng() % 32) : 0u);
        if (b.back() == 0) b.back() = 1;
        multipliers.push_back(b);
    }
    for (const std::vector<Word>& b : multipliers) {
        std::vector<std::pair<long, bool>> scanned;
        bignum::loops::forEachRecodedTerm(b.data(), b.size(),
                                          [&](long position, bool minus) { scanned.push_back({position, minus}); });
        Mpz sum, term, magnitude;
        for (const auto& t : scanned) {
            mpz_set_ui(term, 0);
            mpz_setbit(term, static_cast<mp_bitcnt_t>(t.first));
            if (t.second) mpz_sub(sum, sum, term);
            else mpz_add(sum, sum, term);
        }
        mpz_import(magnitude, b.size(), -1, sizeof(Word), 0, 0, b.data());
        EXPECT_EQ(scanned, recodedByTheRule(b)) << "multiplier " << oracle::decimalOf(magnitude);
        EXPECT_EQ(mpz_cmp(sum, magnitude), 0) << "multiplier " << oracle::decimalOf(magnitude);

        // The same terms as masks, one word per 32 positions.
        std::vector<Word> plus(b.size() + 3), minus(b.size() + 3);
        bignum::loops::recodedMasks(b.data(), b.size(), plus.data(), minus.data());
        std::vector<std::pair<long, bool>> masked;
        for (long position = 32 * static_cast<long>(b.size() + 3) - 1; position >= 0; --position) {
            const Word bit = Word(1) << (position % 32);
            const std::size_t word = static_cast<std::size_t>(position / 32);
            ASSERT_FALSE((plus[word] & bit) != 0 && (minus[word] & bit) != 0) << "position " << position;
            if ((plus[word] & bit) != 0) masked.push_back({position, false});
            if ((minus[word] & bit) != 0) masked.push_back({position, true});
        }
        EXPECT_EQ(masked, scanned) << "multiplier " << oracle::decimalOf(magnitude);
    }
}

// powMod through the lanes at their size limits and just outside them,
// with an exponent whose top word is 1 (65 bits: few products per case).
TEST(LaneModulus, PowModAtTheSizeLimits) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed + 3);
    oracle::GmpRandom random(seed + 3);
    for (std::size_t words : {2u, 3u, 1024u, 1025u}) {
        Mpz m, e, b, want;
        wordsUnder(m, rng, words, rng() | 1u);
        mpz_urandomb(e, random, 64);
        mpz_setbit(e, 64);
        mpz_urandomm(b, random, m);
        SCOPED_TRACE(std::to_string(words) + "-word modulus");
        mpz_powm(want, b, e, m);
        BigNumber x = oracle::fromMpz(b);
        x.powMod(oracle::fromMpz(e), oracle::fromMpz(m));
        EXPECT_TRUE(oracle::sameValue(x, want));
    }
}

} // namespace
