#!/usr/bin/env bash
# The library takes memory, files and the clock only from its host: fails when its objects call
# the C library's (or C++'s) allocation, file, console or clock functions directly.
# Usage: check-symbols.sh NM LIBRARY
set -euo pipefail
nm=$1
library=$2
defined=$("$nm" --defined-only --format=just-symbols "$library" | sort -u)
needed=$("$nm" --undefined-only --format=just-symbols "$library" | sort -u)
external=$(comm -23 <(printf '%s\n' "$needed") <(printf '%s\n' "$defined"))
forbidden='^_?(malloc|calloc|realloc|free|posix_memalign|aligned_alloc|strdup|_Znw.*|_Zna.*|_Zdl.*|_Zda.*|fopen(64)?|fdopen|freopen|fread|fwrite|fclose|fseek|ftell|fgets|fputs|fflush|open(64)?|read|write|close|stat(64)?|fstat(64)?|lstat(64)?|opendir|readdir(64)?|CreateFile[AW]|ReadFile|time|_time64|clock|clock_gettime|gettimeofday|localtime(_r)?|gmtime(_r)?|mktime|GetSystemTime.*|printf|fprintf|puts|putchar|getenv|exit|abort)$'
bad=$(printf '%s\n' "$external" | grep -E "$forbidden" || true)
if [ -n "$bad" ]; then
    echo "the library calls these directly instead of through its host:"
    printf '  %s\n' $bad
    exit 1
fi
echo "external symbols: $(printf '%s\n' "$external" | grep -c . || true); none of them is the C library's memory, files or clock"
