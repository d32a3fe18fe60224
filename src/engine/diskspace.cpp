#include "engine/prepare.h"

// Cluster sizes are powers of two; another size counts as the next power of two up, so
// the estimate never falls short, and no 64-bit division is needed.
uint64_t RoundToCluster(uint64_t size, uint32_t clusterBytes) {
  uint64_t unit = 1;
  while (unit < clusterBytes) unit <<= 1;
  return (size + unit - 1) & ~(unit - 1);
}

uint64_t AddedSpace(uint64_t packaged, bool exists, uint64_t existing, uint32_t clusterBytes) {
  uint64_t size = RoundToCluster(packaged, clusterBytes);
  if (!exists) return size;
  uint64_t old = RoundToCluster(existing, clusterBytes);
  return size > old ? size - old : 0;
}

bool SpaceIsShort(uint32_t freeKb, uint64_t need, uint64_t largest) {
  if (freeKb == 0xFFFFFFFFu) return false;  // unknown counts as enough
  if (freeKb == 0xFFFFFFFEu) return false;  // 4 TiB or more: beyond what a table holds but in theory
  return (need + largest) >> 10 >= freeKb;  // the largest file once more for its temporary copy
}
