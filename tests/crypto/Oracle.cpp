/*
 * Produces reference results through OpenSSL's EVP interface: AES-128 in ECB or CBC mode with
 * padding turned off, and SHA-1. Any step OpenSSL reports as failed throws std::runtime_error, so
 * a test never compares against partial output. It also holds the shared helpers: hex conversion
 * both ways, the seed for random test data, and random byte strings from a caller's generator.
 */
#include "Oracle.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <stdexcept>

namespace oracle {
namespace {

std::string aes128(const EVP_CIPHER* cipher, bool encrypt, const std::string& key, const unsigned char* iv,
                   const std::string& data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // One spare block of room for Update plus Final; the string is cut back afterwards to the bytes
  // actually written.
  std::string out(data.size() + 16, '\0');
  int written = 0, last = 0;
  // Each step runs only if the one before returned 1, and a null context stops the chain before
  // any use. The context is freed whether or not a step failed.
  bool ok = ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv,
                                     encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &written,
                             reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[0]) + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("OpenSSL AES failed");
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

} // namespace

std::string aes128Ecb(bool encrypt, const std::string& key, const std::string& data) {
  return aes128(EVP_aes_128_ecb(), encrypt, key, nullptr, data);
}

std::string aes128Cbc(bool encrypt, const std::string& key, const std::string& iv, const std::string& data) {
  return aes128(EVP_aes_128_cbc(), encrypt, key, reinterpret_cast<const unsigned char*>(iv.data()), data);
}

std::string sha1(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("OpenSSL SHA-1 failed");
  return std::string(reinterpret_cast<const char*>(digest), size);
}

} // namespace oracle

std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    // High nibble first, so the byte 0x3a becomes "3a".
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  // Reads two characters per byte; an odd trailing character is dropped, so "abc" gives the single
  // byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

unsigned testSeed() {
  const char* fromEnvironment = std::getenv("CRYPTO_TEST_SEED");
  // A fixed default makes runs repeat unless the variable is set. Text that strtoul cannot read
  // gives seed 0.
  return fromEnvironment ? static_cast<unsigned>(std::strtoul(fromEnvironment, nullptr, 10)) : 4711u;
}

std::string randomBytes(std::mt19937& rng, std::size_t count) {
  std::string bytes(count, '\0');
  // Keeps only the low 8 bits of each 32-bit draw.
  for (char& b : bytes) b = static_cast<char>(rng() & 0xff);
  return bytes;
}
