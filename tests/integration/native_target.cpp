// Natively the engine has no target resolution (it asks Windows for its folders); the
// portable rules under test only need a target below the installation folder.
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "engine/target.h"
#include "format/format.h"

int32_t ResolveTarget(const ItemEntry* e) {
  CopyText(TargetPath, LongPathCapacity, InstallDir);
  AppendText(TargetPath, LongPathCapacity, ItemString(e, 0));
  return 0;
}
