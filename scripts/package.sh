#!/usr/bin/env bash
# Makes the release packages with CPack, in out/ (NOTARIX_PACKAGE_OUT):
#   notarix_<version>_amd64.deb    the Linux program (Release, Debian's hardening flags), its
#                                  man page and /usr/share/doc/notarix (README, copyright,
#                                  changelog); Depends from the libraries it links (libc6, libssl3)
#   notarix-<version>-win64.zip    notarix.exe (Release cross build with a static libcrypto),
#                                  README, LICENSE and OpenSSL's licence
# Usage: scripts/package.sh [deb|zip]...    (default: both)
# Environment: NOTARIX_WERROR=ON makes warnings errors (the test command sets it); NOTARIX_CACHE
# holds the cross-built libcrypto, as for scripts/test-all.sh.
# Needs what scripts/install-deps.sh installs (cmake, g++, libssl-dev, dpkg-dev, mingw-w64).
set -euo pipefail
cd "$(dirname "$0")/.."

out=${NOTARIX_PACKAGE_OUT:-out}
werror=${NOTARIX_WERROR:-OFF}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

# Configures and builds one tree without its tests, makes its package and copies it to $out.
make_package() {
    local dir=$1 pattern=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DNOTARIX_BUILD_TESTS=OFF \
        -DNOTARIX_WERROR="$werror" "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    rm -rf "$dir/packages"
    (cd "$dir" && cpack >/dev/null)
    mkdir -p "$out"
    local made
    made=$(ls "$dir"/packages/$pattern)
    cp "$made" "$out/"
    echo "$out/$(basename "$made")"
}

package_deb() {
    # The flags a Debian package is built with: fortify, stack protector, relro and bind now.
    local cflags cxxflags cppflags ldflags
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cflags=$(dpkg-buildflags --get CFLAGS)
    cxxflags=$(dpkg-buildflags --get CXXFLAGS)
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    ldflags=$(dpkg-buildflags --get LDFLAGS)
    make_package build-pkg 'notarix_*_amd64.deb' \
        -DCMAKE_C_FLAGS="$cppflags $cflags" -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
}

package_zip() {
    local openssl_win
    openssl_win=$(scripts/build-win-libcrypto.sh)
    make_package build-pkg-win 'notarix-*-win64.zip' \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DOPENSSL_ROOT_DIR="$openssl_win" \
        -DNOTARIX_OPENSSL_LICENSE="$openssl_win/LICENSE.txt"
}

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(deb zip)
for kind in "${kinds[@]}"; do
    case $kind in
        deb | zip) "package_$kind" ;;
        *) echo "unknown package '$kind' (deb, zip)" >&2 && exit 2 ;;
    esac
done
