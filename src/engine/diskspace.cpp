#include "engine/prepare.h"

uint32_t RoundToCluster(uint32_t size, uint32_t clusterBytes) {
  return (size + clusterBytes - 1) / clusterBytes * clusterBytes;
}

uint32_t AddedSpace(uint32_t packaged, bool exists, uint32_t existing, uint32_t clusterBytes) {
  uint32_t size = RoundToCluster(packaged, clusterBytes);
  if (!exists) return size;
  uint32_t old = RoundToCluster(existing, clusterBytes);
  return size > old ? size - old : 0;
}

bool SpaceIsShort(uint32_t freeKb, uint32_t need, uint32_t largest) {
  if (freeKb == 0xFFFFFFFFu) return false;  // unknown counts as enough
  return (need + largest) / 1024 >= freeKb;  // the largest file once more for its temporary copy
}
