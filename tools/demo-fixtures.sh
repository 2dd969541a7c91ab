#!/bin/bash
# Fills DIR with what the demo device shows beyond the sandbox's defaults (DIR
# is copied over the device's root): a real Go-built ARM executable as the
# installed core at /usr/local/bin/xray (/online/lumo/bin/xray is the fake
# running core, not Go), and a generated core configuration with credentials.
#   tools/demo-fixtures.sh DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: demo-fixtures.sh DIR}

bash "$root/tools/go-fixtures.sh" "$root/build/go-fixtures" armhf >&2
mkdir -p "$dir/usr/local/bin" "$dir/tmp/lumo"
cp "$root/build/go-fixtures/armhf/shfmt" "$dir/usr/local/bin/xray"

cat >"$dir/tmp/lumo/xray.json" <<'JSON'
{
  "log": {"loglevel": "warning"},
  "dns": {"servers": ["127.0.0.1:15353"]},
  "inbounds": [{"tag": "tproxy", "port": 12345, "protocol": "dokodemo-door",
    "settings": {"network": "tcp,udp", "followRedirect": true}}],
  "outbounds": [{"tag": "proxy", "protocol": "vless",
    "settings": {"vnext": [{"address": "203.0.113.9", "port": 443,
      "users": [{"id": "27848739-7e62-4138-9fd3-098a63964b6b", "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
    "streamSettings": {"network": "tcp", "security": "reality",
      "realitySettings": {"serverName": "www.example.com", "fingerprint": "chrome",
        "publicKey": "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw", "shortIds": ["6ba85179e30d4fc2"]}}},
    {"tag": "backup", "protocol": "shadowsocks",
      "settings": {"servers": [{"address": "198.51.100.20", "port": 8388, "method": "chacha20-poly1305", "password": "correct-horse-battery"}]}},
    {"tag": "direct", "protocol": "freedom"}]
}
JSON
