// Our SHA-1, AES-128 and sealing beside the same work done with OpenSSL, in
// one run. Each OpenSSL benchmark is named after the one it compares with.
#include "crypto/Aes.h"
#include "crypto/SHA1.h"
#include "crypto/Sealing.h"
#include "platform/CRuntime.h"

#include <benchmark/benchmark.h>
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>

namespace {

// Views the string's bytes as unsigned char for the OpenSSL calls, without copying; the pointer is
// valid only while the string lives and is unchanged.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Deterministic bytes from a linear congruential step (unsigned arithmetic wraps mod 2^32), so
// every run and both sides of each comparison see the same input. Each byte is the top byte of the
// state, whose bits vary more than the low ones in this kind of generator.
std::string patternBytes(std::size_t count) {
  std::string s(count, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The shape of a real shared secret: a decimal number of about 300 digits.
const std::string secretText = [] {
  std::string digits;
  // Each byte mod 10 becomes one digit, so 300 bytes give exactly 300 digits; for example, byte
  // 137 gives '7'.
  for (unsigned char c : patternBytes(300)) digits += static_cast<char>('0' + c % 10);
  return digits;
}();

// --- SHA-1 ---

// OpenSSL's one-shot SHA1() fetches the algorithm on every call; the context
// calls skip that and are the fastest way to hash a short input with it.
void opensslSha1(const unsigned char* data, std::size_t size, unsigned char* digest) {
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  SHA1_Update(&ctx, data, size);
  SHA1_Final(digest, &ctx);
}

void Sha1(benchmark::State& state) {
  // The argument is the message length: 64 bytes for a short input, 1 MiB for a long one.
  const std::string message = patternBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sha1Digest(message));
  // Lets the report show throughput as bytes per second, not just time per call.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sha1)->Arg(64)->Arg(1 << 20);

void Sha1_OpenSsl(benchmark::State& state) {
  const std::string message = patternBytes(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    opensslSha1(bytes(message), message.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sha1_OpenSsl)->Arg(64)->Arg(1 << 20);

// --- One AES block with its key set-up. Each block feeds the next. ---

void AesEncryptBlock(benchmark::State& state) {
  const std::string key = patternBytes(16);
  // Encrypted in place, so each iteration's output is the next one's input and the work cannot be
  // hoisted out of the loop.
  unsigned char block[16] = {};
  for (auto _ : state) {
    aesEncryptBlock(bytes(key), block, block);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(AesEncryptBlock);

void AesEncryptBlock_OpenSsl(benchmark::State& state) {
  const std::string key = patternBytes(16);
  unsigned char block[16] = {};
  AES_KEY schedule;
  for (auto _ : state) {
    // The schedule is rebuilt every iteration to match the per-call key set-up being compared.
    AES_set_encrypt_key(bytes(key), 128, &schedule);
    AES_encrypt(block, block, &schedule);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(AesEncryptBlock_OpenSsl);

// The same through EVP (which uses the processor's AES instructions): a key
// set-up on a kept context, then one block.
void AesEncryptBlock_OpenSslEvp(benchmark::State& state) {
  const std::string key = patternBytes(16);
  unsigned char block[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Picks the cipher once, with no key yet, and turns padding off so a 16-byte update is exactly
  // one block with no final call.
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int written = 0;
  for (auto _ : state) {
    // A null cipher keeps the one already chosen; only the key is set again, which is the
    // per-block cost being timed.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, bytes(key), nullptr);
    EVP_EncryptUpdate(ctx, block, &written, block, 16);
    benchmark::DoNotOptimize(block);
  }
  EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(AesEncryptBlock_OpenSslEvp);

void AesDecryptBlock(benchmark::State& state) {
  const std::string key = patternBytes(16);
  unsigned char block[16] = {};
  for (auto _ : state) {
    aesDecryptBlock(bytes(key), block, block);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(AesDecryptBlock);

void AesDecryptBlock_OpenSsl(benchmark::State& state) {
  const std::string key = patternBytes(16);
  unsigned char block[16] = {};
  AES_KEY schedule;
  for (auto _ : state) {
    AES_set_decrypt_key(bytes(key), 128, &schedule);
    AES_decrypt(block, block, &schedule);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(AesDecryptBlock_OpenSsl);

void AesDecryptBlock_OpenSslEvp(benchmark::State& state) {
  const std::string key = patternBytes(16);
  unsigned char block[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, nullptr, nullptr);
  // With padding on, decryption holds the last block back for a final call; off, the update
  // returns it at once.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int written = 0;
  for (auto _ : state) {
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, bytes(key), nullptr);
    EVP_DecryptUpdate(ctx, block, &written, block, 16);
    benchmark::DoNotOptimize(block);
  }
  EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(AesDecryptBlock_OpenSslEvp);

// --- Seal and open, each with its key derivation, as the callers do. ---

void Seal(benchmark::State& state) {
  const std::string text = patternBytes(static_cast<std::size_t>(state.range(0)));
  // The key is derived inside the loop, so each sample includes the derivation as well as the
  // sealing.
  for (auto _ : state) benchmark::DoNotOptimize(sealMessage(text, deriveSessionKey(secretText)));
}
BENCHMARK(Seal)->Arg(6)->Arg(200);

void Open(benchmark::State& state) {
  const std::string text = patternBytes(static_cast<std::size_t>(state.range(0)));
  // Sealed once before timing; the loop measures opening and its key derivation only.
  const std::string sealed = sealMessage(text, deriveSessionKey(secretText));
  for (auto _ : state) benchmark::DoNotOptimize(openMessage(sealed, deriveSessionKey(secretText)));
}
BENCHMARK(Open)->Arg(6)->Arg(200);

// The same format built with OpenSSL calls: SHA-1 for the key and the digest,
// one key set-up per block (through EVP on a kept context, the fastest way
// here), CBC chaining, IV from the same source.
struct EvpBlockCipher {
  explicit EvpBlockCipher(bool encrypt) : ctx(EVP_CIPHER_CTX_new()), encrypt(encrypt) {
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, nullptr, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
  }
  ~EvpBlockCipher() { EVP_CIPHER_CTX_free(ctx); }
  // Sets the key and transforms exactly one 16-byte block; in and out may be the same buffer.
  // AES-128 reads only the first 16 of the 20 digest bytes.
  void run(const unsigned char* key, const unsigned char* in, unsigned char* out) {
    int written = 0;
    EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, out, &written, in, 16);
  }
  EVP_CIPHER_CTX* ctx;
  bool encrypt;
};

std::string opensslSeal(EvpBlockCipher& cipher, const std::string& text) {
  unsigned char keyDigest[SHA_DIGEST_LENGTH];
  // SHA-1 of the shared secret is recomputed per call, as the key derivation is in Seal.
  opensslSha1(bytes(secretText), secretText.size(), keyDigest);
  const std::size_t n = text.size();
  // Layout after the 16-byte IV: text, its 20-byte SHA-1, zeros, and a 4-byte length, rounded up
  // to whole blocks. For n = 6: (6 + 24 + 15) / 16 * 16 = 32, so 48 bytes in all; for n = 200 the
  // total is 240.
  std::string sealed(16 + (n + 24 + 15) / 16 * 16, '\0');
  unsigned char* out = reinterpret_cast<unsigned char*>(&sealed[0]);
  for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(platform::rand() & 0xff);
  text.copy(&sealed[16], n);
  opensslSha1(bytes(text), n, out + 16 + n);
  const std::uint32_t length = static_cast<std::uint32_t>(n + 20);
  // Stores n + 20 big-endian in the last four bytes; for n = 6 that is 26 at offsets 44 to 47.
  for (int i = 0; i < 4; ++i) out[sealed.size() - 4 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
  // CBC: each block is XORed with the previous ciphertext (the IV for the first) and then
  // encrypted in place. Going forward keeps the previous block already encrypted.
  for (std::size_t at = 16; at < sealed.size(); at += 16) {
    for (int i = 0; i < 16; ++i) out[at + i] ^= out[at - 16 + i];
    cipher.run(keyDigest, out + at, out + at);
  }
  return sealed;
}

std::string opensslOpen(EvpBlockCipher& cipher, const std::string& sealed) {
  unsigned char keyDigest[SHA_DIGEST_LENGTH];
  opensslSha1(bytes(secretText), secretText.size(), keyDigest);
  const unsigned char* in = bytes(sealed);
  std::string plain(sealed.size() - 16, '\0');
  unsigned char* out = reinterpret_cast<unsigned char*>(&plain[0]);
  for (std::size_t at = 16; at < sealed.size(); at += 16) {
    // Decrypts into a separate buffer, so the previous ciphertext block in `in` is still intact
    // for the XOR that follows.
    cipher.run(keyDigest, in + at, out + at - 16);
    for (int i = 0; i < 16; ++i) out[at - 16 + i] ^= in[at - 16 + i];
  }
  const std::size_t lastStart = plain.size() - 16;
  // Reads the stored length big-endian and keeps it mod 16, which locates its end within the last
  // block.
  const int r = static_cast<int>(static_cast<std::int32_t>(out[lastStart + 12] << 24 | out[lastStart + 13] << 16 |
                                                           out[lastStart + 14] << 8 | out[lastStart + 15]) % 16);
  // Where text plus digest ends. For n = 6: r = 26 % 16 = 10, lastStart = 16, kept = 26. For n =
  // 9: r = 29 % 16 = 13, lastStart = 32, kept = 32 − 3 = 29, because data past offset 12 leaves no
  // room for the length in that block.
  std::size_t kept = lastStart + (r > 12 ? 0 : r > 0 ? static_cast<std::size_t>(r) : 0) - (r > 12 ? 16 - r : 0);
  std::string text = plain.substr(0, kept - 20);
  unsigned char digest[SHA_DIGEST_LENGTH];
  opensslSha1(bytes(text), text.size(), digest);
  // A digest mismatch returns an empty string rather than the text.
  if (plain.compare(kept - 20, 20, reinterpret_cast<const char*>(digest), 20) != 0) text.clear();
  return text;
}

void Seal_OpenSsl(benchmark::State& state) {
  const std::string text = patternBytes(static_cast<std::size_t>(state.range(0)));
  // One context for all iterations; only the key is set per block.
  EvpBlockCipher cipher(true);
  for (auto _ : state) benchmark::DoNotOptimize(opensslSeal(cipher, text));
}
BENCHMARK(Seal_OpenSsl)->Arg(6)->Arg(200);

void Open_OpenSsl(benchmark::State& state) {
  const std::string text = patternBytes(static_cast<std::size_t>(state.range(0)));
  const std::string sealed = sealMessage(text, deriveSessionKey(secretText));
  EvpBlockCipher cipher(false);
  // Checked once before timing: the OpenSSL version must recover the text that sealMessage sealed,
  // so both time the same format.
  if (opensslOpen(cipher, sealed) != text) state.SkipWithError("OpenSSL open disagrees with sealMessage");
  for (auto _ : state) benchmark::DoNotOptimize(opensslOpen(cipher, sealed));
}
BENCHMARK(Open_OpenSsl)->Arg(6)->Arg(200);

} // namespace

BENCHMARK_MAIN();
