#!/bin/sh
# The AVX2 scans run only on CPUs that report AVX2, so no other code in the
# binary may hold an AVX instruction: a shared inline function built for AVX2
# could otherwise be the copy the linker keeps, and fault on an older CPU.
# Fails on any VEX-encoded instruction (a "v" mnemonic on xmm, ymm or zmm
# registers) outside the functions of the AVX2 form, and when there are none
# inside them (the check would then prove nothing).
#
#   avx_confined.sh BINARY
set -eu
objdump --disassemble --no-show-raw-insn --demangle "$1" | awk '
  /^[0-9a-f]+ <.*>:$/ { function_name = substr($0, index($0, "<") + 1); sub(/>:$/, "", function_name); next }
  $2 ~ /^v/ && $0 ~ /%[xyz]mm/ {
    if (function_name ~ /Avx2/) { inside++ } else { outside[function_name]++ }
  }
  END {
    bad = 0
    for (name in outside) { print "AVX instructions outside the AVX2 scans: " outside[name] " in " name; bad = 1 }
    print inside + 0 " AVX instructions, all in the AVX2 scans"
    if (inside == 0) { print "no AVX instruction in the AVX2 scans at all"; bad = 1 }
    exit bad
  }'
