// Fixed registry paths are kept scrambled in the program file: each byte XORed with a
// key byte that rotates left by one bit per byte. The compiler scrambles them.
#pragma once
#include <cstddef>
#include <cstdint>

template <size_t N>
struct ScrambledText {
  uint8_t bytes[N];
};

inline constexpr uint8_t ScrambleSeed = 0xA7;

constexpr uint8_t NextScrambleKey(uint8_t k) { return uint8_t((k << 1) | (k >> 7)); }

template <size_t N>
constexpr ScrambledText<N> Scramble(const char (&text)[N]) {
  ScrambledText<N> s{};
  uint8_t k = ScrambleSeed;
  for (size_t i = 0; i < N; i++, k = NextScrambleKey(k)) s.bytes[i] = uint8_t(uint8_t(text[i]) ^ k);
  return s;
}

// Writes the plain text (with its terminator) into out, which holds at least N bytes.
template <size_t N>
void Unscramble(char* out, const ScrambledText<N>& s) {
  uint8_t k = ScrambleSeed;
  for (size_t i = 0; i < N; i++, k = NextScrambleKey(k)) out[i] = char(s.bytes[i] ^ k);
}
