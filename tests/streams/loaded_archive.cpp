// Stand-in for the loader's state while the loader is not part of the library.
#include "archive/archive.h"

LoadedArchive Archive;
