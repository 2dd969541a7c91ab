#!/bin/bash
# Sections 4, 5 and 6: the core's configuration (credentials masked), the
# listening sockets and the packet-filter rules, with and without the listing
# programs in the search path.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

# The tool's PATH is narrowed below; the emulator must still be found.
[ -n "$RUNNER" ] && RUNNER=$(command -v "$RUNNER")

cat >"$OUT/rules.sh" <<'RULES'
iptables -t nat -A OUTPUT -p udp -d 198.51.100.53 --dport 53 -j REDIRECT --to-ports 15353
iptables -t mangle -A PREROUTING -p tcp --dport 443 -j MARK --set-mark 0x1
ip6tables -A INPUT -p tcp --dport 22 -j DROP
RULES
sandbox_up SBX_192=refused SBX_IPT_SCRIPT="$OUT/rules.sh"

# Both configurations present; the first holds credentials.
fx=$OUT/fx-configs
mkdir -p "$fx/tmp/lumo" "$fx/run/lumo"
cat >"$fx/tmp/lumo/xray.json" <<'JSON'
{
  // written by lumod
  "log": {"loglevel": "warning"},
  "inbounds": [{"port": 1080, "protocol": "socks", "settings": {"udp": true}}],
  "outbounds": [{
    "protocol": "vless",
    "settings": {"vnext": [{"address": "203.0.113.9", "port": 443,
      "users": [{"id": "27848739-7e62-4138-9fd3-098a63964b6b", "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
    "streamSettings": {"security": "reality", "realitySettings": {"serverName": "www.example.com",
      "publicKey": "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw",
      "privateKey": "gNR0r4SyeKpVbvTRKL84EqeXdhm-DLwWhDjbpmkNHkE", "shortIds": ["6ba85179e30d4fc2", ""]}}
  }, {"protocol": "shadowsocks", "settings": {"servers": [{"method": "chacha20-poly1305", "password": "hunter\"2"}]}}]
}
JSON
printf '{"second": true}\n' >"$fx/run/lumo/xray.json"   # /var/run/lumo/xray.json

lumo SBX_FIXTURES="$fx" --
expect_clean_exit "device state"
masked=$(sed -e 's/27848739-7e62-4138-9fd3-098a63964b6b/***/' -e 's/gNR0r4SyeKpVbvTRKL84EqeXdhm-DLwWhDjbpmkNHkE/***/' \
  -e 's/\["6ba85179e30d4fc2", ""\]/["***", "***"]/' -e 's/hunter\\"2/***/' "$fx/tmp/lumo/xray.json" | sed 's/^/    /')
expect_eq "configuration: first file, real size, credentials masked" "$(section 4)" \
  "  /tmp/lumo/xray.json ($(wc -c <"$fx/tmp/lumo/xray.json") bayt)
$masked
    "
s5=$(section 5)
expect_eq "ports: netstat runs first" "$(printf '%s\n' "$s5" | head -n 2)" "  \$ netstat -ln
    Active Internet connections (only servers)"
check "ports: the core's DNS listener is listed" grep -qE '^    tcp .* 127\.0\.0\.1:15353 ' <<<"$s5"
check "ports: no raw socket tables when netstat is installed" test -z "$(grep -E '^  /proc' <<<"$s5")"
expect_eq "firewall: the three rule listings with the device's rules" "$(section 6)" "  \$ iptables -t nat -S
    -P PREROUTING ACCEPT
    -P INPUT ACCEPT
    -P OUTPUT ACCEPT
    -P POSTROUTING ACCEPT
    -A OUTPUT -d 198.51.100.53/32 -p udp -m udp --dport 53 -j REDIRECT --to-ports 15353
  \$ iptables -t mangle -S
    -P PREROUTING ACCEPT
    -P INPUT ACCEPT
    -P FORWARD ACCEPT
    -P OUTPUT ACCEPT
    -P POSTROUTING ACCEPT
    -A PREROUTING -p tcp -m tcp --dport 443 -j MARK --set-xmark 0x1/0xffffffff
  \$ ip6tables -S
    -P INPUT ACCEPT
    -P FORWARD ACCEPT
    -P OUTPUT ACCEPT
    -A INPUT -p tcp -m tcp --dport 22 -j DROP"

# An empty configuration, and a search path without any of the listing programs.
fx=$OUT/fx-bare
mkdir -p "$fx/tmp/lumo" "$fx/opt/empty-path"
: >"$fx/tmp/lumo/xray.json"
lumo SBX_FIXTURES="$fx" SBX_PASSENV="PATH=/opt/empty-path" --
expect_clean_exit "no listing programs"
expect_eq "empty configuration" "$(section 4)" "  /tmp/lumo/xray.json (0 bayt)
    "
s5=$(section 5)
expect_eq "ports without netstat: the failed command first" "$(printf '%s\n' "$s5" | head -n 3)" "  \$ netstat -ln
$(missing netstat)
  /proc/net/tcp"
expect_eq "ports without netstat: both tables, in order, under their paths" \
  "$(grep -E '^  [^ ]' <<<"$s5")" "  \$ netstat -ln
  /proc/net/tcp
  /proc/net/udp"
check "ports without netstat: every other line indented" test -z "$(grep -vE '^(  [$/]|    )' <<<"$s5")"
check "ports without netstat: the kernel's TCP table with the DNS listener (127.0.0.1:15353)" \
  grep -qE '^     *[0-9]+: 0100007F:3BF9 00000000:0000 0A ' <<<"$s5"
check "ports without netstat: UDP table header" \
  grep -qxF "$(head -n 1 /proc/net/udp | sed 's/^/    /')" <<<"$(sed -n '/^  \/proc\/net\/udp$/,$p' <<<"$s5")"
expect_eq "firewall without iptables and ip6tables" "$(section 6)" "  \$ iptables -t nat -S
$(missing iptables)
  \$ iptables -t mangle -S
$(missing iptables)
  \$ ip6tables -S
$(missing ip6tables)"

# Only iptables missing: ip6tables still lists its rules.
fx=$OUT/fx-ip6
mkdir -p "$fx/opt/path"
ln -s /usr/sbin/ip6tables "$fx/opt/path/ip6tables"
ln -s /usr/bin/netstat "$fx/opt/path/netstat"
lumo SBX_FIXTURES="$fx" SBX_PASSENV="PATH=/opt/path" --
expect_eq "firewall with only ip6tables" "$(section 6)" "  \$ iptables -t nat -S
$(missing iptables)
  \$ iptables -t mangle -S
$(missing iptables)
  \$ ip6tables -S
    -P INPUT ACCEPT
    -P FORWARD ACCEPT
    -P OUTPUT ACCEPT
    -A INPUT -p tcp -m tcp --dport 22 -j DROP"

done_testing
