# How the end-to-end tests, the benchmarks and the demo use the device sandbox
# (sandbox.sh beside this file). Source it, set SBX_ID to a name of your own
# (concurrent sandboxes must not share one) and SANDBOX_LOG to a file, then:
#   sandbox_runner BINARY [bare]         the emulator a binary needs: qemu-arm, qemu-aarch64 or
#                                        nothing; with "bare", the static one the bare device
#                                        (SBX_BARE=1) holds: qemu-arm-static, qemu-aarch64-static
#   sandbox_up [KNOB=value ...]          brings the sandbox up with the given knobs (SBX_192, ...);
#                                        the caller exits when that fails
#   sandbox_down                         takes it down again, if sandbox_up brought it up
#   sandbox_exec [KNOB=value ...] -- CMD...   runs CMD inside the device (knobs: SBX_FIXTURES,
#                                        SBX_BINDS, SBX_TIMEOUT, SBX_PASSENV, ...): its standard
#                                        output is the caller's, the sandbox's log goes to
#                                        SANDBOX_LOG; returns CMD's status
# sandbox.sh's own help lists every knob. Nothing here runs outside the sandbox.

SANDBOX=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sandbox.sh
export SBX_BASE=${SBX_BASE:-/tmp/lumo-sandbox}
SANDBOX_LOG=${SANDBOX_LOG:-/dev/null}
_sandbox_is_up=0

sandbox_runner() {
  local suffix=
  [ "${2:-}" = bare ] && suffix=-static
  case $(file -bL "$1") in
    *ARM\ aarch64*) echo qemu-aarch64$suffix ;;
    *ARM*) echo qemu-arm$suffix ;;
  esac
}

sandbox_up() {
  sandbox_down
  # a failed start leaves no server or namespace behind either
  env "$@" bash "$SANDBOX" up >>"$SANDBOX_LOG" 2>&1 ||
    { bash "$SANDBOX" down >>"$SANDBOX_LOG" 2>&1; cat "$SANDBOX_LOG" >&2; echo "sandbox up failed" >&2; exit 1; }
  _sandbox_is_up=1
}

sandbox_down() {
  [ "$_sandbox_is_up" = 1 ] && { bash "$SANDBOX" down >>"$SANDBOX_LOG" 2>&1 || true; }
  _sandbox_is_up=0
}

sandbox_exec() {
  local knobs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do knobs+=("$1"); shift; done
  shift
  env "${knobs[@]}" bash "$SANDBOX" exec -- "$@" 2>>"$SANDBOX_LOG"
}
