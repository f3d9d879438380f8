#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop finds there: both
# programs, their desktop entries (valid, naming installed icons; Tapeloom's opening .vq4 files
# through the installed MIME package) and the icons themselves.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in Orvane Tapeloom; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
done
apps=$prefix/share/applications
desktop-file-validate "$apps/orvane.desktop" "$apps/tapeloom.desktop"
for entry in orvane tapeloom; do
  file=$apps/$entry.desktop
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file")
  [ -x "$prefix/bin/$program" ] || fail "$entry.desktop runs $program, which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$file")
  for size in 48 128; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "$entry.desktop names the icon $icon, missing at ${size}x${size}"
    # The PNG's own width and height (IHDR) must be the size of its folder.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height"
  done
done
grep -qx 'Exec=Tapeloom %f' "$apps/tapeloom.desktop" || fail "Tapeloom's entry does not hand over the file"
type=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$apps/tapeloom.desktop")
[ -n "$type" ] || fail "Tapeloom's entry names no MIME type"
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database refused the MIME package"
grep -q "^50:$type:\*\.vq4$" "$prefix/share/mime/globs2" || fail "*.vq4 is not of type $type"
# The installed client keeps its data in the user's folder, not in bin/: the settings store of a
# program placed there says where (the probe program links the same store).
probe=$build/tests/config/config_directory_probe
[ -x "$probe" ] || fail "$probe is not built"
cp "$probe" "$prefix/bin/"
data=$(XDG_CONFIG_HOME=$prefix/config "$prefix/bin/config_directory_probe" | head -n 1)
[ "$data" = "$prefix/config/Orvane" ] || fail "an installed program keeps its data in $data"
echo "install check: passed"
