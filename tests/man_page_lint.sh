#!/bin/sh
# The manual pages lint clean with mandoc, and every word of them is shown:
# - a message quoted after .Sy (as the tools print it) calls no macro: a
#   word there that names a callable mdoc macro ("No such file" reads "No"
#   as one, and drops it) must be written \&No;
# - "\e\e" shows two backslashes where the tools print one ("\exNN").
# Usage: man_page_lint.sh MANDOC PAGE...
set -u
mandoc=$1
shift
status=0
"$mandoc" -T lint -W style "$@" || status=1
for page in "$@"; do
  awk -v page="$page" '
    BEGIN {
      split("Ad An Ap Ar At Bsx Bx Cd Cm Dv Dx Em Er Ev Fa Fl Fn Fr Ft Fx Ic In Li Lk Ms Mt Nm No Ns Nx Ox Pa Pf Sx Sy Tn Ux Va Vt Xr Aq Ao Ac Bq Bo Bc Brq Bro Brc Dq Do Dc Eo Ec Oo Oc Op Pq Po Pc Ql Qq Qo Qc Sq So Sc Xo Xc St Ta", names, " ")
      for (i in names) callable[names[i]] = 1
      bad = 0
    }
    /\\e\\e/ { printf "%s:%d: \\e\\e shows two backslashes: %s\n", page, NR, $0; bad = 1 }
    /^\./ {
      for (i = 1; i <= NF; i++) {
        if ($i != "Sy" && !(i == 1 && $i == ".Sy")) continue
        for (j = i + 1; j <= NF; j++) {
          if ($j in callable) { printf "%s:%d: %s is read as a macro in a quoted message (write \\&%s): %s\n", page, NR, $j, $j, $0; bad = 1 }
        }
        break
      }
    }
    END { exit bad }
  ' "$page" || status=1
done
exit $status
