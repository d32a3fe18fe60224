#!/bin/sh
# Ends the freshly linked uninstaller with its empty log: the start record
# (tag 0x1238, length 8, "ULOG", version 1) and the end record (tag 0x7F7F, Flags 0).
set -eu
printf '\070\022\000\000\010\000\000\000ULOG\001\000\000\000\177\177\000\000\000\000\000\000' >> "$1"
