#!/usr/bin/env bash
# Installs the program's .desktop file for the current user and makes it the
# handler of "vexa" and "vexaatlas" links. Safe to run again.
# Usage: scripts/install-desktop.sh /absolute/path/to/vexa
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "$1")"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
# The program's path for the Exec key: as it is when it holds only plain
# characters (xdg-open's fallback launcher does not unquote), else quoted,
# with \ " ` $ escaped inside the quotes and then every \ doubled for the
# desktop file's string syntax.
if [[ "$program" =~ ^[A-Za-z0-9/._+-]+$ ]]; then
    quoted="$program"
else
    quoted="\"$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')\""
fi
target="$applications/vexa.desktop"
tmp="$(mktemp "$applications/.vexa.desktop.XXXXXX")"
# Line by line rather than with sed, whose replacement text would treat & and
# \ in the path as its own.
while IFS= read -r line || [[ -n "$line" ]]; do
    if [[ "$line" == Exec=* ]]; then
        printf 'Exec=%s %%u\n' "$quoted"
    else
        printf '%s\n' "$line"
    fi
done <app/vexa.desktop >"$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$target"
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default vexa.desktop x-scheme-handler/vexa
    xdg-mime default vexa.desktop x-scheme-handler/vexaatlas
else
    echo "xdg-mime not found: links will not open Vexa" >&2
fi
