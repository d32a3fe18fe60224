#pragma once

#include "platform/shell_folders.h"  // the folder numbers the uninstaller protects or looks up

// The folder's path without a trailing backslash; false (path empty) when the shell has none.
bool GetShellFolder(int csidl, char* path);
