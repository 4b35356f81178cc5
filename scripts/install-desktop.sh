#!/usr/bin/env bash
# Installs the program's .desktop file for the current user and makes it the
# handler of "vexa" and "vexaatlas" links. Safe to run again.
# Usage: scripts/install-desktop.sh /absolute/path/to/vexa
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "$1")"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
# The program's path quoted for the Exec key: \ " ` $ escaped inside the
# quotes, then every \ doubled for the desktop file's string syntax.
quoted="$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')"
target="$applications/vexa.desktop"
tmp="$(mktemp "$applications/.vexa.desktop.XXXXXX")"
sed -e "s|^Exec=.*|Exec=\"${quoted//|/\\|}\" %u|" app/vexa.desktop >"$tmp"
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
