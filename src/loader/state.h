// The loader's process-wide state, one instance per process (state.cpp). The loaded
// records themselves are the archive layer's (archive/state.h).
#pragma once

// The archive holds a preview record: the wizard shows its pages and nothing is
// installed. Set by LoadArchive.
extern bool PreviewMode;
