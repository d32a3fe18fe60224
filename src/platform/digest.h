// SHA-256 digests from the system's own provider: CryptoAPI (advapi32) on Windows,
// Nettle natively. The program carries no digest code of its own.
#pragma once
#include <cstdint>

inline constexpr uint32_t Sha256Size = 32;

// One digest in progress. Begin, any number of Adds, then End, which releases what
// Begin took whether or not a step failed.
struct Sha256 {
  alignas(8) uint8_t state[120];  // the provider's own state
  bool ok;                        // false once a step failed
};
bool Sha256Begin(Sha256& s);
void Sha256Add(Sha256& s, const void* data, uint32_t n);
bool Sha256End(Sha256& s, uint8_t (&digest)[Sha256Size]);  // true when every step succeeded
