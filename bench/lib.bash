# Helpers sourced by the bench scripts (not a benchmark itself: run.sh only
# runs *.sh).

# summary FILE COLUMN [SCALE] [DECIMALS]: "median (min-max)" of a column of
# figures, each divided by SCALE; "-" when there are none.
summary() {
  awk -v c="$2" '$c ~ /^-?[0-9.]+$/ { print $c }' "$1" | sort -g |
    awk -v s="${3:-1}" -v d="${4:-1}" '{ v[NR] = $1 / s }
      END { if (NR == 0) { print "-"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            f = "%." d "f"; printf f " (" f "-" f ")\n", m, v[1], v[NR] }'
}

# median FILE COLUMN [SCALE]: the median alone, unrounded.
median() { summary "$1" "$2" "${3:-1}" 6 | cut -d' ' -f1; }

# ratio A B: A / B with two decimals, "-" when either is missing or B is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f\n", a / b }'; }

# count FILE: how many lines.
count() { [ -f "$1" ] && wc -l <"$1" | tr -d ' ' || echo 0; }
