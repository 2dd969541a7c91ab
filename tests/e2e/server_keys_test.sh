#!/bin/bash
# Section 3 against resolvers whose certificate has each key type a resolver
# may have: ECDSA P-256 (the sandbox's default), P-384, RSA-2048 and Ed25519.
# Every probe succeeds; the verified DoT line names the negotiated suite.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

for key in p256 p384 rsa2048 ed25519; do
  sandbox_up SBX_SERVER_KEY=$key
  lumo --
  expect_section3 "server key $key" "$LOADED" "${BY_ADDRESS}200 OK" "${BY_NAME}200 OK" "~$DOT_OK_RE"
  echo "    $(section 3 | grep '^  DoT')"
done

done_testing
