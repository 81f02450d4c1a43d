#!/usr/bin/env bash
# Codrex for 64-bit Windows, built on Debian 12 with MinGW-w64 and tried under Wine.
#
#   windows.sh [all]      toolchain, build and package (the default)
#   windows.sh toolchain  install the tools, build Qt and Connector/C into the cache
#   windows.sh build      cross-build codrex.exe and codrex-cli.exe and assemble their folder
#   windows.sh package    the NSIS installer and the zip of that folder
#   windows.sh test       under Wine: Connector/C over TCP and a silent install/uninstall
#
# Qt and Connector/C are built once into ${CODREX_WINDOWS_CACHE:-~/.cache/codrex-windows},
# in folders named after what went into them; a later run reuses them. The project's own
# build goes to ${CODREX_WINDOWS_BUILD:-/work/build-win} (or <repo>/../build-win).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="${CODREX_WINDOWS_CACHE:-$HOME/.cache/codrex-windows}"
build="${CODREX_WINDOWS_BUILD:-$(dirname "$root")/build-win}"
jobs="${CODREX_WINDOWS_JOBS:-$(nproc)}"
readonly triple=x86_64-w64-mingw32
readonly wine=/usr/lib/wine/wine64

die() {
    echo "windows.sh: $*" >&2
    exit 1
}

# Each step says how long it took: the Qt build is long enough that one wants to know which
# part of a run was spent where.
step() {
    local name="$1"
    shift
    local start=$SECONDS
    echo "==> $name"
    "$@"
    local took=$((SECONDS - start))
    printf '==> %s: %dm%02ds\n' "$name" $((took / 60)) $((took % 60))
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# --- tools -------------------------------------------------------------------------------

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine64 nsis dpkg-dev zip cmake ninja-build pkg-config perl python3 imagemagick
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    mariadb-server mariadb-client xvfb xauth)

# apt-get source needs a deb-src entry; one is added, in a file of our own and in the same
# format as the system's entries, only when the system has none.
add_deb_src() {
    if grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
        grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources; then
        return 1
    fi
    local sources=(/etc/apt/sources.list.d/*.sources)
    if [ -e "${sources[0]}" ]; then
        # The paragraph that carries plain bookworm (not -security, not -updates) gives the
        # mirror and the key.
        local uri key
        read -r uri key < <(awk '
            /^[[:space:]]*$/ { if (s && u) { print u, k; exit } s = 0; u = ""; k = ""; next }
            /^URIs:/ { u = $2 }
            /^Signed-By:/ { k = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") s = 1 }
            END { if (s && u) print u, k }' /etc/apt/sources.list.d/*.sources)
        [ -n "${uri:-}" ] || die "no bookworm entry in /etc/apt/sources.list.d/*.sources to copy"
        {
            echo "Types: deb-src"
            echo "URIs: $uri"
            echo "Suites: bookworm"
            echo "Components: main"
            [ -z "${key:-}" ] || echo "Signed-By: $key"
        } | as_root tee /etc/apt/sources.list.d/codrex-src.sources >/dev/null
    else
        local uri
        uri=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)
        [ -n "$uri" ] || die "no bookworm entry in /etc/apt/sources.list to copy"
        echo "deb-src $uri bookworm main" | as_root tee /etc/apt/sources.list.d/codrex-src.list >/dev/null
    fi
    return 0
}

install_tools() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    local new_src=0
    add_deb_src && new_src=1
    if [ ${#missing[@]} -gt 0 ] || [ $new_src -eq 1 ]; then
        as_root apt-get update
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    local tool
    for tool in gcc g++; do
        if [ "$(readlink -f "/usr/bin/$triple-$tool")" != "/usr/bin/$triple-$tool-posix" ]; then
            as_root update-alternatives --set "$triple-$tool" "/usr/bin/$triple-$tool-posix"
        fi
    done
}

# --- sources -------------------------------------------------------------------------------

# The Debian source version of a package, e.g. 6.4.2+dfsg-10.
source_version() {
    apt-cache showsrc "$1" | awk '/^Version:/ { print $2; exit }'
}

fetch_source() { # package destination-folder
    local pkg="$1" dest="$2"
    if [ -f "$dest/.fetched" ]; then return; fi
    rm -rf "$dest"
    mkdir -p "$dest"
    (cd "$dest" && apt-get source "$pkg")
    touch "$dest/.fetched"
}

# --- Qt ------------------------------------------------------------------------------------

# Only what the two programs and their tests use: no network, SQL, XML, D-Bus, OpenGL.
# tabletevent needs wintab.h, which Debian's repack removes; Qt 6.4.2's PrintSupport does not
# link without Direct2D (QWindowsFontEngineDirectWrite::createHFONT), so only its 1.1 part goes.
qt_options=(-release -shared -xplatform win32-g++ -qt-host-path /usr
    -nomake examples -nomake tests
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent
    -no-dbus -no-icu -no-opengl -no-feature-vulkan
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion
    -no-feature-tabletevent -no-feature-direct2d1_1)

qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//; s/-.*//'
}

gcc_version() {
    "$triple-g++-posix" -dumpfullversion
}

short_hash() {
    sha256sum | cut -c1-10
}

# The folder's name changes with anything that changes what gets built into it.
qt_prefix() {
    local key
    key=$(printf '%s\n' "$(source_version qt6-base)" "$(gcc_version)" "${qt_options[@]}" | short_hash)
    echo "$cache/qt-$(qt_version)-mingw$(gcc_version)-$key"
}

build_qt() {
    local prefix
    prefix=$(qt_prefix)
    if [ -f "$prefix/.complete" ]; then
        echo "Qt already built: $prefix"
        return
    fi
    local host_version srcver
    host_version=$(qt_version)
    srcver=$(source_version qt6-base)
    [ "${srcver%%+*}" = "$host_version" ] ||
        die "the host's Qt ($host_version) and the source package ($srcver) differ; Qt needs both equal"

    fetch_source qt6-base "$cache/src/qt6-base"
    local src
    src=$(find "$cache/src/qt6-base" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
    [ -n "$src" ] || die "apt-get source qt6-base left no source folder"

    # Qt keeps the path of the toolchain file it was configured with; a copy in the cache
    # keeps the cache independent of where this repository is.
    mkdir -p "$prefix"
    cp "$root/cmake/mingw-w64-x86_64.cmake" "$prefix/mingw-w64-x86_64.cmake"

    local work="$cache/work/$(basename "$prefix")"
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && "$src/configure" -prefix "$prefix" "${qt_options[@]}" -- \
        -G Ninja \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake")
    cmake --build "$work" --parallel "$jobs"
    cmake --install "$work"

    # Qt's own messages in Portuguese: the .qm files are the same on every platform.
    mkdir -p "$prefix/translations"
    cp /usr/share/qt6/translations/qtbase_pt_BR.qm "$prefix/translations/"
    touch "$prefix/.complete"
    rm -rf "$work"
}

# --- Connector/C ---------------------------------------------------------------------------

mariadb_options=(-DCMAKE_BUILD_TYPE=Release -DWITH_SSL=SCHANNEL -DWITH_EXTERNAL_ZLIB=OFF
    -DWITH_CURL=OFF -DWITH_UNIT_TESTS=OFF)

mariadb_prefix() {
    local key
    key=$(printf '%s\n' "$(source_version mariadb)" "$(gcc_version)" "${mariadb_options[@]}" | short_hash)
    echo "$cache/mariadb-connector-c-mingw$(gcc_version)-$key"
}

# Only the client library is wanted from the (large) server source: the orig tarball is
# downloaded and just its libmariadb folder taken out.
fetch_libmariadb() {
    local dest="$cache/src/mariadb"
    if [ -f "$dest/.fetched" ]; then return; fi
    rm -rf "$dest"
    mkdir -p "$dest"
    (cd "$dest" && apt-get source --download-only mariadb)
    local orig
    orig=$(find "$dest" -maxdepth 1 -name 'mariadb_*.orig.tar.*' ! -name '*.asc' | head -n 1)
    [ -n "$orig" ] || die "no orig tarball of mariadb downloaded"
    tar -xf "$orig" -C "$dest" --wildcards '*/libmariadb/*'
    rm -f "$dest"/*.tar.* "$dest"/*.dsc
    touch "$dest/.fetched"
}

build_mariadb() {
    local prefix
    prefix=$(mariadb_prefix)
    if [ -f "$prefix/.complete" ]; then
        echo "Connector/C already built: $prefix"
        return
    fi
    fetch_libmariadb
    local src
    src=$(find "$cache/src/mariadb" -mindepth 2 -maxdepth 2 -type d -name libmariadb | head -n 1)
    [ -n "$src" ] || die "no libmariadb folder in the mariadb source"
    local work="$cache/work/$(basename "$prefix")"
    rm -rf "$work" "$prefix"
    cmake -S "$src" -B "$work" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${mariadb_options[@]}"
    cmake --build "$work" --parallel "$jobs"
    cmake --install "$work"
    write_mariadb_pc "$prefix"
    touch "$prefix/.complete"
    rm -rf "$work"
}

# On Windows Connector/C installs no .pc file; the project finds it through pkg-config, so
# one is written here pointing at the cross-built library.
write_mariadb_pc() {
    local prefix="$1" implib include
    implib=$(find "$prefix" -name 'liblibmariadb.dll.a' | head -n 1)
    include=$(dirname "$(find "$prefix" -name mysql.h | head -n 1)")
    [ -n "$implib" ] && [ -d "$include" ] || die "Connector/C installed no import library or mysql.h"
    mkdir -p "$prefix/lib/pkgconfig"
    cat >"$prefix/lib/pkgconfig/libmariadb.pc" <<PC
prefix=$prefix
libdir=$(dirname "$implib")
includedir=$include

Name: libmariadb
Description: MariaDB Connector/C cross-built for 64-bit Windows
Version: $(sed -n 's/^#define MARIADB_PACKAGE_VERSION "\(.*\)"/\1/p' "$include/mariadb_version.h")
Libs: -L\${libdir} -llibmariadb
Cflags: -I\${includedir}
PC
}

toolchain() {
    step "tools" install_tools
    mkdir -p "$cache"
    step "Connector/C" build_mariadb
    step "Qt" build_qt
}

action="${1:-all}"
case "$action" in
toolchain) toolchain ;;
tools) step "tools" install_tools ;;
qt) mkdir -p "$cache" && step "Qt" build_qt ;;
connector) mkdir -p "$cache" && step "Connector/C" build_mariadb ;;
*)
    sed -n '4,8p' "$0" | sed 's/^#   /usage: /' >&2
    exit 2
    ;;
esac
