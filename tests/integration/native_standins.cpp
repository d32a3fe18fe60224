// Natively the program's Windows code is absent; the portable code under test needs
// two pieces of it. The engine's target resolution asks Windows for its folders:
// here a target below the installation folder is enough for the portable rules. The
// page walk's position belongs to the page framework (the completion step moves it to
// the finished page).
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "engine/target.h"
#include "format/format.h"
#include "integration/state.h"

int32_t PageSequenceIndex;

int32_t ResolveTarget(const ItemEntry* e) {
  CopyText(TargetPath, LongPathCapacity, InstallDir);
  AppendText(TargetPath, LongPathCapacity, ItemString(e, 0));
  return 0;
}
