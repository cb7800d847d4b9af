#!/bin/sh
# Prints the commands of the README's fenced block marked
# "<!-- fresh-machine: NAME -->", exactly as a reader would copy them.
#
#   .ci/readme_block.sh NAME [README]
set -eu
name=$1
readme=${2:-README.md}
block=$(awk -v marker="<!-- fresh-machine: $name -->" '
  $0 == marker { armed = 1; next }
  armed && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }
' "$readme")
[ -n "$block" ] || { echo "readme_block: no block marked \"$name\" in $readme" >&2; exit 1; }
printf '%s\n' "$block"
