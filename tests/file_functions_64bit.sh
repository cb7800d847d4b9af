#!/bin/sh
# A 32-bit Linux binary must use the 64-bit file interfaces: with the 32-bit
# ones the kernel refuses to open a file of 2 GiB or more (EOVERFLOW). An
# emulator such as qemu-user opens files through its 64-bit host and hides
# that, so this reads the binary's imports instead.
#
#   file_functions_64bit.sh BINARY
set -eu
binary=$1
imports=$(readelf --dyn-syms --wide "$binary" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u)
file_functions=$(printf '%s\n' "$imports" |
  grep -E '^(fopen|freopen|fseek|ftell|fseeko|ftello|fgetpos|fsetpos|open|openat|creat|lseek|stat|fstat|lstat|fstatat|truncate|ftruncate|mmap)(64)?$' || true)
echo "file functions imported by $binary: $(printf '%s\n' "$file_functions" | tr '\n' ' ')"
narrow=$(printf '%s\n' "$file_functions" | grep -vE '64$' || true)
if [ -n "$narrow" ]; then
  echo "32-bit file functions imported: $(printf '%s\n' "$narrow" | tr '\n' ' ')"
  exit 1
fi
printf '%s\n' "$file_functions" | grep -qx 'fopen64' || { echo "fopen64 is not imported"; exit 1; }
