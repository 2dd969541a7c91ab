# Which end-to-end scenarios apply to which binary. Sourced by lib.sh and run.sh.
#
# Every scenario script declares, in one line before it sources lib.sh, the
# kinds of binary it checks something on, e.g.
#   APPLIES_TO="armhf arm64 x86_64 native"
# run.sh schedules a scenario only for binaries of those kinds, and a scenario
# started by hand on another kind fails at once.

# binary_kind BINARY: armhf, arm64, x86_64 (a static x86-64 file, as released)
# or native (the dynamically linked test build).
binary_kind() {
  case $(file -bL "$1") in
    *ARM\ aarch64*) echo arm64 ;;
    *ARM*) echo armhf ;;
    *"statically linked"*) echo x86_64 ;;
    *) echo native ;;
  esac
}

# applies_to SCRIPT: the kinds the scenario script declares (empty: none).
applies_to() { sed -n 's/^APPLIES_TO="\([^"]*\)".*/\1/p' "$1" | head -n 1; }

# applies KINDS KIND: true when KIND is one of KINDS.
applies() { [[ " $1 " == *" $2 "* ]]; }
