#!/bin/bash
# Section 4, the core's configuration: credentials masked however the member
# names are written (any case, escapes) and wherever they stand (proxy
# accounts, an inline private key, comments); and a configuration of many
# megabytes, read in pieces, shown byte for byte as a small one would be.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

sandbox_up SBX_192=refused

fx=$OUT/fx-names
mkdir -p "$fx/tmp/lumo"
cat >"$fx/tmp/lumo/xray.json" <<'JSON'
{
  // "password": "old-secret",
  "inbounds": [{"protocol": "socks", "settings": {"auth": "password",
    "accounts": [{"user": "alice", "pass": "wonderland"}]}}],
  "outbounds": [{"protocol": "vless", "settings": {"vnext": [{"address": "203.0.113.9",
    "users": [{"ID": "27848739-7e62-4138-9fd3-098a63964b6b", "encryption": "none"}]}]},
    "streamSettings": {"security": "tls", "tlsSettings": {"certificates": [{
      "certificate": ["-----BEGIN CERTIFICATE-----", "MIIBcert"],
      "key": ["-----BEGIN PRIVATE KEY-----", "MIIEkeydata", "-----END PRIVATE KEY-----"]}]}}},
    {"protocol": "shadowsocks", "settings": {"servers": [{"Password": "hunter2", "pre\u0053haredKey": "psk-secret"}]}},
    {"protocol": "vmess", "settings": {"vnext": [{"users": [{"\u0069d": "b831381d-6324-4d53-ad4f-8cda48b30811"}]}]}}
    # {"protocol": "trojan", "settings": {"servers": [{"PASSWORD": "trojan-secret"}]}},
    /* "seed": "old-seed" */
  ]
}
JSON
lumo SBX_FIXTURES="$fx" --
expect_clean_exit "credential names"
expect_eq "credential names: masked in any case, escaped, in comments" "$(section 4)" \
  "  /tmp/lumo/xray.json ($(wc -c <"$fx/tmp/lumo/xray.json") bayt)
    {
      // \"password\": \"***\",
      \"inbounds\": [{\"protocol\": \"socks\", \"settings\": {\"auth\": \"password\",
        \"accounts\": [{\"user\": \"alice\", \"pass\": \"***\"}]}}],
      \"outbounds\": [{\"protocol\": \"vless\", \"settings\": {\"vnext\": [{\"address\": \"203.0.113.9\",
        \"users\": [{\"ID\": \"***\", \"encryption\": \"none\"}]}]},
        \"streamSettings\": {\"security\": \"tls\", \"tlsSettings\": {\"certificates\": [{
          \"certificate\": [\"-----BEGIN CERTIFICATE-----\", \"MIIBcert\"],
          \"key\": [\"***\", \"***\", \"***\"]}]}}},
        {\"protocol\": \"shadowsocks\", \"settings\": {\"servers\": [{\"Password\": \"***\", \"pre\\u0053haredKey\": \"***\"}]}},
        {\"protocol\": \"vmess\", \"settings\": {\"vnext\": [{\"users\": [{\"\\u0069d\": \"***\"}]}]}}
        # {\"protocol\": \"trojan\", \"settings\": {\"servers\": [{\"PASSWORD\": \"***\"}]}},
        /* \"seed\": \"***\" */
      ]
    }
    "
for secret in old-secret wonderland 27848739-7e62 MIIEkeydata hunter2 psk-secret b831381d-6324 trojan-secret old-seed; do
  check "credential names: $secret is nowhere in the report" test -z "$(grep -F -- "$secret" "$OUT/stdout")"
done

# About 8 MB in 200000 lines, each with a credential, ending in a run of line
# feeds: the section is the file indented line by line with every id masked,
# and the line of four spaces after the last line feed.
fx=$OUT/fx-large
mkdir -p "$fx/tmp/lumo"
big=$fx/tmp/lumo/xray.json
awk 'BEGIN {
  print "{\"inbounds\": [{\"protocol\": \"vless\", \"settings\": {\"clients\": ["
  for (i = 0; i < 200000; i++)
    printf "  {\"id\": \"%08x-7e62-4138-9fd3-098a63964b6b\", \"email\": \"u%d@example.com\", \"level\": 0}%s\n", i, i, i < 199999 ? "," : ""
  printf "]}}]}\n\n\n"
}' >"$big"
{
  printf '  /tmp/lumo/xray.json (%s bayt)\n' "$(wc -c <"$big")"
  sed -e 's/"id": "[^"]*"/"id": "***"/' -e 's/^/    /' "$big"
  printf '    \n\n'
} >"$OUT/large.want"
lumo SBX_FIXTURES="$fx" SBX_TIMEOUT=300 --
expect_clean_exit "large configuration"
awk '/^4\. /{ on = 1; getline; next } /^5\. /{ exit } on' "$OUT/stdout" >"$OUT/large.got"
if cmp -s "$OUT/large.got" "$OUT/large.want"; then pass "large configuration: every line indented, every id masked, in order"
else fail "large configuration: every line indented, every id masked, in order" "$(diff "$OUT/large.want" "$OUT/large.got" | head -20)"; fi
check "large configuration: no id anywhere in the report" test -z "$(grep -m 1 -F -- '-7e62-4138-9fd3-' "$OUT/stdout")"
check "large configuration: the report reaches its end" test "$(tail -n 1 "$OUT/stdout")" = "Bitti. Çıktının tamamını gönder."

done_testing
