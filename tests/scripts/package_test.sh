#!/usr/bin/env bash
# The Debian package: built by scripts/package.sh from a Release build, named and versioned
# after the project, carrying exactly the files an installation needs, with dependencies
# computed from the binaries, clean for lintian, and working once unpacked.
#   usage: package_test.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$1/package"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/codrex-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(Codrex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
arch=$(dpkg --print-architecture)

deb=$("$root/scripts/package.sh" "$build" | tail -n 1)
[ "$(basename "$deb")" = "codrex_${version}_${arch}.deb" ] || fail "package named $deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = codrex ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# Computed from the binaries: the libraries they link, each with a minimum version; and the
# translations, which no binary links.
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for p in libc6 libstdc++6 libmariadb3 libqt6core6 libqt6gui6 libqt6widgets6 \
    libqt6printsupport6 qt6-translations-l10n; do
    grep -qxF "$p" <<<"$names" || fail "Depends lacks $p: $depends"
done
grep -qF "libqt6widgets6 (>= " <<<"$depends" || fail "Depends not computed by dpkg-shlibdeps: $depends"

# Contents: these files and no others (folders aside); nothing under /etc.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$tmp/files"
{
    printf '%s\n' ./usr/bin/codrex ./usr/bin/codrex-cli \
        ./usr/share/applications/codrex.desktop \
        ./usr/share/doc/codrex/changelog.gz ./usr/share/doc/codrex/copyright \
        ./usr/share/doc/codrex/examples/clovia.ini \
        ./usr/share/icons/hicolor/scalable/apps/codrex.svg \
        ./usr/share/man/man1/codrex-cli.1.gz ./usr/share/man/man1/codrex.1.gz \
        ./usr/share/man/pt_BR/man1/codrex-cli.1.gz
    for s in 16 22 24 32 48 64 128 256; do
        echo "./usr/share/icons/hicolor/${s}x${s}/apps/codrex.png"
    done
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" >&2 || fail "package contents differ (- expected, + found)"
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
[ "$owners" = root/root ] || fail "files owned by $owners"

# No error-level finding; the rest is shown for whoever reads the log.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
lintian --allow-root "$deb" >"$tmp/lintian" 2>&1 || true
cat "$tmp/lintian"
grep -q '^E: ' "$tmp/lintian" && fail "lintian reports errors"

# Unpacked, the programs run from where the package puts them.
dpkg-deb -x "$deb" "$tmp/root"
cli="$tmp/root/usr/bin/codrex-cli"
[ "$("$cli" --version)" = "codrex-cli $version" ] || fail "--version says: $("$cli" --version)"
out=$("$cli" validate "$root/tests/fixtures/demo_medicamentos.csv") || fail "validate failed: $out"
grep -q '^kind=Medicamento .* bad=0$' <<<"$out" || fail "validate printed: $out"
page=$(zcat "$tmp/root/usr/share/man/man1/codrex-cli.1.gz")
grep -q "Codrex $version" <<<"$page" || fail "manual page without the version"
page=$(zcat "$tmp/root/usr/share/man/pt_BR/man1/codrex-cli.1.gz")
grep -q "Codrex $version" <<<"$page" || fail "Portuguese manual page without the version"
grep -q '^\.SH DESCRIÇÃO$' <<<"$page" || fail "the pt_BR manual page is not the Portuguese one"

# The example configuration is one the program reads: its server is the one connected to
# (port 1 on the loopback, refused at once).
set +e
err=$("$cli" --config "$tmp/root/usr/share/doc/codrex/examples/clovia.ini" --port 1 \
    process "$root/tests/fixtures/demo_medicamentos.csv" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" = 3 ] || fail "with the example configuration: exit $code, $err"
grep -q "127.0.0.1" <<<"$err" || fail "the example's server was not used: $err"

# The window starts and keeps running until closed.
set +e
QT_QPA_PLATFORM=offscreen timeout 5 "$tmp/root/usr/bin/codrex" >"$tmp/gui.log" 2>&1
code=$?
set -e
[ "$code" = 124 ] || fail "codrex ended by itself (exit $code): $(cat "$tmp/gui.log")"

# The menu entry.
desktop="$tmp/root/usr/share/applications/codrex.desktop"
for line in "Type=Application" "Name=Codrex" "Exec=codrex" "Icon=codrex" \
    "Comment=Atualiza os códigos de itens Unimed no banco de dados do Clovia" \
    "Categories=Office;Database;"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry is not valid"
fi
echo "package $deb is complete"
