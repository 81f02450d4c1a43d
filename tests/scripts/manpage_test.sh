#!/usr/bin/env bash
# The manual pages of codrex-cli, in English and in Brazilian Portuguese, say what the
# program does: the commands and options its --help prints are exactly the ones described,
# its exit codes are the ones listed, and they render without troff warnings.
#   usage: manpage_test.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli="$1/codrex-cli"
help_text=$(LC_ALL=C "$cli" --help)

# check PAGE SYNOPSIS COMMANDS OPTIONS EXIT-STATUS: the page, and its sections' names.
check() {
HELP_TEXT=$help_text python3 - "$1" "$root/cli/main.cpp" "$2" "$3" "$4" "$5" <<'PY'
import os, re, sys

page = open(sys.argv[1], encoding="utf-8").read().splitlines()
main = open(sys.argv[2], encoding="utf-8").read()
SYNOPSIS, COMMANDS, OPTIONS, EXIT_STATUS = (os.fsencode(a).decode("utf-8") for a in sys.argv[3:7])
help_text = os.environ["HELP_TEXT"]

def sections():
    """Section name -> its lines; .SS subsections belong to their .SH."""
    out, name = {}, None
    for line in page:
        m = re.match(r'\.SH\s+"?([^"]*)"?', line)
        if m:
            name = m.group(1).strip()
            out[name] = []
        elif name:
            out[name].append(line)
    return out

def entries(lines):
    """The first line of every .TP entry: what the entry describes."""
    return [lines[i + 1] for i, l in enumerate(lines[:-1]) if l.strip() == ".TP"]

sec = sections()
failed = []

def compare(what, in_program, in_page, source="--help"):
    for x in sorted(in_program - in_page):
        failed.append(f"{what} {x} is in {source} but not in the manual page {sys.argv[1]}")
    for x in sorted(in_page - in_program):
        failed.append(f"{what} {x} is in the manual page {sys.argv[1]} but not in {source}")

opt = r"(?<![\w-])(--?[a-z][a-z0-9-]*)"
help_options = set(re.findall(opt, help_text))
page_options = set()
for name in (OPTIONS,):
    for e in entries(sec.get(name, [])):
        page_options |= set(re.findall(opt, e.replace("\\-", "-")))
compare("option", help_options, page_options)

help_commands = {m.group(1) for m in re.finditer(r"^  ([a-z][a-z-]*)\b", help_text, re.M)}
page_commands = set()
for e in entries(sec.get(COMMANDS, [])):
    m = re.match(r"\.B\s+([a-z][a-z-]*)", e)
    if m:
        page_commands.add(m.group(1))
compare("command", help_commands, page_commands)
synopsis = {m.group(1) for l in sec.get(SYNOPSIS, []) for m in [re.match(r"\.B\s+([a-z][a-z-]*)\s*$", l)] if m}
for c in sorted(help_commands - synopsis):
    failed.append(f"command {c} is missing from the {SYNOPSIS} of {sys.argv[1]}")

enum = re.search(r"enum\s+Saida\s*\{([^}]*)\}", main)
codes = set(re.findall(r"=\s*(\d+)", enum.group(1))) if enum else set()
if not codes:
    failed.append("no exit codes found in cli/main.cpp (enum Saida)")
page_codes = set()
for e in entries(sec.get(EXIT_STATUS, [])):
    m = re.match(r"\.B\s+(\d+)\s*$", e)
    if m:
        page_codes.add(m.group(1))
compare("exit code", codes, page_codes, "cli/main.cpp")

if not help_options or not help_commands:
    failed.append("nothing recognised in --help:\n" + help_text)
for f in failed:
    print("FAIL:", f, file=sys.stderr)
sys.exit(1 if failed else 0)
PY

if command -v groff >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 "$1" 2>&1)
    [ -z "$warnings" ] || { echo "FAIL: troff warnings in $1: $warnings" >&2; exit 1; }
fi
}

check "$root/cli/codrex-cli.1" SYNOPSIS COMMANDS OPTIONS "EXIT STATUS"
pt="$root/cli/codrex-cli.pt_BR.1"
check "$pt" SINOPSE COMANDOS "OPÇÕES" "STATUS DE SAÍDA"
# man reads the page's encoding from its first line.
[ "$(head -n 1 "$pt")" = '.\" -*- coding: UTF-8 -*-' ] || { echo "FAIL: $pt lacks its coding line" >&2; exit 1; }
if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$pt" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAIL: man warnings in $pt: $warnings" >&2; exit 1; }
fi
echo "manual pages match codrex-cli --help"
