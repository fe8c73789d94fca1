#!/bin/sh
# Registers this installation of Posyvale with the desktop of the current
# user: a menu entry and the program icon in every size. With --remove the
# entry and the icons are taken away again, when they belong to this
# installation. Nothing outside the user's own data folder is touched.
#
#   register-desktop.sh [--remove]
set -eu

folder=$(cd "$(dirname "$0")" && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
entry="$data_home/applications/posyvale.desktop"
icons="$data_home/icons/hicolor"
sizes="16 24 32 48 64 128 256"

# A value of the entry format: a backslash is written as two.
string_value() {
  printf '%s' "$1" | sed 's/\\/\\\\/g'
}

# The program as the Exec key wants it: one argument in double quotes, in
# which ", `, $ and \ take a backslash, % doubled (it starts field codes),
# and then written as a value like any other. GLib looks for the program
# before it turns %% back into %, so a path with % is handed to env instead.
exec_value() {
  quoted=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')
  case "$1" in
    *%*) string_value "env \"$quoted\"" ;;
    *) string_value "\"$quoted\"" ;;
  esac
}

# The installation's entry, pointed at the folder this script is in (the
# installation may have been moved or copied since) and at the icon by its
# name.
write_entry() {
  grep -v -e '^Exec=' -e '^TryExec=' -e '^Path=' -e '^Icon=' "$folder/desktop/posyvale.desktop"
  printf 'Exec=%s\n' "$(exec_value "$folder/Posyvale")"
  printf 'TryExec=%s\n' "$(string_value "$folder/Posyvale")"
  printf 'Path=%s\n' "$(string_value "$folder")"
  printf 'Icon=posyvale\n'
}

refresh() {
  # Menus and icon caches pick the change up without a new login; either
  # tool may be missing.
  update-desktop-database "$data_home/applications" >/dev/null 2>&1 || true
  gtk-update-icon-cache -q -t "$icons" >/dev/null 2>&1 || true
}

case "$folder" in
  *'
'*|*"	"*|*"$(printf '\r')"*)
    echo "A folder whose name holds a line break or a TAB cannot be named in a menu entry." >&2
    exit 1
    ;;
esac

case "${1:-}" in
  --remove)
    if [ -f "$entry" ] && ! grep -qxF "Exec=$(exec_value "$folder/Posyvale")" "$entry"; then
      echo "The menu entry belongs to another installation; it is left as it is." >&2
      exit 1
    fi
    rm -f "$entry"
    for size in $sizes; do rm -f "$icons/${size}x${size}/apps/posyvale.png"; done
    refresh
    echo "Posyvale is no longer registered with the desktop."
    ;;
  "")
    mkdir -p "$data_home/applications"
    for size in $sizes; do
      mkdir -p "$icons/${size}x${size}/apps"
      cp "$folder/desktop/posyvale-$size.png" "$icons/${size}x${size}/apps/posyvale.png"
    done
    write_entry > "$entry.tmp"
    mv "$entry.tmp" "$entry"
    refresh
    echo "Posyvale is registered with the desktop: $entry"
    ;;
  *)
    echo "usage: $0 [--remove]" >&2
    exit 2
    ;;
esac
