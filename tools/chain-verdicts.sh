#!/bin/bash
# Builds the Go program that gives the unit tests a Go TLS client's verdict on
# certificate chains (tools/chain-verdicts/main.go, standard library only)
# with Debian's golang-go, offline, into DIR (default build/chain-verdicts):
#   DIR/chain-verdicts   the program (static, for this machine)
# Its caches stay in DIR too; nothing is fetched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-build/chain-verdicts}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
command -v go >/dev/null || { echo "chain-verdicts: no go (apt-get install golang-go)" >&2; exit 1; }
# Concurrent builds of the test trees call this too: one at a time.
exec 9>"$dir/.lock"
flock 9
env -u GOROOT GOCACHE="$dir/.cache" GOPATH="$dir/.gopath" GOFLAGS=-trimpath GOPROXY=off GO111MODULE=off \
  CGO_ENABLED=0 GOOS=linux go build -o "$dir/chain-verdicts.new" "$here/chain-verdicts/main.go"
mv "$dir/chain-verdicts.new" "$dir/chain-verdicts"
