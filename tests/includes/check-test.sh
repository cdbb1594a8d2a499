#!/usr/bin/env bash
# The include checker on small trees: one that keeps the rule passes, and each way of breaking it
# is found and named by file and line.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# tree dir, then "path|header" pairs: writes each file with one include line after a comment.
tree() {
  local dir=$1; shift
  rm -rf "$dir"
  mkdir -p "$dir"
  local entry path
  for entry in "$@"; do
    path=$dir/${entry%%|*}
    mkdir -p "$(dirname "$path")"
    printf '// a file\n#include "%s"\n' "${entry#*|}" >>"$path"
  done
}

tree "$work/good" \
  "core/Log.cpp|core/LogPrivate.h" "core/Log.cpp|Version.h" "storage/XML.cpp|core/ObjectModel.h" \
  "graphics/Image.cpp|storage/Record.h" "scene/Scene.cpp|graphics/TilePrivate.h" \
  "gui/Widget.cpp|graphics/CursorPrivate.h" "level/Level.cpp|scene/ScenePrivate.h" \
  "setup/Setup.cpp|gui/WidgetPrivate.h" "setup/Setup.cpp|level/TMXImportContext.h"
if ! out=$(bash "$check" "$work/good"); then
  echo "FAIL: a tree that keeps the rule was refused:"; echo "$out"; failed=1
fi

while IFS='|' read -r label path header; do
  [ -n "$label" ] || continue
  tree "$work/bad" "core/Fine.cpp|core/Fine.h" "$path|$header"
  if out=$(bash "$check" "$work/bad"); then
    echo "FAIL: $label: not found"; failed=1
  elif ! grep -q "^$work/bad/$path:2: " <<<"$out" || [ "$(wc -l <<<"$out")" -ne 1 ]; then
    echo "FAIL: $label: reported as:"; echo "$out"; failed=1
  fi
done <<'CASES'
core includes gui|core/Tool.cpp|gui/GUIMgrPrivate.h
core includes setup|core/ConfigMgr.cpp|setup/SetupMgr.h
scene includes level|scene/SceneMgrPrivate.h|level/TMXImportContext.h
gui includes its sibling scene|gui/Panel.cpp|scene/ScenePrivate.h
graphics includes its sibling audio|graphics/Sprite.cpp|audio/AudioTrackPrivate.h
level includes setup|level/Level.cpp|setup/SetupMgr.h
a folder without a rank|extra/Thing.cpp|core/Log.h
a file outside every folder|Loose.cpp|core/Log.h
a header in no subsystem|core/Tool.cpp|tools/Helper.h
CASES

[ $failed -eq 0 ] && echo "include checker: all cases behave"
exit $failed
