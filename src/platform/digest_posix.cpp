// SHA-256 through Nettle, for the builder and the native tests.
#include <nettle/sha2.h>

#include <new>

#include "platform/digest.h"

// Sha256Begin builds the context inside Sha256::state, so one that outgrows it must stop the
// build.
static_assert(sizeof(sha256_ctx) <= sizeof(Sha256::state) && alignof(sha256_ctx) <= 8);

// Valid only after Sha256Begin has constructed the context in these bytes; launder makes the cast
// pointer refer to it.
static sha256_ctx* ContextOf(Sha256& s) { return std::launder(reinterpret_cast<sha256_ctx*>(s.state)); }

bool Sha256Begin(Sha256& s) {
  sha256_init(new (s.state) sha256_ctx);
  s.ok = true;
  return true;
}

void Sha256Add(Sha256& s, const void* data, uint32_t n) {
  if (s.ok) sha256_update(ContextOf(s), n, static_cast<const uint8_t*>(data));
}

bool Sha256End(Sha256& s, uint8_t (&digest)[Sha256Size]) {
  if (s.ok) sha256_digest(ContextOf(s), Sha256Size, digest);
  return s.ok;
}
