// The page framework's walk state that the completion step moves. Defined by the page
// framework.
#pragma once
#include <cstdint>

extern int32_t PageSequenceIndex;  // position of the current page in the sequence, from 0
