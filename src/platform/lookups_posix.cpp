// Native builds have no Windows to ask: every look-up finds nothing until a test puts
// its own in the table.
#include "platform/hooks.h"

SystemLookups Lookups = {};
