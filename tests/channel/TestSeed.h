// The seed of the repeatable random draws in these tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>

// CHANNEL_TEST_SEED from the environment, or a fresh one. Printed once, so a
// failing run can be replayed.
inline unsigned channelTestSeed() {
  static const unsigned seed = [] {
    const char* text = std::getenv("CHANNEL_TEST_SEED");
    unsigned value = text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : std::random_device{}();
    std::printf("channel test seed: %u (set CHANNEL_TEST_SEED to replay)\n", value);
    return value;
  }();
  return seed;
}
