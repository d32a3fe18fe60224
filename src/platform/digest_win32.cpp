// SHA-256 through CryptoAPI: a verify-only context of the AES provider, the one that
// offers CALG_SHA_256 (XP SP3 and later).
#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "platform/digest.h"

// The headers show it from Windows Server 2003 on; the program builds for XP.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

namespace {

struct Handles {
  HCRYPTPROV provider;
  HCRYPTHASH hash;
};
static_assert(sizeof(Handles) <= sizeof(Sha256::state));

Handles* HandlesOf(Sha256& s) { return reinterpret_cast<Handles*>(s.state); }

}  // namespace

bool Sha256Begin(Sha256& s) {
  Handles* h = HandlesOf(s);
  h->provider = 0;
  h->hash = 0;
  s.ok = CryptAcquireContextA(&h->provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
         CryptCreateHash(h->provider, CALG_SHA_256, 0, 0, &h->hash);
  return s.ok;
}

void Sha256Add(Sha256& s, const void* data, uint32_t n) {
  if (s.ok && n) s.ok = CryptHashData(HandlesOf(s)->hash, static_cast<const BYTE*>(data), n, 0);
}

bool Sha256End(Sha256& s, uint8_t (&digest)[Sha256Size]) {
  Handles* h = HandlesOf(s);
  DWORD size = Sha256Size;
  if (s.ok) s.ok = CryptGetHashParam(h->hash, HP_HASHVAL, digest, &size, 0) && size == Sha256Size;
  if (h->hash) CryptDestroyHash(h->hash);
  if (h->provider) CryptReleaseContext(h->provider, 0);
  h->hash = 0;
  h->provider = 0;
  return s.ok;
}
