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

# One fresh prefix $out/wineprefix for a run's installs, its server kept running between
# the programs until the script exits; sets bench (its C:\bench) and the payload's file
# count and bytes, which every install is checked against. Needs root, out and corpus.
install_prefix() {
  prefix=$out/wineprefix
  "$root/scripts/wine-prefix.sh" "$prefix"
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  bench=$prefix/drive_c/bench
  want_files=$(find "$corpus" -type f | wc -l)
  want_bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
}
