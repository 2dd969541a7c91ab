#!/bin/bash
# Section 2 from the outside: certificate variables of the tool's own
# environment and of the sandbox's fake xray and lumod, the six candidate
# locations made by fixtures (bundles, a key alone, an empty file, header-only
# blocks, a directory behind a symbolic link, unreadable files), and the
# system trust store as SSL_CERT_FILE / SSL_CERT_DIR or the defaults give it.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

FX=$OUT/fx
STAGE=$FX/sbx/root   # copied over the device root by prep.sh, after it strips
mkdir -p "$STAGE"
cat >"$FX/sbx/prep.sh" <<'EOS'
#!/bin/bash
# prep.sh keep|bare CMD...: makes the certificate locations of the device
# exactly what the test staged, then runs CMD with its output in io/.
# keep: the sandbox's own bundle files stay; bare: they go too.
io=/opt/lumo-test/io
mode=$1; shift
# What the build machine's own root may hold at these paths must not leak in.
rm -rf /usr/local/etc/ca-certificates.crt /etc/ssl/cert.pem /etc/ssl/ca-bundle.pem /etc/pki /system
if [ "$mode" = bare ]; then rm -rf /online/lumo/etc/ca-certificates.crt /etc/ssl/certs; fi
cp -a /sbx/root/. /
for n in xray lumod; do
  for p in /proc/[0-9]*; do [ "$(cat "$p/comm" 2>/dev/null)" = $n ] && echo "${p#/proc/}"; done | sort | head -n 1 >"$io/$n-pid"
done
"$@" >"$io/stdout" 2>"$io/stderr"
echo $? >"$io/rc"
EOS
chmod +x "$FX/sbx/prep.sh"

# roots MODE KNOB=value... -- [PREFIX...]: the full report in the sandbox that
# is up, run through PREFIX (e.g. setpriv); leaves STDOUT, SECTION2, XRAY, LUMOD.
roots() {
  local mode=$1; shift
  local knobs=()
  while [ "$1" != -- ]; do knobs+=("$1"); shift; done
  shift
  rm -rf "$OUT/io"; mkdir -p "$OUT/io"
  sandbox_exec "${knobs[@]}" SBX_FIXTURES="$FX" SBX_BINDS="$BIN:/opt/lumo-test/lumo-diag $OUT/io:/opt/lumo-test/io" \
    -- /sbx/prep.sh "$mode" "$@" $RUNNER /opt/lumo-test/lumo-diag
  cp "$OUT/io/stderr" "$OUT/stderr" 2>/dev/null || : >"$OUT/stderr"
  cp "$OUT/io/rc" "$OUT/rc" 2>/dev/null || echo "sandbox:$?" >"$OUT/rc"
  STDOUT=$(cat "$OUT/io/stdout" 2>/dev/null; echo x); STDOUT=${STDOUT%x}
  SECTION2=$(section 2)   # without its final line feed
  XRAY=$(cat "$OUT/io/xray-pid" 2>/dev/null) LUMOD=$(cat "$OUT/io/lumod-pid" 2>/dev/null)
}

size() { stat -c %s "$1"; }

# Three throwaway roots, a key alone, and PEM texts that must not count.
CERTS=$OUT/certs
mkdir -p "$CERTS"
for n in a b c; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=roots e2e $n" -keyout "$CERTS/$n.key" -out "$CERTS/$n.pem" >/dev/null 2>&1
done
headered() { sed '1a Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n' "$1"; }
BROKEN=$'-----BEGIN CERTIFICATE-----\n!!not base64!!\n-----END CERTIFICATE-----'
EXPLAIN='    (beklenen: daemon kendi ortamını başlangıçta ayarlıyor, /proc bunu göstermez — günlükteki "trusted roots:" satırına bak)'
NONE='  hiçbiri yok — çekirdeğin hiç kök sertifikası yok demektir'

sandbox_up SBX_192=refused
CA=$SBX_BASE/state-$SBX_ID/pki/ca.pem
CA_SIZE=$(size "$CA")

# --- The sandbox as it is: xray and lumod started with SSL_CERT_FILE, the
# device's bundle and the system bundle, nothing in the shell.
roots keep --
expect_clean_exit "plain device"
expect_eq "plain device: section 2" "$SECTION2" "  çalışan xray (pid $XRAY): SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
  çalışan lumod (pid $LUMOD): SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt
  VAR  /online/lumo/etc/ca-certificates.crt ($CA_SIZE bayt, PEM ayrıştı: true)
  VAR  /etc/ssl/certs/ca-certificates.crt ($CA_SIZE bayt, PEM ayrıştı: true)
  sistem havuzu: 1 konu"
check "plain device: pids were found" test -n "$XRAY" -a -n "$LUMOD"

# --- Every candidate present in some form, both variables in the shell and in
# xray, lumod without them. The store comes from SSL_CERT_FILE (a broken block
# and a header block before two good ones, one of them twice) and the two
# SSL_CERT_DIR directories (the same root again, a third one, and a hash link
# to it that is skipped): three roots.
mkdir -p "$STAGE/fx/d1" "$STAGE/fx/d2" "$STAGE/usr/local/etc" "$STAGE/etc/ssl" "$STAGE/etc/pki/tls/certs" \
  "$STAGE/system/etc/security"
{ echo "$BROKEN"; headered "$CERTS/c.pem"; cat "$CERTS/a.pem" "$CERTS/b.pem" "$CERTS/a.pem"; } >"$STAGE/fx/bundle.pem"
cp "$CERTS/a.pem" "$STAGE/fx/d1/a.pem"
cp "$CERTS/c.pem" "$STAGE/fx/d1/c.pem"
ln -s c.pem "$STAGE/fx/d1/$(openssl x509 -hash -noout -in "$CERTS/c.pem").0"
cp "$CERTS/b.pem" "$STAGE/fx/d2/b.pem"
cp "$CERTS/a.key" "$STAGE/usr/local/etc/ca-certificates.crt"
: >"$STAGE/etc/ssl/cert.pem"
headered "$CERTS/a.pem" >"$STAGE/etc/pki/tls/certs/ca-bundle.crt"
ln -s /fx/d1 "$STAGE/system/etc/security/cacerts"
VARS="SSL_CERT_FILE=/fx/bundle.pem SSL_CERT_DIR=/fx/d1:/fx/d2"
roots keep SBX_PASSENV="$VARS" SBX_XRAY_ENV="$VARS" SBX_LUMOD_ENV="LUMO_HOME=/online/lumo SSL_CERT_FILE=" --
expect_clean_exit "everything"
expect_eq "everything: section 2" "$SECTION2" "  SSL_CERT_FILE (bu kabukta) = /fx/bundle.pem
  SSL_CERT_DIR (bu kabukta) = /fx/d1:/fx/d2
  çalışan xray (pid $XRAY): SSL_CERT_FILE=/fx/bundle.pem
  çalışan xray (pid $XRAY): SSL_CERT_DIR=/fx/d1:/fx/d2
  çalışan lumod (pid $LUMOD): SSL_CERT_* YOK
$EXPLAIN
  VAR  /online/lumo/etc/ca-certificates.crt ($CA_SIZE bayt, PEM ayrıştı: true)
  VAR  /usr/local/etc/ca-certificates.crt ($(size "$CERTS/a.key") bayt, PEM ayrıştı: false)
  VAR  /etc/ssl/certs/ca-certificates.crt ($CA_SIZE bayt, PEM ayrıştı: true)
  VAR  /etc/ssl/cert.pem (0 bayt, PEM ayrıştı: false)
  VAR  /etc/pki/tls/certs/ca-bundle.crt ($(size "$STAGE/etc/pki/tls/certs/ca-bundle.crt") bayt, PEM ayrıştı: false)
  VAR  /system/etc/security/cacerts (dizin, 3 dosya)
  sistem havuzu: 3 konu"

# --- Only SSL_CERT_DIR in the shell: the default files still count, so the
# sandbox's bundle and the directory give four roots; lumod's empty variable is
# unset too.
roots keep SBX_PASSENV="SSL_CERT_DIR=/fx/d1:/fx/d2" SBX_LUMOD_ENV="SSL_CERT_DIR=" --
expect_clean_exit "directory variable only"
expect_eq "directory variable only: store and lumod lines" \
  "$(printf '%s' "$SECTION2" | grep -E '(bu kabukta|lumod|beklenen|sistem havuzu)')" \
  "  SSL_CERT_DIR (bu kabukta) = /fx/d1:/fx/d2
  çalışan lumod (pid $LUMOD): SSL_CERT_* YOK
$EXPLAIN
  sistem havuzu: 4 konu"

# --- A bare device: no bundle anywhere, no lumod, xray with an empty
# SSL_CERT_FILE (counts as unset; no explanatory line for xray).
rm -rf "${STAGE:?}"/*
roots bare SBX_FAKES=xray SBX_XRAY_ENV="SSL_CERT_FILE= HOME=/" --
expect_clean_exit "bare device"
expect_eq "bare device: section 2" "$SECTION2" "  çalışan xray (pid $XRAY): SSL_CERT_* YOK
  çalışan lumod: bulunamadı
$NONE
  sistem havuzu: 0 konu"

# --- Run as an unprivileged user: the processes' environments can't be read
# (not found), a candidate file can't be read (found, with its failure), and the
# store fails when nothing at all could be loaded, with the first failure.
mkdir -p "$STAGE/fx/locked-dir" "$STAGE/fx/d2" "$STAGE/usr/local/etc"
cp "$CERTS/a.pem" "$STAGE/fx/locked.pem"
cp "$CERTS/a.pem" "$STAGE/fx/locked-dir/a.pem"
cp "$CERTS/b.pem" "$STAGE/fx/d2/b.pem"
cp "$CERTS/c.pem" "$STAGE/usr/local/etc/ca-certificates.crt"
chmod 000 "$STAGE/fx/locked.pem" "$STAGE/fx/locked-dir" "$STAGE/usr/local/etc/ca-certificates.crt"
NOBODY=(setpriv --reuid=65534 --regid=65534 --clear-groups)
roots keep SBX_PASSENV="SSL_CERT_FILE=/fx/locked.pem SSL_CERT_DIR=/fx/missing:/fx/locked-dir" -- "${NOBODY[@]}"
expect_clean_exit "unprivileged"
expect_eq "unprivileged: section 2" "$SECTION2" "  SSL_CERT_FILE (bu kabukta) = /fx/locked.pem
  SSL_CERT_DIR (bu kabukta) = /fx/missing:/fx/locked-dir
  çalışan xray: bulunamadı
  çalışan lumod: bulunamadı
  VAR  /online/lumo/etc/ca-certificates.crt ($CA_SIZE bayt, PEM ayrıştı: true)
  VAR  /usr/local/etc/ca-certificates.crt ama okunamadı: open /usr/local/etc/ca-certificates.crt: permission denied
  VAR  /etc/ssl/certs/ca-certificates.crt ($CA_SIZE bayt, PEM ayrıştı: true)
  sistem havuzu: HATA open /fx/locked.pem: permission denied"
roots keep SBX_PASSENV="SSL_CERT_FILE=/fx/locked.pem SSL_CERT_DIR=/fx/locked-dir:/fx/d2" -- "${NOBODY[@]}"
expect_clean_exit "unprivileged, one directory readable"
expect_eq "unprivileged, one directory readable: store line" \
  "$(printf '%s' "$SECTION2" | tail -n 1)" "  sistem havuzu: 1 konu"
roots keep SBX_PASSENV="SSL_CERT_FILE=/fx/missing.pem SSL_CERT_DIR=/fx/locked-dir" -- "${NOBODY[@]}"
expect_eq "unprivileged, unlistable directory: store line" \
  "$(printf '%s' "$SECTION2" | tail -n 1)" "  sistem havuzu: HATA open /fx/locked-dir: permission denied"

done_testing
