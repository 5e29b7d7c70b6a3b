#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks to build and test Notarix (Debian 12).
# Usage: scripts/install-deps.sh [build|test]   (default: test: build, tests, the Windows
# cross build run under wine, clang with its libFuzzer runtime for the fuzz smoke, and
# dpkg-dev and lintian for the packages)
set -euo pipefail

build_pkgs=(cmake make g++ libssl-dev nlohmann-json3-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev gnupg gpgv clang-format openssl
           g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 wine64-preloader xvfb xdotool
           imagemagick perl ca-certificates clang libclang-rt-14-dev python3 dpkg-dev lintian
           python3-jsonschema tmux)
# nlohmann-json3-dev: the header-only JSON writer of --json (both programs; the Windows cross
# build reads the same header). python3-jsonschema: the test that holds every --json line to
# docs/notarix-result.schema.json. tmux: the test that reads the progress line off a terminal.
# wine64-preloader: without it wine claims the fixed addresses it needs only after the C
# library's heap is placed, which the kernel puts anywhere in a 1 GiB range; about one start in
# several thousand finds its shared data page taken and ends at once with status 1, silently
# under WINEDEBUG=-all. The preloader claims them before anything else is mapped.

want=("${build_pkgs[@]}")
if [ "${1:-test}" = test ]; then
    want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
