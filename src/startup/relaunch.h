// Copies of the program in the temporary folder: the start from removable media and
// the run after a restart. Windows only.
#pragma once

// Copies the program part of SourcePath (everything before the file data) to the
// temporary folder. Normal (afterRestart false): starts the copy, which reads the data
// from SourcePath and deletes itself at the next restart; returns 1 when it was
// started. After restart: registers the copy to run once at the next start of Windows
// in the after-restart mode; returns 1 also when the registry refused it.
// 0: nothing was done (WorkPath then holds no copy).
int RelaunchFromTemp(int showCommand, bool afterRestart);
