# Helpers sourced by the bench scripts (not a benchmark itself: run.sh only
# runs *.sh). The device sandbox comes through sandbox/lib.bash.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/sandbox/lib.bash"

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

# bench_setup NAME: a work directory ($work, with bin/, io/ and fx/sbx/) and a
# sandbox ID of this benchmark's own; on exit the sandbox goes down (if
# bench_sandbox_up brought it up) and the directory is removed.
bench_setup() {
  export SBX_ID=b${1:0:3}$$
  work=$(mktemp -d "/tmp/lumo-bench-$1.XXXXXX")
  mkdir -p "$work/bin" "$work/io" "$work/fx/sbx"
  SANDBOX_LOG=$work/sandbox.log
  trap 'sandbox_down; rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}

# bench_sandbox_up: brings the sandbox up and notes the machine's load ($load0).
bench_sandbox_up() {
  load0=$(cut -d' ' -f1 /proc/loadavg)
  sandbox_up
}

# The processor qemu-arm emulates for the ARM rows: a Cortex-A7, as in the
# gateways (qemu's default is an ARMv8 in 32-bit mode, with the AES, SHA and
# PMULL instructions that no ARMv7 has). Passed to the device's environment.
BENCH_QEMU_CPU=QEMU_CPU=cortex-a7

# bench_in_sandbox SECONDS SCRIPT ARGS...: runs /sbx/SCRIPT of $work/fx in the
# sandbox, with $work/bin at /opt/lumo-bench/bin and $work/io at /opt/lumo-bench/io.
bench_in_sandbox() {
  local seconds=$1; shift
  sandbox_exec SBX_FIXTURES="$work/fx" SBX_TIMEOUT=$seconds SBX_PASSENV="$BENCH_QEMU_CPU" \
    SBX_BINDS="$work/bin:/opt/lumo-bench/bin $work/io:/opt/lumo-bench/io" -- "$@" ||
    { cat "$work/sandbox.log" >&2; exit 1; }
}
