/*
 * Defines the loader's preview flag, which starts false before any load.
 */
#include "loader/state.h"

bool PreviewMode;
