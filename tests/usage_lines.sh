#!/bin/sh
# A command's usage line, as its --help prints it, stands word for word in
# each document that quotes it: the docs quote the command, never an older
# line. Usage: usage_lines.sh COMMAND DOCUMENT...
set -u
command=$1
shift
usage=$("$command" --help | sed -n 1p)
status=0
for doc in "$@"; do
  # A Markdown table writes a usage line's "|" as "\|".
  if ! sed 's/\\|/|/g' "$doc" | grep -qF -- "$usage"; then
    echo "$doc does not quote the usage line: $usage"
    status=1
  fi
done
exit $status
