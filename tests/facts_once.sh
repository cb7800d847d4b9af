#!/bin/sh
# Facts that once stood in several places of the source, each now in one:
# a pattern that writes the fact out may stand only in its one file, so
# that a copy elsewhere fails here rather than drifting apart unseen.
# Usage: facts_once.sh SOURCE_DIR
set -u
cd "$1" || exit 1
status=0
# once PATTERN FILE WHAT: PATTERN (extended grep) only in FILE under src/ and web/.
once() {
  found=$(grep -rlE -- "$1" src web | sort | tr '\n' ' ')
  if [ "$found" != "$2 " ]; then
    echo "$3 stands in: ${found:-nowhere} (only $2 should write it)"
    status=1
  fi
}
once "'\\\\\\\\', 'x'" src/card/ascii.h "a byte shown as \\xNN"
once "ROM_ALIGN - 1" src/rule/rom_extract.h "rounding up to 16"
once "< CARD_IMAGE_SIZE \\|\\|" src/io/load_card_image.h "the loaded bytes being the whole file"
once "card && directory\\.problems\\.empty\\(\\)" src/card/card_report.h "a card whose directory is sound"
once "\"block \" <<" src/card/edit.cpp "a save's blocks in words"
if grep -rnE -- "GME_HEADER_SIZE : 0|gme \\? GME_HEADER_SIZE" src web; then
  echo "a card's offset in its file is card_offset_of(form)"
  status=1
fi
exit $status
