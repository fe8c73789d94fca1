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

refresh() {
  # Menus and icon caches pick the change up without a new login; either
  # tool may be missing.
  update-desktop-database "$data_home/applications" >/dev/null 2>&1 || true
  gtk-update-icon-cache -q -t "$icons" >/dev/null 2>&1 || true
}

case "${1:-}" in
  --remove)
    if [ -f "$entry" ] && ! grep -qxF "Exec=\"$folder/Posyvale\"" "$entry"; then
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
    # The entry of the installation, pointed at the folder this script is in
    # (the installation may have been moved or copied since) and at the
    # icon by its name.
    place=$(printf '%s' "$folder" | sed 's/[|&\\]/\\&/g')
    sed -e "s|^Exec=.*|Exec=\"$place/Posyvale\"|" -e "s|^TryExec=.*|TryExec=$place/Posyvale|" \
        -e "s|^Path=.*|Path=$place|" -e "s|^Icon=.*|Icon=posyvale|" \
        "$folder/desktop/posyvale.desktop" > "$entry.tmp"
    mv "$entry.tmp" "$entry"
    refresh
    echo "Posyvale is registered with the desktop: $entry"
    ;;
  *)
    echo "usage: $0 [--remove]" >&2
    exit 2
    ;;
esac
