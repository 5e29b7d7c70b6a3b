#!/usr/bin/env bash
# Makes in DIR the 2,000 files the big list names, f0001 to f2000, 4096 octets each: 256 lines
# of 16 octets built from the file's number, so every file differs and none is committed.
#   make-files.sh DIR
set -euo pipefail
dir=${1:?usage: make-files.sh DIR}
mkdir -p "$dir"
cd "$dir"
awk 'BEGIN {
    for (i = 1; i <= 2000; i++) {
        name = sprintf("f%04d", i)
        for (j = 0; j < 256; j++) printf "%05d %09d\n", i, j * 7919 + i > name
        close(name)
    }
}'
