#include "crypto/Sealing.h"

#include "Oracle.h"
#include "platform/CRuntime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

const std::string integrityLine = "Integrity check failed on last message\n";

struct Opened {
  std::string text;
  int integrityLines;
};

// Opens with standard output captured; anything printed must be whole
// integrity lines.
Opened openCapturing(const std::string& sealed, const std::string& key) {
  testing::internal::CaptureStdout();
  std::string text = openMessage(sealed, key);
  const std::string printed = testing::internal::GetCapturedStdout();
  int lines = 0;
  for (std::size_t at = 0; at < printed.size(); at += integrityLine.size()) {
    EXPECT_EQ(printed.compare(at, integrityLine.size(), integrityLine), 0) << "unexpected output: " << printed;
    ++lines;
  }
  return {text, lines};
}

std::string bigEndian32(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
  return out;
}

// For every text length from 0 to 100 the sealed bytes, decrypted by OpenSSL,
// are exactly: the IV from the next 16 draws, then text, digest, zero fill and
// length; and they open back to the text without complaint.
TEST(Sealing, FormatMatchesIndependentDecryption) {
  const unsigned seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (std::size_t n = 0; n <= 100; ++n) {
    std::string text = randomBytes(rng, n);
    const char specials[] = {'\0', '\n', '\r'};
    for (std::size_t i = 0; i < n; i += 5) text[i] = specials[i % 3];
    const std::string key = randomBytes(rng, 16);
    SCOPED_TRACE("text " + toHex(text) + " key " + toHex(key));

    platform::seedRandomForTests(seed + static_cast<unsigned>(n));
    const std::string sealed = sealMessage(text, key);
    platform::seedRandomForTests(seed + static_cast<unsigned>(n));
    std::string iv;
    for (int i = 0; i < 16; ++i) iv += static_cast<char>(platform::rand() & 0xff);

    ASSERT_EQ(sealed.size(), 16 + 16 * ((n + 24 + 15) / 16));
    EXPECT_EQ(toHex(sealed.substr(0, 16)), toHex(iv));
    const std::size_t fill = sealed.size() - 16 - n - 20 - 4;
    const std::string body = text + oracle::sha1(text) + std::string(fill, '\0') + bigEndian32(n + 20);
    EXPECT_EQ(toHex(oracle::aes128Cbc(false, key, iv, sealed.substr(16))), toHex(body));

    const Opened opened = openCapturing(sealed, key);
    EXPECT_EQ(toHex(opened.text), toHex(text));
    EXPECT_EQ(opened.integrityLines, 0);
  }
}

TEST(Sealing, SessionKeyIsTheFirst16DigestBytes) {
  const std::string secrets[] = {"", "5", std::string(300, '7') + "1234567890"};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(toHex(deriveSessionKey(secret)), toHex(oracle::sha1(secret).substr(0, 16)));
    EXPECT_EQ(deriveSessionKey(secret), deriveSessionKey(secret));
  }
}

TEST(Sealing, FreshIvEachTime) {
  const std::string key = deriveSessionKey("42");
  const std::string text("line\r\nwith\0zero", 15);
  const std::string first = sealMessage(text, key);
  const std::string second = sealMessage(text, key);
  EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
  EXPECT_NE(first.substr(16), second.substr(16));
  EXPECT_EQ(openCapturing(first, key).text, text);
  EXPECT_EQ(openCapturing(second, key).text, text);
}

// Flipping any bit of the IV or of any ciphertext block but the last, or
// opening under another key, is reported exactly once.
TEST(Sealing, TamperingAndWrongKeyAreReportedOnce) {
  const std::string key = deriveSessionKey("secret");
  const std::size_t lengths[] = {0, 8, 9, 40};
  for (std::size_t n : lengths) {
    const std::string text(n, 'x');
    const std::string sealed = sealMessage(text, key);
    for (std::size_t bit = 0; bit < 8 * (sealed.size() - 16); ++bit) {
      std::string tampered = sealed;
      tampered[bit / 8] = static_cast<char>(tampered[bit / 8] ^ (1 << (bit % 8)));
      EXPECT_EQ(openCapturing(tampered, key).integrityLines, 1) << "n " << n << " flipped bit " << bit;
    }
    EXPECT_EQ(openCapturing(sealed, deriveSessionKey("other")).integrityLines, 1) << "n " << n;
  }
}

// Input sealMessage cannot produce: reported once, empty text.
TEST(Sealing, MalformedSizesAreReportedOnce) {
  std::mt19937 rng(testSeed());
  const std::string key = deriveSessionKey("secret");
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 47, 49, 63, 79, 1001};
  for (std::size_t size : sizes) {
    const Opened opened = openCapturing(randomBytes(rng, size), key);
    EXPECT_EQ(opened.integrityLines, 1) << "size " << size;
    EXPECT_EQ(opened.text, "") << "size " << size;
  }
}

// Hand-built bodies, encrypted by OpenSSL: text and a digest at the start,
// a fill, and a chosen length field in the last 4 bytes. The length modulo 16
// (signed) decides the cut; the message is sound only when digest, fill and
// the whole field are exactly what sealing writes. A remainder that would
// leave fewer than 20 bytes is malformed input.
TEST(Sealing, VerdictOnHandBuiltBodies) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t bodyBlocks;
    std::uint32_t lengthField;
    std::string expectedText;
    bool sound;
    std::string digestOf = "";   // the digest is of this text instead, when not empty
    char fill = '\0';
  };
  const std::string twelve = "twelve bytes";
  const std::string nine = "nine byte";
  const std::string forty = std::string(40, 'f');
  const Case cases[] = {
      {"genuine empty text", "", 2, 0x14, "", true},
      {"genuine 9 bytes, fill spills back", nine, 3, 29, nine, true},
      {"genuine 12 bytes, last block all fill", twelve, 3, 32, twelve, true},
      {"genuine 40 bytes", forty, 4, 60, forty, true},
      {"digest of another text", twelve, 3, 32, twelve, false, "twelve bytez"},
      {"fill not zero", nine, 3, 29, nine, false, "", '\x01'},
      {"length off by 16", twelve, 3, 48, twelve, false},
      {"length off by 16, one block too many", "", 3, 0x24, oracle::sha1("").substr(0, 16), false},
      {"length off by 1", nine, 3, 30, nine + oracle::sha1(nine).substr(0, 1), false},
      {"only the remainder matches", "", 2, 0x7fff0024, "", false},
      {"top bit set, remainder 0", twelve, 3, 0x80000020, twelve, false},
      {"top bit set, remainder -15", twelve, 3, 0xfffffff1, twelve, false},
      {"remainder 1 leaves 17 bytes", "", 2, 0x01, "", false},
      {"remainder 3 leaves 19 bytes", "", 2, 0x03, "", false},
      {"remainder 0 leaves 16 bytes", "", 2, 0x00, "", false},
      {"remainder 13 leaves 13 bytes", "", 2, 0x0d, "", false},
      {"remainder 15 leaves 15 bytes", "", 2, 0x0f, "", false},
      {"negative length leaves 16 bytes", "", 2, 0x80000004, "", false},
      {"remainder 13 cuts into the digest", twelve, 3, 0x2d, twelve.substr(0, 9), false},
  };
  const std::string key = deriveSessionKey("secret");
  const std::string iv(16, '\x5a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = c.text + oracle::sha1(c.digestOf.empty() ? c.text : c.digestOf);
    body += std::string(16 * c.bodyBlocks - 4 - body.size(), c.fill) + bigEndian32(c.lengthField);
    const std::string sealed = iv + oracle::aes128Cbc(true, key, iv, body);
    const OpenedMessage opened = openSealedMessage(sealed, key);
    EXPECT_EQ(toHex(opened.text), toHex(c.expectedText));
    EXPECT_EQ(opened.sound, c.sound);
    EXPECT_EQ(opened.iv, iv);
    EXPECT_EQ(openCapturing(sealed, key).integrityLines, c.sound ? 0 : 1);
  }
}

} // namespace
