// Test-only stand-ins for the volume reader's state, until it lands.
#include "streams/volume.h"

bool IsTemporaryCopy;
FileHandle DataHandle = InvalidFile;
