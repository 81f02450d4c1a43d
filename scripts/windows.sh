#!/usr/bin/env bash
# Codrex for 64-bit Windows, built on Debian 12 with MinGW-w64 and tried under Wine.
#
#   windows.sh [all]      toolchain, build and package (the default)
#   windows.sh toolchain  install the tools, build Qt and Connector/C into the cache
#   windows.sh build      cross-build codrex.exe and codrex-cli.exe and assemble their folder
#   windows.sh package    the NSIS installer and the zip of that folder
#   windows.sh build-tests  cross-build the test programs
#   windows.sh test [PART...]  under Wine: Connector/C over TCP, the program folder's qt.conf,
#                         a silent install and uninstall, codrex-cli against the private
#                         MariaDB, the test programs, the window on a private Xvfb
#                         (PART: connector folder installer cli units window)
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
    wine64 nsis dpkg-dev zip cmake ninja-build pkg-config perl python3 imagemagick googletest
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

    # The build folder is named like the install folder, so an interrupted build of the same
    # options picks up where it stopped instead of starting the hour over.
    local work="$cache/work/$(basename "$prefix")"
    if [ ! -f "$work/.configured" ]; then
        rm -rf "$work"
        mkdir -p "$work"
        (cd "$work" && "$src/configure" -prefix "$prefix" "${qt_options[@]}" -- \
            -G Ninja \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake")
        touch "$work/.configured"
    fi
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

# --- GoogleTest ----------------------------------------------------------------------------

# The logic tests are GoogleTest programs; Debian's googletest package carries its sources,
# built here as static libraries for Windows.
gtest_prefix() {
    local key
    key=$(printf '%s\n' "$(dpkg-query -W -f='${Version}' googletest)" "$(gcc_version)" | short_hash)
    echo "$cache/googletest-$(dpkg-query -W -f='${Version}' googletest | sed 's/-.*//')-mingw$(gcc_version)-$key"
}

build_gtest() {
    local prefix
    prefix=$(gtest_prefix)
    if [ -f "$prefix/.complete" ]; then
        echo "GoogleTest already built: $prefix"
        return
    fi
    [ -f /usr/src/googletest/CMakeLists.txt ] || die "no GoogleTest sources in /usr/src/googletest"
    local work="$cache/work/$(basename "$prefix")"
    rm -rf "$work" "$prefix"
    cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DBUILD_SHARED_LIBS=OFF
    cmake --build "$work" --parallel "$jobs"
    cmake --install "$work"
    touch "$prefix/.complete"
    rm -rf "$work"
}

# --- the programs --------------------------------------------------------------------------

project_version() {
    sed -n 's/^project(Codrex VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

require_toolchain() {
    qt=$(qt_prefix)
    mdb=$(mariadb_prefix)
    gtest=$(gtest_prefix)
    [ -f "$qt/.complete" ] && [ -f "$mdb/.complete" ] && [ -f "$gtest/.complete" ] ||
        die "Qt, Connector/C or GoogleTest is not built yet; run: $0 toolchain"
}

# qt-cmake brings the toolchain file and the host Qt (moc, rcc, uic) along; pkg-config is
# held to the cross-built Connector/C's .pc file so the host's libmariadb is never seen.
configure_codrex() { # build-folder [cmake arguments...]
    local dir="$1"
    shift
    PKG_CONFIG_LIBDIR="$mdb/lib/pkgconfig" PKG_CONFIG_PATH="" "$qt/bin/qt-cmake" -S "$root" -B "$dir" \
        -G Ninja -DCMAKE_BUILD_TYPE=Release -DCODREX_SANITIZE=OFF -DCMAKE_FIND_ROOT_PATH="$mdb;$gtest" "$@"
}

build_codrex() {
    require_toolchain
    configure_codrex "$build/cmake" -DCODREX_TESTS=OFF -DCODREX_BENCH=OFF
    local targets=(codrex)
    [ ! -f "$root/cli/main.cpp" ] || targets+=(codrex-cli)
    # -k 0: one run shows every file that does not compile yet, not just the first.
    cmake --build "$build/cmake" --parallel "$jobs" --target "${targets[@]}" -- -k 0
}

# Test programs that drive POSIX itself and so do not compile for Windows: waiting for child
# processes (sys/wait.h: the codrex-cli suites, desfazer_test, falhas, indice, pipeline),
# signals (kill: lotes_test), setenv (previa_diferencial_test), FIFOs (mkfifo: config_test,
# import_test, importacao_test), a socket proxy (arpa/inet.h: login_test).
readonly posix_only_tests=(cli_check_test cli_test desfazer_cli_test desfazer_test falhas_test
    indice_test pipeline_test lotes_test previa_diferencial_test config_test import_test
    importacao_test login_test)

# The test programs, in a build folder of their own so the programs' folder never carries
# test options.
build_tests() {
    require_toolchain
    configure_codrex "$build/cmake-tests" -DCODREX_TESTS=ON -DCODREX_BENCH=OFF
    local src name targets=()
    for src in "$root"/tests/unit/*_test.cpp "$root"/tests/gui/*_test.cpp; do
        name=$(basename "$src" .cpp)
        [[ " ${posix_only_tests[*]} " == *" $name "* ]] || targets+=("$name")
    done
    cmake --build "$build/cmake-tests" --parallel "$jobs" --target "${targets[@]}" -- -k 0
}

# Every DLL a PE file imports, as written in its import table.
imports() {
    "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# Windows' own DLLs are the ones Wine carries too.
readonly wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

# The folder that gets installed: the programs, the Qt plugins they load at run time, then
# whatever DLL those import, found by walking the import tables rather than listed by hand.
assemble() {
    require_toolchain
    local version dist
    version=$(project_version)
    dist="$build/codrex-$version-win64"
    rm -rf "$dist"
    mkdir -p "$dist/platforms" "$dist/styles" "$dist/translations"
    local exe
    for exe in codrex codrex-cli; do
        [ ! -f "$build/cmake/$exe.exe" ] || cp "$build/cmake/$exe.exe" "$dist/"
    done
    [ -f "$dist/codrex.exe" ] || die "codrex.exe was not built"
    cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
    cp "$qt"/plugins/styles/*.dll "$dist/styles/"
    if [ -d "$qt/plugins/printsupport" ]; then
        mkdir -p "$dist/printsupport"
        cp "$qt"/plugins/printsupport/*.dll "$dist/printsupport/"
    fi
    cp "$qt/translations/qtbase_pt_BR.qm" "$dist/translations/"
    # Without it Qt would look for its plugins and translations under the folder it was
    # built into, on the build machine.
    printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$dist/qt.conf"
    cp "$root/resources/icones/codrex.ico" "$dist/"

    local search=("$qt/bin" "$(dirname "$("$triple-g++-posix" -print-file-name=libstdc++-6.dll)")"
        "/usr/$triple/lib" "$(dirname "$(find "$mdb" -name libmariadb.dll | head -n 1)")")
    local changed=1 file dll found dir
    while [ $changed -eq 1 ]; do
        changed=0
        while read -r file; do
            while read -r dll; do
                if find "$dist" -maxdepth 1 -iname "$dll" | grep -q .; then continue; fi
                if [ -e "$wine_dlls/${dll,,}" ] || [[ "${dll,,}" == api-ms-win-* ]]; then continue; fi
                found=""
                for dir in "${search[@]}"; do
                    if [ -f "$dir/$dll" ]; then found="$dir/$dll"; break; fi
                done
                [ -n "$found" ] || die "$(basename "$file") needs $dll, found neither in the build nor in Windows"
                cp "$found" "$dist/"
                changed=1
            done < <(imports "$file")
        done < <(find "$dist" -name '*.exe' -o -name '*.dll')
    done
    find "$dist" \( -name '*.exe' -o -name '*.dll' \) -exec "$triple-strip" --strip-unneeded {} +
    echo "program folder: $dist ($(du -sh "$dist" | cut -f1))"
}

# --- packages ------------------------------------------------------------------------------

# The uninstaller removes exactly what was installed: one Delete per file, then the folders
# from the deepest up, so nothing a user put beside them is lost.
uninstall_list() { # program-folder
    local dist="$1" f
    (cd "$dist" && find . -type f | sed 's|^\./||' | sort) | while read -r f; do
        printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
    done
    (cd "$dist" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r f; do
        printf 'RMDir "$INSTDIR\\%s"\n' "${f//\//\\}"
    done
}

package() {
    local version dist
    version=$(project_version)
    dist="$build/codrex-$version-win64"
    [ -f "$dist/codrex.exe" ] || die "no program folder in $dist; run: $0 build"
    uninstall_list "$dist" >"$build/desinstalar.nsh"
    rm -f "$build/codrex-$version-setup.exe" "$build/codrex-$version-win64.zip"
    makensis -V2 -DVERSION="$version" -DPROGRAM_DIR="$dist" -DUNINSTALL_LIST="$build/desinstalar.nsh" \
        -DICON="$dist/codrex.ico" -DOUTFILE="$build/codrex-$version-setup.exe" \
        "$root/packaging/windows/codrex.nsi"
    (cd "$build" && zip -qr "codrex-$version-win64.zip" "codrex-$version-win64")
    ls -l "$build/codrex-$version-setup.exe" "$build/codrex-$version-win64.zip"
}

# --- under Wine ----------------------------------------------------------------------------

readonly wineserver=/usr/lib/wine/wineserver
db_port="${CODREX_WINDOWS_DB_PORT:-34117}"

# A prefix of our own in the cache: the first start takes a while and ~750 MB, so it is kept.
wine_setup() {
    export WINEPREFIX="$cache/wine" WINEDEBUG=-all WINEARCH=win64
    # Without Mono and Gecko: their installers would ask, and wait for an answer nobody gives.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -f "$WINEPREFIX/.complete" ]; then
        rm -rf "$WINEPREFIX"
        "$wine" wineboot --init
        "$wineserver" -w
        touch "$WINEPREFIX/.complete"
    fi
}

win_run() {
    "$wine" "$@"
}

# Installers and uninstallers hand their work to other processes and return early; this
# waits until every program in the prefix has ended.
win_wait() {
    "$wineserver" -w
}

failures=0
passes=0

pass() {
    echo "ok: $*"
    passes=$((passes + 1))
}

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

expect_equal() { # what expected actual
    if [ "$2" = "$3" ]; then
        pass "$1"
    else
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2 || true
    fi
}

db_dir() {
    echo "$build/test/db"
}

db_password() {
    sed -n 's/^readonly PASSWORD=//p' "$root/scripts/db.sh"
}

start_db() {
    "$root/scripts/db.sh" start "$(db_dir)" "$db_port"
    trap stop_db EXIT
}

stop_db() {
    "$root/scripts/db.sh" stop "$(db_dir)" >/dev/null || true
}

# Connector/C under Wine, over TCP, against the private server: a query whose answer only a
# live server gives (its port), and a wrong password that must be refused.
test_connector() {
    mdb=$(mariadb_prefix)
    [ -f "$mdb/.complete" ] || die "Connector/C is not built yet; run: $0 toolchain"
    local dir="$build/test/conector" dll include
    rm -rf "$dir"
    mkdir -p "$dir"
    dll=$(find "$mdb" -name libmariadb.dll | head -n 1)
    include=$(dirname "$(find "$mdb" -name mysql.h | head -n 1)")
    "$triple-gcc-posix" -O2 -Wall -Wextra -Werror -I"$include" "$root/tests/windows/conector.c" \
        -L"$(dirname "$(find "$mdb" -name liblibmariadb.dll.a | head -n 1)")" -llibmariadb \
        -o "$dir/conector.exe"
    cp "$dll" "$dir/"

    local out rc=0
    out=$(win_run "$dir/conector.exe" 127.0.0.1 "$db_port" root "$(db_password)" \
        "SELECT CONCAT('porta ', @@port), 6*7" | tr -d '\r') || rc=$?
    expect_equal "Connector/C under Wine: connects over TCP and runs a query" \
        "$(printf '127.0.0.1 via TCP/IP\nporta %s\t42\nexit 0' "$db_port")" "$(printf '%s\nexit %s' "$out" "$rc")"

    rc=0
    out=$(win_run "$dir/conector.exe" 127.0.0.1 "$db_port" root "not-$(db_password)" "SELECT 1" 2>&1 |
        tr -d '\r') || rc=$?
    if [ "$rc" -eq 1 ] && [ "$out" = "1045: Access denied for user 'root'@'127.0.0.1' (using password: YES)" ]; then
        pass "Connector/C under Wine: a wrong password is refused"
    else
        fail "Connector/C under Wine: a wrong password is refused (exit $rc: $out)"
    fi
}

# qt.conf in the program folder must send Qt to that folder's plugins and translations: a
# small Qt program, run from a copy of the folder, says where Qt looks and what Qt's own
# "Cancel" reads after loading the Portuguese translation the way the window does.
test_qt_folder() {
    require_toolchain
    local version dist
    version=$(project_version)
    dist="$build/codrex-$version-win64"
    [ -f "$dist/codrex.exe" ] || die "no program folder in $dist; run: $0 build"
    local work="$build/test/pastaqt-build" copy="$build/test/pasta"
    "$qt/bin/qt-cmake" -S "$root/tests/windows/pastaqt" -B "$work" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$work" >/dev/null
    rm -rf "$copy"
    cp -r "$dist" "$copy"
    cp "$work/pastaqt.exe" "$copy/"
    local out rc=0
    out=$(cd "$copy" && win_run ./pastaqt.exe 2>&1 | tr -d '\r') || rc=$?
    local here
    here=$(printf '%s\n' "$out" | head -n 1)
    expect_equal "qt.conf: plugins and translations from the program folder, Qt's texts in Portuguese" \
        "$(printf '%s\n%s\n%s/translations\nCancelar\nexit 0' "$here" "$here" "$here")" \
        "$(printf '%s\nexit %s' "$out" "$rc")"
}

# codrex.exe starts from Explorer without a console beside it, and Explorer shows its icon:
# the GUI subsystem in its header, and the .ico's largest image among its resources.
test_exe_header() {
    local dist="$build/codrex-$(project_version)-win64"
    [ -f "$dist/codrex.exe" ] || die "no program folder in $dist; run: $0 build"
    expect_equal "codrex.exe is a Windows GUI program, codrex-cli.exe a console one" \
        "$(printf '(Windows GUI)\n(Windows CUI)')" \
        "$(for e in codrex codrex-cli; do "$triple-objdump" -p "$dist/$e.exe" | awk '$1 == "Subsystem" { print $3, $4 }'; done)"
    if python3 - "$dist/codrex.exe" "$root/resources/icones/codrex.ico" <<'PY'; then
import sys
exe = open(sys.argv[1], "rb").read()
ico = open(sys.argv[2], "rb").read()
png = ico[ico.find(b"\x89PNG"):]
sys.exit(0 if len(png) > 1000 and png in exe else 1)
PY
        pass "codrex.exe carries the program's icon"
    else
        fail "codrex.exe carries the program's icon"
    fi
}

# The installer, silent, into the 64-bit Program Files; then its uninstaller, silent, which
# must take away what was installed and nothing else.
test_installer() {
    local version dist setup
    version=$(project_version)
    dist="$build/codrex-$version-win64"
    setup="$build/codrex-$version-setup.exe"
    [ -f "$setup" ] || die "no installer $setup; run: $0 package"
    local installed="$WINEPREFIX/drive_c/Program Files/Codrex"
    local link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Codrex.lnk"
    local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Codrex'
    # What an earlier, failed run left behind must not pass for this run's work.
    rm -rf "$installed" "$link"
    win_run reg delete "$key" /f >/dev/null 2>&1 || true
    win_run reg delete 'HKLM\Software\Codrex' /f >/dev/null 2>&1 || true

    local rc=0
    win_run "$setup" /S || rc=$?
    win_wait
    expect_equal "installer /S exits 0" 0 "$rc"
    if [ -d "$installed" ] && diff -r -x desinstalar.exe "$dist" "$installed" >&2; then
        pass "installer: Program Files\\Codrex holds the program folder, byte for byte"
    else
        fail "installer: Program Files\\Codrex holds the program folder, byte for byte"
    fi
    if [ -f "$installed/desinstalar.exe" ]; then pass "installer: writes the uninstaller"; else fail "installer: writes the uninstaller"; fi
    if [ -f "$link" ]; then pass "installer: Start menu shortcut"; else fail "installer: Start menu shortcut"; fi
    local shown
    shown=$(win_run reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '$1 == "DisplayVersion" { print $3 }') || true
    expect_equal "installer: uninstall entry with the version" "$version" "$shown"
    if [ -f "$installed/codrex-cli.exe" ]; then
        shown=$(cd "$installed" && win_run ./codrex-cli.exe --version 2>&1 | tr -d '\r') || true
        expect_equal "installed codrex-cli.exe runs with the DLLs it was installed with" "codrex-cli $version" "$shown"
    fi

    if [ ! -f "$installed/desinstalar.exe" ]; then
        fail "uninstaller: not tried, nothing was installed"
        return
    fi
    # A file of the user's own in the program folder must survive the uninstall.
    echo "anotação" >"$installed/anotacoes.txt"
    rc=0
    win_run "$installed/desinstalar.exe" /S || rc=$?
    win_wait
    expect_equal "uninstaller /S exits 0" 0 "$rc"
    expect_equal "uninstaller: removes every installed file, keeps the user's" \
        "$installed/anotacoes.txt" "$(find "$installed" -mindepth 1 2>/dev/null)"
    if [ ! -e "$link" ]; then pass "uninstaller: removes the shortcut"; else fail "uninstaller: removes the shortcut"; fi
    if win_run reg query "$key" >/dev/null 2>&1; then
        fail "uninstaller: removes the uninstall entry"
    else
        pass "uninstaller: removes the uninstall entry"
    fi
    rm -rf "$installed"
}

# The window, through Qt's Windows platform plugin under Wine's X11 driver on a private Xvfb:
# it must come up as a top-level window of the program and stay up; a screenshot is kept.
test_window() {
    local version dist
    version=$(project_version)
    dist="$build/codrex-$version-win64"
    [ -f "$dist/codrex.exe" ] || die "no program folder in $dist; run: $0 build"
    local display=":${CODREX_WINDOWS_DISPLAY:-77}" shot="$build/test/janela.png"
    mkdir -p "$build/test"
    rm -f "$shot"
    # Wine draws through the desktop process of the running session; one started by an
    # earlier step without a display would draw nowhere, so this one starts its own.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    local i
    for i in $(seq 1 50); do
        xwininfo -display "$display" -root >/dev/null 2>&1 && break
        sleep 0.2
    done
    (cd "$dist" && DISPLAY="$display" exec "$wine" ./codrex.exe >"$build/test/janela.log" 2>&1) &
    local app=$! windows=""
    for i in $(seq 1 120); do
        windows=$(xwininfo -display "$display" -root -tree 2>/dev/null | grep -E '^ *0x[0-9a-f]+ "Codrex":' || true)
        [ -z "$windows" ] || break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.5
    done
    if [ -n "$windows" ]; then
        # Up is not enough: a program that dies right after its first paint must fail too.
        sleep 3
        if kill -0 "$app" 2>/dev/null; then
            pass "window: codrex.exe shows its window under Wine ($(echo "$windows" | head -n 1 | sed 's/^ *//'))"
        else
            fail "window: codrex.exe showed a window, then ended (see $build/test/janela.log)"
        fi
        import -display "$display" -window root "$shot" 2>/dev/null || true
    else
        fail "window: no window of codrex.exe within 60 s (see $build/test/janela.log)"
    fi
    "$wineserver" -k 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    [ ! -f "$shot" ] || echo "screenshot: $shot"
}

# --- codrex-cli under Wine -----------------------------------------------------------------

# The mariadb client on the private server's socket, answers only, tab separated.
sql() { # database statement
    MYSQL_PWD="$(db_password)" mariadb --no-defaults --socket="$(db_dir)/mysqld.sock" -uroot \
        --default-character-set=latin1 -N -B "$1" -e "$2"
}

# What the rows the run may touch hold, as the server sums them up.
checksums() {
    sql dbclovia "CHECKSUM TABLE valoresmedicamentos, valoresmateriais, bras_medicamentos, materiais" |
        awk '{ print $2 }'
}

unimed_codes() { # med|mat
    if [ "$1" = med ]; then
        sql dbclovia "SELECT VALMEDcodigo, VALMEDcodigoitemconvenio FROM valoresmedicamentos ORDER BY 1"
    else
        sql dbclovia "SELECT VALMATcodigo, VALMATcodigoitemconvenio FROM valoresmateriais ORDER BY 1"
    fi | sha256sum
}

med_prices() {
    sql dbclovia "SELECT VALMEDcodigo, VALMEDvalor FROM valoresmedicamentos ORDER BY 1" | sha256sum
}

# codrex-cli.exe from the program folder, run in the test folder so file names go to it as a
# user would type them; prints its exit code last, after what it wrote.
cli_rc=0
cli() {
    cli_rc=0
    (cd "$cli_dir" && win_run "$cli_exe" "$@" 2>"$cli_dir/stderr.txt" | tr -d '\r') || cli_rc=$?
}

expect_rc() { # what expected
    if [ "$cli_rc" -eq "$2" ]; then
        pass "$1"
    else
        fail "$1 (exit $cli_rc, not $2: $(tr -d '\r' <"$cli_dir/stderr.txt" | head -n 3))"
    fi
}

# Every line of a file ends with CR LF.
crlf_only() {
    [ -s "$1" ] && [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" ] &&
        [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ]
}

test_cli() {
    local version dist
    version=$(project_version)
    dist="$build/codrex-$version-win64"
    cli_exe="$dist/codrex-cli.exe"
    [ -f "$cli_exe" ] || die "no $cli_exe; run: $0 build"
    cli_dir="$build/test/cli"
    rm -rf "$cli_dir"
    mkdir -p "$cli_dir"
    "$root/scripts/db.sh" load "$(db_dir)" dbclovia "$root/tests/fixtures/schema.sql" \
        "$root/tests/fixtures/demo.sql" >/dev/null
    # A file name with an accent: Windows passes it as UTF-16, the program must still find it.
    local med="tabela_médica.csv" mat="materiais.csv"
    cp "$root/tests/fixtures/demo_medicamentos.csv" "$cli_dir/$med"
    cp "$root/tests/fixtures/demo_materiais.csv" "$cli_dir/$mat"
    local conn=(--host 127.0.0.1 --port "$db_port") out

    out=$(cli validate "$med"; echo "exit $cli_rc")
    expect_equal "cli validate (accented file name)" \
        "$(printf 'kind=Medicamento month=MAR/2024  items=47 bad=0\nexit 0')" "$out"
    out=$(cli validate "$mat"; echo "exit $cli_rc")
    expect_equal "cli validate materials" \
        "$(printf 'kind=Material month=MAR/2024  items=28 bad=0\nexit 0')" "$out"

    local before med_before prices_before
    before=$(checksums)
    med_before=$(unimed_codes med)
    prices_before=$(med_prices)

    cli "${conn[@]}" check "$med" --altered previa.txt >"$cli_dir/check.txt"
    expect_rc "cli check exits 0" 0
    if tail -n 1 "$cli_dir/check.txt" | grep -qE '^items=47 would-alter=45 rows=121 estimate=[0-9.]+$'; then
        pass "cli check: summary line"
    else
        fail "cli check: summary line ($(tail -n 1 "$cli_dir/check.txt"))"
    fi
    expect_equal "cli check sends nothing that changes the tables" "$before" "$(checksums)"

    cli "${conn[@]}" process "$med" --altered alterados.txt --not-altered nao.txt --undo desfazer.sql
    expect_rc "cli process medicines forward exits 0" 0
    if crlf_only "$cli_dir/alterados.txt"; then
        pass "cli: the altered listing ends every line with CR LF"
    else
        fail "cli: the altered listing ends every line with CR LF"
    fi
    expect_equal "cli: the listing header" "Itens Encontrados e Alterados" \
        "$(head -n 1 "$cli_dir/alterados.txt" | tr -d '\r')"
    expect_equal "cli: first item 90100137 became 90500251" "90500251 90100137" \
        "$(sed -n 5p "$cli_dir/alterados.txt" | cut -c1-17)"
    expect_equal "cli: database after the run: the old code gone, the new one priced from the file" \
        "$(printf '0\n15.88')" \
        "$(sql dbclovia "SELECT COUNT(*) FROM valoresmedicamentos v, convenios c WHERE v.CONVENcodigo = c.CONVENcodigo
            AND c.CONVENunimed = 'S' AND VALMEDcodigoitemconvenio = '90100137';
            SELECT MIN(VALMEDvalor) FROM valoresmedicamentos v, convenios c WHERE v.CONVENcodigo = c.CONVENcodigo
            AND c.CONVENunimed = 'S' AND VALMEDcodigoitemconvenio = '90500251'")"
    if cmp -s "$cli_dir/previa.txt" "$cli_dir/alterados.txt"; then
        pass "cli: check's predicted listing is the run's, byte for byte"
    else
        fail "cli: check's predicted listing is the run's, byte for byte"
    fi

    cli "${conn[@]}" report med --altered alterados.txt --out relatorio.txt
    expect_rc "cli report med exits 0" 0
    # The circumflex (not a tilde) is the billing system's own spelling of this title.
    expect_equal "cli report: header" "Itens NÂO Encontrados" "$(head -n 1 "$cli_dir/relatorio.txt" | tr -d '\r')"
    if cmp -s "$cli_dir/relatorio.txt" "$cli_dir/nao.txt"; then
        pass "cli report: the run's own not-altered report, byte for byte"
    else
        fail "cli report: the run's own not-altered report, byte for byte"
    fi

    cli "${conn[@]}" undo desfazer.sql
    expect_rc "cli undo exits 0" 0
    expect_equal "cli undo: every table's checksum as before the run" "$before" "$(checksums)"

    cli "${conn[@]}" process "$med" --no-price --altered sem_preco.txt
    expect_rc "cli process --no-price exits 0" 0
    expect_equal "cli process --no-price: prices unchanged" "$prices_before" "$(med_prices)"
    if [ "$(unimed_codes med)" != "$med_before" ]; then pass "cli process --no-price: codes moved"; else fail "cli process --no-price: codes moved"; fi
    cli "${conn[@]}" process "$med" --no-price --backward --altered volta.txt
    expect_rc "cli process --backward --no-price exits 0" 0
    expect_equal "cli process --backward: medicine codes back" "$med_before" "$(unimed_codes med)"

    local mat_before
    mat_before=$(unimed_codes mat)
    cli "${conn[@]}" process "$mat" --altered ida.txt
    expect_rc "cli process materials forward exits 0" 0
    if [ "$(unimed_codes mat)" != "$mat_before" ]; then pass "cli process materials: codes moved"; else fail "cli process materials: codes moved"; fi
    cli "${conn[@]}" process "$mat" --backward --altered volta_mat.txt
    expect_rc "cli process materials --backward exits 0" 0
    expect_equal "cli process materials --backward: codes back" "$mat_before" "$(unimed_codes mat)"

    cli "${conn[@]}" process nada.csv
    expect_rc "cli: a missing file exits 1" 1
    cli "${conn[@]}" process
    expect_rc "cli: bad usage exits 2" 2
    cli --host 127.0.0.1 --port 1 process "$med"
    expect_rc "cli: no server exits 3" 3
}

# --- the test programs under Wine ----------------------------------------------------------

# The test programs every Windows build must run; the others run when they build.
readonly windows_tests=(cp1252_test formatting_test itemtable_test andamento_test import_loader_test
    linedevice_test)

win_path() { # a path on this machine as Wine's Z: drive shows it
    local p
    p=$(readlink -f "$1")
    echo "Z:${p//\//\\}"
}

# A test program under Wine, from its own folder, against the private MariaDB, with the
# program folder's DLLs (and Qt's test library) found through WINEPATH.
wine_test() { # EXE [ARG...]
    local exe=$1
    shift
    (cd "$(dirname "$exe")" &&
        WINEPATH="$(win_path "$dist");$(win_path "$qt/bin")" QT_QPA_PLATFORM=offscreen \
            QT_PLUGIN_PATH="$(win_path "$qt/plugins")" HOME="$logs/home" \
            CODREX_TEST_HOST=127.0.0.1 CODREX_TEST_PORT="$db_port" \
            timeout 600 "$wine" "./$(basename "$exe")" "$@")
}

# Each GoogleTest or QtTest program the build-tests step made, against the private MariaDB,
# with the program folder's DLLs (and Qt's test library) found through WINEPATH.
test_units() {
    require_toolchain
    local version dist tests="$build/cmake-tests"
    version=$(project_version)
    dist="$build/codrex-$version-win64"
    [ -d "$tests" ] || die "no test programs in $tests; run: $0 build-tests"
    [ -f "$dist/codrex.exe" ] || die "no program folder in $dist; run: $0 build"
    local logs="$build/test/unidades" name exe rc
    # The server's data folder outlives a run and thread ids start again at 1 with each
    # start: an earlier run's general log would pass for this run's statements.
    sql mysql "TRUNCATE TABLE general_log"
    rm -rf "$logs"
    mkdir -p "$logs/home"
    for name in "${windows_tests[@]}"; do
        [ -n "$(find "$tests" -name "$name.exe" -print -quit)" ] || fail "test program $name.exe was built"
    done
    local src ran=0
    for src in "$root"/tests/unit/*_test.cpp; do
        name=$(basename "$src" .cpp)
        exe=$(find "$tests" -name "$name.exe" -print -quit)
        if [ -z "$exe" ]; then
            [[ " ${posix_only_tests[*]} " == *" $name "* ]] || fail "test program $name.exe was built"
            echo "not built for Windows: $name"
            continue
        fi
        local args=()
        [ "$name" != previa_diferencial_test ] || args=(--casos 30 --semente 20261213)
        rc=0
        wine_test "$exe" "${args[@]}" >"$logs/$name.log" 2>&1 || rc=$?
        ran=$((ran + 1))
        if [ $rc -eq 0 ]; then
            pass "$name under Wine ($(tr -d '\r' <"$logs/$name.log" | grep -E '^\[  PASSED  \]|^Totals:' | tail -n 1))"
        else
            fail "$name under Wine, exit $rc (log: $logs/$name.log)"
            tr -d '\r' <"$logs/$name.log" | grep -E '^\[  FAILED  \]|^FAIL!|Failure' | head -n 10 | sed 's/^/    /' >&2 || true
        fi
    done
    test_window_suites
    echo "test programs run under Wine: $ran"
}

# The window suites that run under Wine, offscreen. The others, and why not: principal_test
# (Wine has no fixed-pitch family for the listing, Windows has Lucida Console),
# apresentacao_test (Wine's own file and print dialogs), impressao_test, relatorio_test and
# fluxo_test (they read printed PDFs back with pdftotext, a program of this machine).
readonly windows_gui_tests=(gauge_test showmessage_test processamento_test previa_janela_test
    indice_janela_test lotes_janela_test parada_janela_test desfazer_janela_test)

# Qt finds its platform plugin beside the program, not through QT_PLUGIN_PATH under Wine; a
# QtTest program there writes its report to a file only (-o), not to the shell's output.
test_window_suites() {
    local name exe dir rc totals
    for name in "${windows_gui_tests[@]}"; do
        exe=$(find "$tests" -name "$name.exe" -print -quit)
        [ -n "$exe" ] || { fail "test program $name.exe was built"; continue; }
        dir=$(dirname "$exe")
        mkdir -p "$dir/platforms"
        cp "$qt/plugins/platforms/qoffscreen.dll" "$dir/platforms/"
        rm -f "$dir/$name.txt"
        rc=0
        wine_test "$exe" -o "$name.txt,txt" >/dev/null 2>&1 || rc=$?
        cp "$dir/$name.txt" "$logs/$name.log" 2>/dev/null || true
        ran=$((ran + 1))
        totals=$(tr -d '\r' <"$logs/$name.log" 2>/dev/null | grep -E '^Totals:' | tail -n 1 || true)
        if [ $rc -eq 0 ] && [ -n "$totals" ]; then
            pass "$name under Wine ($totals)"
        else
            fail "$name under Wine, exit $rc (log: $logs/$name.log)"
            tr -d '\r' <"$logs/$name.log" 2>/dev/null | grep -E '^FAIL!' | head -n 10 | sed 's/^/    /' >&2 || true
        fi
    done
}

# Every check, or only the parts named (connector, folder, installer, cli, units, window).
run_tests() {
    local parts=("$@")
    [ ${#parts[@]} -gt 0 ] || parts=(connector folder installer cli units window)
    step "Wine prefix" wine_setup
    step "private MariaDB" start_db
    local part
    for part in "${parts[@]}"; do
        case "$part" in
        connector) step "Connector/C under Wine" test_connector ;;
        folder)
            step "codrex.exe's header" test_exe_header
            step "program folder under Wine" test_qt_folder
            ;;
        installer) step "installer under Wine" test_installer ;;
        cli) step "codrex-cli under Wine" test_cli ;;
        units)
            # Built again first, so what runs is the sources as they are now.
            step "test programs" build_tests
            step "test programs under Wine" test_units
            ;;
        window) step "window under Wine" test_window ;;
        *) die "no test part '$part'" ;;
        esac
    done
    echo "checks under Wine: $passes passed, $failures failed"
    [ $failures -eq 0 ] || exit 1
}

toolchain() {
    step "tools" install_tools
    mkdir -p "$cache"
    step "Connector/C" build_mariadb
    step "GoogleTest" build_gtest
    step "Qt" build_qt
}

# All of it runs from one function called on the last line: bash reads a script as it goes,
# and this one gets edited while a build of an hour is running it.
main() {
    action="${1:-all}"
    case "$action" in
    toolchain) toolchain ;;
    build)
        step "programs" build_codrex
        step "program folder" assemble
        ;;
    package) step "packages" package ;;
    build-tests) step "test programs" build_tests ;;
    test)
        shift
        run_tests "$@"
        ;;
    wine-prefix) mkdir -p "$cache" && step "Wine prefix" wine_setup ;;
    all)
        toolchain
        step "programs" build_codrex
        step "program folder" assemble
        step "packages" package
        ;;
    tools) step "tools" install_tools ;;
    qt) mkdir -p "$cache" && step "Qt" build_qt ;;
    connector) mkdir -p "$cache" && step "Connector/C" build_mariadb ;;
    gtest) mkdir -p "$cache" && step "GoogleTest" build_gtest ;;
    *)
        echo "usage:" >&2
        sed -n '4,13p' "$0" | sed 's/^#//' >&2
        exit 2
        ;;
    esac
}

main "$@"
exit
