#!/bin/bash
# Section 3's verdicts against the core's own: each row is a resolver that
# speaks TLS one particular way (openssl s_server, or Go's own server where
# Debian's s_server cannot: 3DES, ML-KEM only, extended master secret
# required), on
# 1.1.1.1:853 and :443 in the sandbox; for a core built by each Go release
# the row names, the report's verified DoT line and both DoH lines are held
# against that core's Go clients run in the same scenario (go_oracle.bash):
# both succeed, DoT naming the same suite, or both fail. Nothing expected is
# typed here: Go's clients say it. The rows every Go release judges alike
# run with the oldest and the newest; those where releases differ with all;
# the ARMv7 file (an emulated Cortex-A7, slow) runs the rows where its
# processor decides the suite.
APPLIES_TO="armhf x86_64 native"
source "$(dirname "$0")/lib.sh"
mkdir -p "$OUT/io"
source "$E2E_DIR/go_oracle.bash"

ENDS="go1.19 go1.24"
ALL="go1.19 go1.21 go1.22 go1.23 go1.24 go1.24-mod1.21"

# A certificate chain of more than 64 KiB (about 72 KiB): the server's own
# certificate, then unrelated certificates that carry long comments.
big_chain() {
  local i
  for i in 1 2 3 4 5 6 7; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout /dev/null -days 30 \
      -subj "/CN=Filler $i" -addext "nsComment=$(head -c 10000 /dev/zero | tr '\0' x)" 2>/dev/null
  done >"$OUT/big-chain.pem"
}
big_chain

# name | architectures | Go builds | server knobs (sandbox.sh)
ROWS=(
  "tls13 honouring the client's order|x86_64 native armhf|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_3"
  "tls13 imposing its own order|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_3 -serverpref -ciphersuites TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256"
  "tls12 ECDHE AES-GCM only|x86_64 native armhf|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256"
  "tls12 ChaCha20 only|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305"
  "tls12 CBC-SHA only|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA"
  "tls12 CBC-SHA256 only|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA256"
  "tls12 RSA key exchange only|x86_64 native armhf|$ALL|SBX_SERVER_KEY=rsa2048 SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_2 -cipher AES128-GCM-SHA256:AES128-SHA"
  "tls12 3DES only (Go's server)|x86_64 native|$ALL|SBX_SERVER_KEY=rsa2048 SBX_DOT=go SBX_DOH=go SBX_GO_SERVER=$GO_ORACLES/go1.24/amd64/go-oracle 3des"
  "tls12 SHA-1 signatures only|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_2 -sigalgs ECDSA+SHA1 -cipher ECDHE-ECDSA-AES128-GCM-SHA256:@SECLEVEL=0"
  "tls12 RSA-PSS signatures only|x86_64 native|$ENDS|SBX_SERVER_KEY=rsa2048 SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_2 -sigalgs rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512"
  "tls13 P-384 only (HelloRetryRequest)|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_3 -groups P-384"
  "tls13 X448 only|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_3 -groups X448"
  "tls13 FFDHE only|x86_64 native|$ENDS|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-tls1_3 -groups ffdhe2048"
  "tls13 ML-KEM only (Go's server)|x86_64 native|$ALL|SBX_DOT=go SBX_DOH=go SBX_GO_SERVER=$GO_ORACLES/go1.24/amd64/go-oracle mlkem"
  "tls12 extended master secret required (Go's server)|x86_64 native|$ALL|SBX_DOT=go SBX_DOH=go SBX_GO_SERVER=$GO_ORACLES/go1.24/amd64/go-oracle tls12 ems"
  "chain over 64 KiB|x86_64 native|$ALL|SBX_DOT=s_server SBX_DOH=s_server SBX_S_SERVER=-cert_chain $OUT/big-chain.pem"
)

start=$(date +%s)
for entry in "${ROWS[@]}"; do
  IFS='|' read -r row arches builds knobs <<<"$entry"
  applies "$arches" "$ARCH" || continue
  # The knobs: words, each KNOB=value; a value runs up to the next knob.
  mapfile -t knob_list < <(sed -E 's/ (SBX_[A-Z0-9_]+=)/\n\1/g' <<<"$knobs")
  sandbox_up SBX_192=refused "${knob_list[@]}"
  for build in $builds; do
    go_core "$build"
    lumo SBX_FIXTURES="$GO_CORE_FX" --
    expect_clean_exit "$row, $build core: the report"
    expect_as_go "$row, $build core" "$(go_outcomes)" "$(report_outcomes)"
  done
done
log "the table took $(( $(date +%s) - start )) s"

done_testing
