#include "engine/install.h"

#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "format/messages.h"
#include "streams/decode.h"
#include "streams/state.h"

ProgressBinding ProgressPage;
// InstallStep increments before use, so -1 makes item 0 the first.
int32_t ItemIndex = -1;
ItemEntry* NextEntry;

int32_t MapDecodeFailure(int status, const char* name) {
  if (ErrorArgument) CopyText(ErrorArgument, PathCapacity, name ? name : "");
  switch (status) {
    case DecodeOk: return 0;
    case DecodeNoMemory: return MessageOutOfMemory;
    case DecodeReadFailed:
      // A volume that could not be fetched is named by itself, with the download's reason.
      if (FetchFailure) {
        if (ErrorArgument) CopyText(ErrorArgument, PathCapacity, FetchFailureName);
        return FetchFailure;
      }
      return MessageCorrupt;
    case DecodeWriteFailed: return MessageCannotWrite;
    case DecodeTooLong: return MessageBadChecksum;  // more data than the file holds: damaged
    default: return MessageInvalidData;
  }
}
