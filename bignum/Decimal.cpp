// Decimal text in chunks of 9 digits (10^9 is the largest power of 10 below
// 2^31), combined by divide and conquer over the cached powers
// P[i] = 10^(9 * 2^i): reading multiplies partial values by them, writing
// divides by them. Reading n digits costs about one product of n/2-digit
// numbers per level; writing costs long divisions by each level's table.
//
// The power table and its shift tables are process-wide, built on first use
// and kept until exit; like the rest of the library they are unlocked and
// single-threaded.
#include "bignum/Kernels.h"
#include "bignum/WordLoops.h"

#include <array>
#include <cstring>
#include <vector>

namespace bignum {

namespace {

constexpr Word chunkBase = 1000000000; // 10^9
constexpr unsigned chunkDigits = 9;
constexpr unsigned levelsWithTables = 10; // P[0] to P[9] keep their shift table
constexpr unsigned largestTableProductLevel = 8;
constexpr unsigned readingLevels = 18;
constexpr unsigned writingLevels = 9;

// 0..9 for decimal digits, 10..15 for hex letters, 16 for anything else.
constexpr std::array<unsigned char, 256> makeDigitValue() {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        table[c] = 16;
        if (c >= '0' && c <= '9') table[c] = static_cast<unsigned char>(c - '0');
        if (c >= 'a' && c <= 'f') table[c] = static_cast<unsigned char>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') table[c] = static_cast<unsigned char>(c - 'A' + 10);
    }
    return table;
}
constexpr std::array<unsigned char, 256> digitValue = makeDigitValue();

// v * 10^9 from shifts and additions (10^9 = 0x3B9ACA00).
std::uint64_t timesChunkBase(std::uint64_t v) {
    std::uint64_t sum = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if ((chunkBase >> bit) & 1u) sum += v << bit;
    return sum;
}

// v / 10 and v % 10 from shifts and additions.
Word divideByTen(Word v, Word& remainder) {
    Word q = (v >> 1) + (v >> 2);
    q += q >> 4;
    q += q >> 8;
    q += q >> 16;
    q >>= 3;
    Word r = v - ((q << 3) + (q << 1));
    if (r > 9) {
        ++q;
        r -= 10;
    }
    remainder = r;
    return q;
}

void setWords(BigNumber& x, std::uint64_t v) {
    x.reserve(3);
    x.words[0] = 3;
    x.words[1] = static_cast<Word>(v);
    x.words[2] = static_cast<Word>(v >> 32);
    x.words[3] = 0;
    x.normalize();
}

void setZero(BigNumber& x) {
    x.reserve(1);
    x.words[0] = 1;
    x.words[1] = 0;
}

// P[i] = 10^(9 * 2^i), built lazily; P[0] to P[9] hold their shift table
// in their own block (so each still reads as its value).
std::vector<BigNumber>& powerTable() {
    static std::vector<BigNumber> powers;
    return powers;
}

const BigNumber& power(unsigned level) {
    std::vector<BigNumber>& powers = powerTable();
    while (powers.size() <= level) {
        unsigned i = static_cast<unsigned>(powers.size());
        BigNumber next;
        if (i == 0) {
            setWords(next, chunkBase);
        } else if (i == 1) {
            setWords(next, timesChunkBase(chunkBase));
        } else if (i <= largestTableProductLevel) {
            const BigNumber& previous = powers[i - 1];
            next.reserve(2 * previous.words[0] + 2);
            next.words[0] = 1;
            next.words[1] = 0;
            mulAddTable(next.words, previous.words, previous.words, 0);
        } else {
            multiply(next, powers[i - 1], powers[i - 1]);
        }
        if (i < levelsWithTables) buildShiftTable(next);
        powers.push_back(std::move(next));
    }
    return powers[level];
}

// g = g + s * P[level].
void addProductWithPower(BigNumber& g, const BigNumber& s, unsigned level) {
    const BigNumber& p = power(level);
    if (level <= largestTableProductLevel) {
        std::uint32_t needed = g.words[0] + 1;
        if (p.words[0] + s.words[0] + 1 > needed) needed = p.words[0] + s.words[0] + 1;
        g.reserve(needed + 1);
        mulAddTable(g.words, p.words, s.words, 0);
    } else {
        multiplyAdd(g, s, p);
    }
}

struct ReadingScratch {
    BigNumber group;
    BigNumber result;
    BigNumber partial[readingLevels];
};

ReadingScratch& readingScratch() {
    static ReadingScratch scratch;
    return scratch;
}

// Value of `count` decimal digits (at most 9) from shifts and additions.
Word chunkValue(const unsigned char* digits, unsigned count) {
    Word v = 0;
    for (unsigned i = 0; i < count; ++i) v = (v << 3) + (v << 1) + digitValue[digits[i]];
    return v;
}

class DigitWriter {
public:
    explicit DigitWriter(char* out) : next(out) {}

    // The low 9 * 2^level digits of r, zeros included, least significant
    // first: the low half of each block before its high half. r is used up.
    void writeFull(BigNumber& r, unsigned level) {
        if (level == 0) {
            Word v = r.words[1];
            for (unsigned i = 0; i < chunkDigits; ++i) {
                Word digit;
                v = divideByTen(v, digit);
                *next++ = static_cast<char>('0' + digit);
            }
            return;
        }
        PooledNumber high;
        divideByTable(power(level - 1), r, *high);
        writeFull(r, level - 1);
        writeFull(*high, level - 1);
    }

    // The digits of v < 10^9 without padding (nothing for 0).
    void writeShort(Word v) {
        while (v != 0) {
            Word digit;
            v = divideByTen(v, digit);
            *next++ = static_cast<char>('0' + digit);
        }
    }

    char* position() const { return next; }

private:
    char* next;
};

} // namespace

} // namespace bignum

BigNumber& BigNumber::setDecimal(const char* text) {
    using namespace bignum;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    bool minus = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        minus = true;
        ++p;
    }
    std::size_t digits = 0;
    while (digitValue[p[digits]] < 10) ++digits;
    if (digits == 0) {
        setZero(*this);
        return *this;
    }

    const std::size_t chunks = (digits - 1) / chunkDigits + 1;
    unsigned levels = readingLevels;
    for (unsigned i = 0; i < readingLevels; ++i) {
        if (4 * std::size_t(power(i).words[0]) >= chunks) {
            levels = i;
            break;
        }
    }
    power(levels < 1 ? 1 : levels);

    ReadingScratch& scratch = readingScratch();
    for (unsigned i = 1; i < levels; ++i) setZero(scratch.partial[i]);
    BigNumber& g = scratch.group;
    BigNumber& result = scratch.result;
    setZero(result);

    const unsigned firstDigits = static_cast<unsigned>(digits - chunkDigits * (chunks - 1));
    std::size_t read = 0; // chunks read
    while (read < chunks) {
        Word high = 0, low;
        if (read == 0 && chunks % 2 == 1) {
            low = chunkValue(p, firstDigits);
            p += firstDigits;
            read = 1;
        } else {
            unsigned highDigits = read == 0 ? firstDigits : chunkDigits;
            high = chunkValue(p, highDigits);
            p += highDigits;
            low = chunkValue(p, chunkDigits);
            p += chunkDigits;
            read += 2;
        }
        setWords(g, timesChunkBase(high) + low);
        const std::size_t remaining = chunks - read;
        bool mergedAll = true;
        for (unsigned i = 1; i < levels; ++i) {
            if (remaining % (std::size_t(2) << i) == 0) {
                addProductWithPower(g, scratch.partial[i], i);
            } else {
                swap(scratch.partial[i], g);
                mergedAll = false;
                break;
            }
        }
        if (mergedAll) {
            addProductWithPower(g, result, levels < 1 ? 1 : levels);
            swap(result, g);
        }
    }
    *this = result;
    if (minus) negate();
    return *this;
}

const char* BigNumber::toDecimal(TextBuffer& out) const {
    using namespace bignum;
    PooledNumber x, quotient;
    *x = *this;
    x->normalize();
    out.reserve(10 * std::size_t(x->words[0]) + 4);
    char* text = out.data();
    std::size_t start = 0;
    if (x->isNegative()) {
        text[start++] = '-';
        x->negate();
    }

    unsigned level = writingLevels;
    for (unsigned i = 0; i < writingLevels; ++i) {
        if (4 * std::size_t(power(i).words[0]) >= x->words[0]) {
            level = i;
            break;
        }
    }
    DigitWriter writer(text + start);
    for (;;) {
        divideByTable(power(level), *x, *quotient); // x becomes the remainder
        if (!quotient->isZero()) {
            writer.writeFull(*x, level);
            swap(*x, *quotient);
        } else if (level > 0) {
            --level;
        } else {
            writer.writeShort(x->words[1]);
            break;
        }
    }
    char* end = writer.position();
    if (end == text + start) *end++ = '0';
    *end = '\0';
    for (char *low = text + start, *high = end - 1; low < high; ++low, --high) {
        char c = *low;
        *low = *high;
        *high = c;
    }
    return text;
}
