# shellcheck shell=bash
# Sourced by the bench scripts: the shared bench folder (the payload's maker and the
# peer's build), found beside the project as ../shared/bench from its top ($root), or
# under TARNEL_SHARED when that names the shared folder elsewhere.
shared=${TARNEL_SHARED:-$root/../shared}
if [ ! -d "$shared/bench" ]; then
  echo "$(basename "$0"): no shared bench folder $shared/bench (beside the project, or set TARNEL_SHARED)" >&2
  exit 2
fi
# shellcheck disable=SC2034  # read by the scripts that source this file
shared_bench=$(cd "$shared/bench" && pwd)
