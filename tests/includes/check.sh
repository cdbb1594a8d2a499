#!/usr/bin/env bash
# Includes run downward. Every folder of the sources is a subsystem with a rank, from the ground
# up: core 0; storage 1; graphics, audio, net 2; scene, gui 3; level 4; setup 5. A file may include
# the headers of its own subsystem and of a lower one, never a sibling's (same rank) or a higher
# one's: a method of a lower class that is built on a higher subsystem is defined in the higher
# subsystem's folder instead. Prints every include that breaks the rule and exits 1 if there is one.
#
#   tests/includes/check.sh [source dir]    (default: the kit's src/)
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../../src" && pwd)}
[ -d "$src" ] || { echo "no source directory '$src'" >&2; exit 2; }

rank() {
  case $1 in
    core) echo 0 ;;
    storage) echo 1 ;;
    graphics | audio | net) echo 2 ;;
    scene | gui) echo 3 ;;
    level) echo 4 ;;
    setup) echo 5 ;;
    *) echo -1 ;;
  esac
}

found=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"${rest#*:}")
  relative=${file#"$src"/}
  from=${relative%%/*}
  if [ "$from" = "$relative" ] || [ "$(rank "$from")" -lt 0 ]; then
    echo "$file:$line: '$from' is no ranked subsystem (includes \"$header\")"
    found=1
    continue
  fi
  # A header named without a folder sits beside the file.
  [ "${header#*/}" = "$header" ] && continue
  to=${header%%/*}
  [ "$to" = "$from" ] && continue
  if [ "$(rank "$to")" -lt 0 ]; then
    echo "$file:$line: $from includes \"$header\", which is in no ranked subsystem"
    found=1
  elif [ "$(rank "$to")" -ge "$(rank "$from")" ]; then
    echo "$file:$line: $from ($(rank "$from")) includes \"$header\" of $to ($(rank "$to"))"
    found=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" | sort)

exit $found
