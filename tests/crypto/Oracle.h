// Independent reference results from OpenSSL, and small helpers shared by the
// crypto tests.
#pragma once

#include <random>
#include <string>

namespace oracle {

// AES-128 in ECB or CBC mode without padding; data must be whole blocks.
std::string aes128Ecb(bool encrypt, const std::string& key, const std::string& data);
std::string aes128Cbc(bool encrypt, const std::string& key, const std::string& iv,
                      const std::string& data);
// The 20-byte SHA-1 digest.
std::string sha1(const std::string& data);

} // namespace oracle

// Lower-case hexadecimal, for readable failure messages and vector tables.
std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex);

// The seed for random test data: CRYPTO_TEST_SEED from the environment, or a
// fixed default. Tests put it in a SCOPED_TRACE so a failure shows it.
unsigned testSeed();
std::string randomBytes(std::mt19937& rng, std::size_t count);
