#!/bin/bash
# sandbox.sh - hermetic "simulated device" for end-to-end tests of the diagnostic tool.
#
#   sandbox.sh install            apt-get the packages (no service is started)
#   sandbox.sh up                 create netns pair + PKI + DNS servers
#   sandbox.sh exec -- CMD...     run CMD in the device: netns + new mount ns (overlay root
#                                 with fixtures, or a bare root) + new PID ns (fake xray /
#                                 lumod inside)
#   sandbox.sh down               kill our servers by PID, delete the netns, remove state
#   sandbox.sh run -- CMD...      up + exec + down (down also on error / signal)
#   sandbox.sh selftest           up + stand-in clients (dig, kdig, curl, openssl...) + down
#   sandbox.sh check              verify isolation of an existing sandbox
#
# Topology (nothing is ever attached to a real interface):
#   netns $ID-dev  : lo (127.0.0.1), vd0 169.254.53.2/30, default via 169.254.53.1
#                    (SBX_NET=ipv6only: no IPv4 address on vd0 and no IPv4 route
#                    out; vd0 2001:db8:53::2/64, IPv6 default via 2001:db8:53::1,
#                    an address nobody holds: vi0 has IPv6 turned off)
#                    unbound on 127.0.0.1:15353 ; the tool runs here
#   netns $ID-inet : lo carries 1.1.1.1, 8.8.8.8 (+192.0.2.53 unless SBX_192=timeout),
#                    vi0 169.254.53.1/30, NO default route, forwarding off
#                    unbound : UDP/TCP 53 on 1.1.1.1 and 8.8.8.8, DoT on 1.1.1.1:853
#                    dnsdist : DoH on 1.1.1.1:443 (HTTP/1.1 + h2), RFC 8484 -> unbound,
#                              JSON form (?name=&type=) -> static 200 application/dns-json
#
# Knobs (environment):
#   SBX_ID=lumo  SBX_BASE=/tmp/lumo-sandbox  SBX_RESOLVER_NAME=one.one.one.one
#   SBX_192=refused|timeout|listen|dnat|redirect  (what 192.0.2.53:53 does)
#   SBX_DOH=dnsdist|unbound|none   SBX_DOH_JSON_STATUS=200   (none: 1.1.1.1:443 left free
#            for a scenario's own server, which it starts in the $ID-inet namespace)
#   SBX_XRAY_CPU=0..100 (duty cycle of fake xray)  SBX_FAKES="xray lumod"
#   SBX_XRAY_ENV / SBX_LUMOD_ENV (space separated K=V)  SBX_XRAY_ARGS / SBX_LUMOD_ARGS
#   SBX_FIXTURES=DIR (tree copied over the device root)  SBX_BINDS="src:dst ..."
#   SBX_USE_HOSTS=1 (resolver name via /etc/hosts instead of DNS)  SBX_TIMEOUT=120
#   SBX_IPT_SCRIPT=FILE (run with bash inside the dev netns at 'up', e.g. mangle rules)
#   SBX_READONLY=1 (exec: every mount of the device read-only for CMD, except the
#                   directories given in SBX_BINDS)
#   SBX_CHANGES=FILE (exec: FILE.before / FILE.after list what the device's writable
#                     layers hold, overlay upper dir, /tmp and /run, around CMD)
#   SBX_NET=ipv4|ipv6only (up: the device's network; ipv6only: an IPv6-only device whose
#            IPv6 default route leads nowhere, so 1.1.1.1 is unreachable)
#   SBX_PKI=normal|long|expired|rootexpired (up: certificates valid from now; all from
#            2020 to 2060; a CA valid 2020-2060 with a server certificate that expired
#            in 2020; or a CA that expired in 2020 with a server certificate valid from now)
#   SBX_SERVER_KEY=p256|p384|rsa2048|ed25519 (up: the server certificate's key)
#   SBX_SERVER_NAMES=all|ip-only|cn-only (up: the server certificate names the
#            resolver's addresses and its name, only its addresses, or only the
#            name in its subject's common name with no alternative names at all)
#   SBX_DOT=unbound|client-cert-tls1.2|client-cert-tls1.3|none (up: DoT on 1.1.1.1:853 from
#            unbound, or from openssl s_server demanding a client certificate; none: left free)
#   SBX_DOT=s_server, SBX_DOH=s_server (up: DoT on 1.1.1.1:853, DoH on 1.1.1.1:443 from
#            openssl s_server with the server certificate and the arguments in
#            SBX_S_SERVER, e.g. "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA256"; DoH answers
#            every GET with its status page, "200 ok")
#   SBX_DOT=go, SBX_DOH=go (up: the same from a Go HTTPS server: SBX_GO_SERVER is the
#            program (tools/fixtures/go-oracle) and its options, e.g. "PATH tls12 ems",
#            SBX_GO_SERVER_ENV its environment, e.g. GODEBUG=...)
#   SBX_KERNEL=5.10|4.19|4.4|3.10 (exec: CMD runs under old_kernel: the system calls that
#                         kernel lacked answer ENOSYS, uname shows its release)
#   SBX_POOL=MS|never (with SBX_KERNEL: the kernel's random pool ready only MS ms after CMD
#                      starts, or never: getrandom answers EAGAIN, or waits, until then)
#   SBX_KERNEL_REPORT=FILE (with SBX_KERNEL: old_kernel -r, FILE as the device names it)
#   SBX_BARE=1 (exec: the device root is not this machine's root but a bare one: a
#               static busybox and its applets (netstat among them; no iptables), the
#               device paths and fixtures, the static fakes, Debian's static qemu-arm-static
#               and qemu-aarch64-static in /usr/bin; no shared library, no /etc/ssl)
set -euo pipefail

SELF=$(readlink -f "$0")
ID=${SBX_ID:-lumo}
BASE=${SBX_BASE:-/tmp/lumo-sandbox}
ST=$BASE/state-$ID
DEV=$ID-dev
INET=$ID-inet
RNAME=${SBX_RESOLVER_NAME:-one.one.one.one}
SCN_192=${SBX_192:-refused}
DOH=${SBX_DOH:-dnsdist}
DOT=${SBX_DOT:-unbound}
DEV_IP=169.254.53.2 GW_IP=169.254.53.1
DEV_IP6=2001:db8:53::2 GW_IP6=2001:db8:53::1
PKGS=(iproute2 util-linux iptables net-tools procps unbound dnsdist bind9-dnsutils knot-dnsutils curl openssl
      gcc libc6-dev busybox-static qemu-user-static faketime)
HERE=$(dirname "$SELF")
export SBX_ID ID BASE ST DEV INET RNAME

log() { printf '[sbx %s] %s\n' "$(date +%T.%3N)" "$*" >&2; }
die() { log "FATAL: $*"; exit 1; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.3f", b-a}'; }
# nsx NS CMD...: CMD in network namespace NS (its network, /proc/sys/net
# included; nothing else of ip netns exec's set-up, which remounts /sys and
# costs a good part of a second).
nsx() { local ns=$1; shift; nsenter --net="/run/netns/$ns" "$@"; }

declare -A ZONE_A=([example.com]=93.184.216.34 [example.net]=198.51.100.7 [example.org]=203.0.113.7 [$RNAME]=1.1.1.1)

# ---------------------------------------------------------------- install
cmd_install() {
  local missing=() p
  for p in "${PKGS[@]}"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && { log "packages already installed"; return 0; }
  local own_policy=0
  # unbound/dnsdist postinst would start system services (unbound-anchor fetches over
  # the network): forbid with policy-rc.d, honoured by invoke-rc.d and deb-systemd-invoke.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d; chmod 755 /usr/sbin/policy-rc.d; own_policy=1
  fi
  local t=$(now) rc=0
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" >&2 || rc=$?
  [ $own_policy = 1 ] && rm -f /usr/sbin/policy-rc.d
  if [ -d /run/systemd/system ]; then
    systemctl disable --now unbound.service unbound-resolvconf.service dnsdist.service >/dev/null 2>&1 || true
  fi
  [ $rc = 0 ] || die "apt-get failed ($rc)"
  log "installed ${missing[*]} in $(elapsed "$t")s"
}

# ---------------------------------------------------------------- isolation check
# The device's network as 'up' made it (kept in the state directory, so that
# every later check holds it to the same).
net_mode() { cat "$ST/net" 2>/dev/null || echo ipv4; }

# dev_routes_as_made V4 V6: the device's IPv4 and IPv6 default routes are the
# ones 'up' made, both through vd0 or none: ipv4 has only the IPv4 one, via the
# inet netns; ipv6only only the IPv6 one, via an address that nobody holds.
dev_routes_as_made() {
  case $(net_mode) in
    ipv4)
      [ "$1" = "default via $GW_IP dev vd0 " ] || die "dev default route is not via vd0: $1"
      [ -z "$2" ] || die "dev netns has an IPv6 default route" ;;
    ipv6only)
      [ -z "$1" ] || die "IPv6-only dev netns has an IPv4 default route: $1"
      [[ $2 == "default via $GW_IP6 dev vd0 "* && $2 != *$'\n'* ]] || die "dev IPv6 default route is not via vd0: $2" ;;
    *) die "unknown network mode $(net_mode)" ;;
  esac
}

assert_isolated() {
  local l
  l=$(ip -n "$INET" -o link show | awk -F': ' '{sub(/@.*/,"",$2); print $2}' | sort | tr '\n' ' ')
  [ "$l" = "lo vi0 " ] || die "inet netns has unexpected links: $l"
  l=$(ip -n "$DEV" -o link show | awk -F': ' '{sub(/@.*/,"",$2); print $2}' | sort | tr '\n' ' ')
  [ "$l" = "lo vd0 " ] || die "dev netns has unexpected links: $l"
  ip -n "$DEV" -o link show vd0 | grep -q "link-netns $INET" || die "vd0 peer is not in $INET"
  ip -n "$INET" -o link show vi0 | grep -q "link-netns $DEV" || die "vi0 peer is not in $DEV"
  [ -z "$(ip -n "$INET" route show default; ip -n "$INET" -6 route show default)" ] || die "inet netns has a default route"
  dev_routes_as_made "$(ip -n "$DEV" route show default)" "$(ip -n "$DEV" -6 route show default)"
  [ "$(nsx "$INET" cat /proc/sys/net/ipv4/ip_forward)" = 0 ] || die "forwarding on in inet netns"
  [ "$(nsx "$INET" cat /proc/sys/net/ipv6/conf/all/forwarding)" = 0 ] || die "IPv6 forwarding on in inet netns"
  [ "$(nsx "$INET" cat /proc/sys/net/ipv6/conf/vi0/disable_ipv6)" = 1 ] || die "IPv6 on in inet netns's vi0"
  if nsx "$INET" ip route get 9.9.9.9 >/dev/null 2>&1; then die "inet netns can route to 9.9.9.9"; fi
  if ip -o link show | grep -qE ' (vd0|vi0)[@:]'; then die "veth end leaked into host netns"; fi
}

# ---------------------------------------------------------------- up
gen_pki() {
  local d=$ST/pki; mkdir -p "$d"
  # SBX_PKI: normal (valid from now), long (everything valid 2020-2060),
  # expired (the CA valid 2020-2060, the server's certificate 30 days of 2020)
  # or rootexpired (the CA valid through 2019, the server's certificate from now);
  # SBX_SERVER_KEY and SBX_SERVER_NAMES: the server certificate's key and names
  local at=() ca_at=() ca_days=3650 server_days=825
  case ${SBX_PKI:-normal} in
    normal) ;;
    long) at=(faketime '2020-01-01 00:00:00'); ca_days=14610 server_days=14610 ;;
    expired) at=(faketime '2020-01-01 00:00:00'); ca_days=14610 server_days=30 ;;
    rootexpired) ca_at=(faketime '2019-01-01 00:00:00'); ca_days=365 ;;
    *) die "SBX_PKI: normal, long, expired or rootexpired" ;;
  esac
  local key=()
  case ${SBX_SERVER_KEY:-p256} in
    p256) key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1) ;;
    p384) key=(-newkey ec -pkeyopt ec_paramgen_curve:secp384r1) ;;
    rsa2048) key=(-newkey rsa:2048) ;;
    ed25519) key=(-newkey ed25519) ;;
    *) die "SBX_SERVER_KEY: p256, p384, rsa2048 or ed25519" ;;
  esac
  local names
  case ${SBX_SERVER_NAMES:-all} in
    all) names="subjectAltName=IP:1.1.1.1,IP:8.8.8.8,DNS:$RNAME"$'\n' ;;
    ip-only) names='subjectAltName=IP:1.1.1.1,IP:8.8.8.8'$'\n' ;;
    cn-only) names= ;;
    *) die "SBX_SERVER_NAMES: all, ip-only or cn-only" ;;
  esac
  [ ${#ca_at[@]} -gt 0 ] || ca_at=("${at[@]}")
  "${ca_at[@]}" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$d/ca.key" -out "$d/ca.pem" \
    -days $ca_days -subj "/CN=Sandbox Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" >/dev/null 2>&1
  openssl req "${key[@]}" -nodes -keyout "$d/server.key" -out "$d/server.csr" \
    -subj "/CN=$RNAME" >/dev/null 2>&1
  printf '%sbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' "$names" >"$d/ext.cnf"
  "${at[@]}" openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial -out "$d/server.pem" \
    -days $server_days -extfile "$d/ext.cnf" >/dev/null 2>&1
  [ -s "$d/server.pem" ] || die "no server certificate made"
}

gen_configs() {
  local c=$ST/conf n; mkdir -p "$c"
  {
    echo 'server:'
    echo '    local-zone: "." static'          # everything else: NXDOMAIN, never recursion
    for n in "${!ZONE_A[@]}"; do
      echo "    local-zone: \"$n.\" static"
      echo "    local-data: \"$n. 300 IN A ${ZONE_A[$n]}\""
    done
  } >"$c/zone.conf"
  local common='    use-syslog: no
    logfile: ""
    username: ""
    chroot: ""
    num-threads: 1
    do-ip6: no
    interface-automatic: no
    access-control: 0.0.0.0/0 allow
    module-config: "iterator"
    do-not-query-localhost: yes
    outgoing-interface: 127.0.0.1'
  {
    echo 'server:'; echo "$common"
    echo "    directory: \"$ST\""; echo "    pidfile: \"$ST/unbound-inet.pid\""
    echo '    interface: 1.1.1.1@53'; echo '    interface: 8.8.8.8@53'
    [ "$SCN_192" = listen ] && echo '    interface: 192.0.2.53@53'
    if [ "$DOT" = unbound ]; then echo '    interface: 1.1.1.1@853'; echo '    tls-port: 853'; fi
    if [ "$DOH" = unbound ]; then
      echo '    interface: 1.1.1.1@443'; echo '    https-port: 443'; echo '    http-endpoint: "/dns-query"'
    fi
    echo "    tls-service-key: \"$ST/pki/server.key\""; echo "    tls-service-pem: \"$ST/pki/server.pem\""
    echo "include: \"$c/zone.conf\""
    echo 'remote-control:'; echo '    control-enable: no'
  } >"$c/unbound-inet.conf"
  {
    echo 'server:'; echo "$common"
    echo "    directory: \"$ST\""; echo "    pidfile: \"$ST/unbound-dev.pid\""
    echo '    interface: 127.0.0.1@15353'
    echo "include: \"$c/zone.conf\""
    echo 'remote-control:'; echo '    control-enable: no'
  } >"$c/unbound-dev.conf"
  local st=${SBX_DOH_JSON_STATUS:-200} map='' re
  for n in "${!ZONE_A[@]}"; do
    re="^/dns-query\\?(.*&)?name=${n//./\\.}\\.?(&|\$)"
    map+="  newDOHResponseMapEntry([[$re]], $st, [[{\"Status\":0,\"TC\":false,\"RD\":true,\"RA\":true,\"AD\":false,\"CD\":false,\"Question\":[{\"name\":\"$n.\",\"type\":1}],\"Answer\":[{\"name\":\"$n.\",\"type\":1,\"TTL\":300,\"data\":\"${ZONE_A[$n]}\"}]}]], {[\"content-type\"]=\"application/dns-json\"}),
"
  done
  map+="  newDOHResponseMapEntry([[^/dns-query\\?(.*&)?name=]], $st, [[{\"Status\":3,\"TC\":false,\"RD\":true,\"RA\":true,\"AD\":false,\"CD\":false}]], {[\"content-type\"]=\"application/dns-json\"}),
"
  cat >"$c/dnsdist.conf" <<EOF
setSecurityPollSuffix("")
setLocal("127.0.0.1:5399")
addACL("0.0.0.0/0")
newServer({address="1.1.1.1:53", name="unbound", healthCheckMode="up"})
addDOHLocal("1.1.1.1:443", "$ST/pki/server.pem", "$ST/pki/server.key", {"/dns-query"}, {reusePort=true})
getDOHFrontend(0):setResponsesMap({
$map})
EOF
}

start_bg() { # name netns cmd... ; server runs in foreground mode, PID recorded (ip netns exec execs it)
  local name=$1 ns=$2; shift 2
  ip netns exec "$ns" "$@" </dev/null >"$ST/$name.log" 2>&1 &
  echo $! >"$ST/$name.srvpid"
}

start_bg_open_stdin() { # like start_bg, but s_server ends when its standard input does: a FIFO it holds open itself never does
  local name=$1 ns=$2; shift 2
  mkfifo "$ST/$name.stdin"
  ip netns exec "$ns" "$@" <>"$ST/$name.stdin" >"$ST/$name.log" 2>&1 &
  echo $! >"$ST/$name.srvpid"
}

wait_listen() { # ns proto(t|u) addr:port
  local i
  for i in $(seq 1 200); do
    nsx "$1" ss -Hln"$2" 2>/dev/null | awk '{print $4}' | grep -qx "$3" && return 0
    sleep 0.05
  done
  die "nothing listening on $3/$2 in $1 (see $ST/*.log)"
}

# static_tool NAME: $ST/NAME, the static build of NAME.c beside this script,
# compiled once for each version of the source and of the compiler and kept
# under $BASE/tools for every sandbox after (concurrent ones share it).
static_tool() {
  local src=$HERE/$1.c sum out
  sum=$( { cat "$src"; gcc --version | head -n 1; } | sha256sum | cut -c1-16)
  out=$BASE/tools/$1-$sum
  mkdir -p "$BASE/tools"
  ( flock 9
    [ -x "$out" ] || { gcc -O2 -static -o "$out.tmp" "$src" && mv "$out.tmp" "$out"; }
  ) 9>"$BASE/tools/.lock" || return 1
  cp "$out" "$ST/$1"
}

cmd_up() {
  local t=$(now)
  [ "$(id -u)" = 0 ] || die "must be root"
  ip netns list | grep -qE "^($DEV|$INET)( |$)" && die "sandbox $ID already up (run: $0 down)"
  rm -rf "$ST"; mkdir -p "$ST"
  # the device's fake xray and lumod: one static program copied under each name
  static_tool fake_core || die "cannot build the fake core"
  static_tool old_kernel || die "cannot build the old-kernel launcher"
  gen_pki; gen_configs
  ip netns add "$INET"; ip netns add "$DEV"
  ip link add vd0 netns "$DEV" type veth peer name vi0 netns "$INET"   # never exists in host netns
  for n in "$DEV" "$INET"; do ip -n "$n" link set lo up; done
  nsx "$DEV" sysctl -qw net.ipv6.conf.vd0.disable_ipv6=1
  nsx "$INET" sysctl -qw net.ipv6.conf.vi0.disable_ipv6=1
  ip -n "$DEV" link set vd0 up; ip -n "$INET" link set vi0 up
  ip -n "$INET" addr add $GW_IP/30 dev vi0
  case ${SBX_NET:-ipv4} in
    ipv4)
      ip -n "$DEV" addr add $DEV_IP/30 dev vd0
      ip -n "$DEV" route add default via $GW_IP dev vd0 ;;
    ipv6only)
      nsx "$DEV" sysctl -qw net.ipv6.conf.vd0.disable_ipv6=0
      ip -n "$DEV" addr add $DEV_IP6/64 dev vd0 nodad
      ip -n "$DEV" -6 route add default via $GW_IP6 dev vd0 ;;
    *) die "SBX_NET: ipv4 or ipv6only" ;;
  esac
  echo "${SBX_NET:-ipv4}" >"$ST/net"
  ip -n "$INET" addr add 1.1.1.1/32 dev lo
  ip -n "$INET" addr add 8.8.8.8/32 dev lo
  [ "$SCN_192" = timeout ] || ip -n "$INET" addr add 192.0.2.53/32 dev lo
  assert_isolated
  log "netns ready in $(elapsed "$t")s; dev routes: $(ip -n "$DEV" route | tr '\n' ';') inet routes: $(ip -n "$INET" route | tr '\n' ';')"
  start_bg unbound-inet "$INET" unbound -d -c "$ST/conf/unbound-inet.conf"
  start_bg unbound-dev "$DEV" unbound -d -c "$ST/conf/unbound-dev.conf"
  local pki=(-cert "$ST/pki/server.pem" -key "$ST/pki/server.key") go
  # shellcheck disable=SC2206
  go=(${SBX_GO_SERVER:-})
  case $DOH in
    dnsdist) start_bg dnsdist "$INET" dnsdist --supervised --disable-syslog -C "$ST/conf/dnsdist.conf" ;;
    unbound|none) ;;
    # shellcheck disable=SC2086
    s_server) start_bg_open_stdin openssl-doh "$INET" openssl s_server -quiet -www -accept 1.1.1.1:443 "${pki[@]}" ${SBX_S_SERVER:-} ;;
    # shellcheck disable=SC2086
    go) start_bg go-doh "$INET" env ${SBX_GO_SERVER_ENV:-} "${go[0]}" serve 1.1.1.1:443 "$ST/pki/server.pem" "$ST/pki/server.key" "${go[@]:1}" ;;
    *) die "SBX_DOH: dnsdist, unbound, s_server, go or none" ;;
  esac
  case $DOT in
    unbound|none) ;;
    client-cert-tls1.2|client-cert-tls1.3)
      local version=${DOT#client-cert-}
      start_bg_open_stdin openssl-dot "$INET" openssl s_server -quiet -accept 1.1.1.1:853 -cert "$ST/pki/server.pem" \
        -key "$ST/pki/server.key" -Verify 1 -verify_return_error "-${version//./_}" ;;
    # shellcheck disable=SC2086
    s_server) start_bg_open_stdin openssl-dot "$INET" openssl s_server -quiet -accept 1.1.1.1:853 "${pki[@]}" ${SBX_S_SERVER:-} ;;
    # shellcheck disable=SC2086
    go) start_bg go-dot "$INET" env ${SBX_GO_SERVER_ENV:-} "${go[0]}" serve 1.1.1.1:853 "$ST/pki/server.pem" "$ST/pki/server.key" "${go[@]:1}" ;;
    *) die "SBX_DOT: unbound, client-cert-tls1.2, client-cert-tls1.3, s_server, go or none" ;;
  esac
  wait_listen "$INET" u 1.1.1.1:53; wait_listen "$INET" u 8.8.8.8:53; wait_listen "$DEV" u 127.0.0.1:15353
  [ "$DOT" = none ] || wait_listen "$INET" t 1.1.1.1:853
  [ "$DOH" = none ] || wait_listen "$INET" t 1.1.1.1:443
  case $SCN_192 in
    dnat) for p in udp tcp; do nsx "$DEV" iptables -t nat -A OUTPUT -p $p -d 192.0.2.53 --dport 53 -j DNAT --to-destination 1.1.1.1:53; done ;;
    redirect) for p in udp tcp; do nsx "$DEV" iptables -t nat -A OUTPUT -p $p -d 192.0.2.53 --dport 53 -j REDIRECT --to-ports 15353; done ;;
  esac
  [ -n "${SBX_IPT_SCRIPT:-}" ] && nsx "$DEV" bash "$SBX_IPT_SCRIPT"
  log "sandbox $ID up in $(elapsed "$t")s (192.0.2.53: $SCN_192, DoH: $DOH, DoT: $DOT)"
}

# ---------------------------------------------------------------- down
alive() { # running and not a zombie (zombies of a detached 'up' wait for PID 1 to reap them)
  local s; s=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$s" ] && [ "$s" != Z ]
}

cmd_down() {
  local t=$(now) f p
  for f in "$ST"/*.srvpid; do
    [ -e "$f" ] || continue; p=$(cat "$f")
    case "$(cat /proc/$p/comm 2>/dev/null)" in unbound|dnsdist|openssl|go-oracle) kill "$p" ;; esac
  done
  for f in "$ST"/*.srvpid; do
    [ -e "$f" ] || continue; p=$(cat "$f")
    for _ in $(seq 1 60); do alive "$p" || break; sleep 0.05; done
    if alive "$p"; then case "$(cat /proc/$p/comm 2>/dev/null)" in unbound|dnsdist|openssl|go-oracle) log "SIGKILL $p"; kill -9 "$p" ;; esac; fi
  done
  for n in "$DEV" "$INET"; do ip netns list | grep -qE "^$n( |$)" && ip netns del "$n"; done
  rm -rf "$ST"
  log "sandbox $ID down in $(elapsed "$t")s"
}

# ---------------------------------------------------------------- exec
cmd_exec() {
  [ "${1:-}" = -- ] && shift
  [ $# -gt 0 ] || die "exec needs a command"
  assert_isolated
  local rc=0
  timeout --kill-after=5 "${SBX_TIMEOUT:-120}" \
    nsenter --net="/run/netns/$DEV" unshare --mount --pid --ipc --fork --propagation private --kill-child -- "$SELF" _inner "$@" || rc=$?
  return $rc
}

# list_changes UPPER ROOT: every file in the device's writable layers (the overlay's
# upper dir, the /tmp and /run tmpfs) with its type, size and modification time,
# and every System V IPC object of the device's own IPC namespace.
list_changes() {
  local layer t
  for layer in "upper:$1" "/tmp:$2/tmp" "/run:$2/run"; do
    (cd "${layer#*:}" && find . -xdev -printf "${layer%%:*} %p %y %s %T@\n")
  done | sort
  for t in shm msg sem; do tail -n +2 "/proc/sysvipc/$t" | sed "s/^/ipc-$t /"; done
}

# make_readonly ROOT BINDS: remounts every mount at or under ROOT read-only, except
# the bind-mounted directories of BINDS ("src:dst ..."), where the caller collects output.
make_readonly() {
  local root=$1 keep=" " b m
  for b in $2; do [ -d "${b%%:*}" ] && keep+="$root${b#*:} "; done
  awk '{print $5}' /proc/self/mountinfo | while read -r m; do
    case $m in "$root" | "$root"/*) ;; *) continue ;; esac
    [[ $keep == *" $m "* ]] && continue
    mount -o remount,bind,ro "$m" || die "cannot make $m read-only"
  done
}

# bare_root ROOT: the bare device's own files in the empty ROOT: busybox and its
# applets, the directories every device has, and the static emulators for ARM
# binaries (bind-mounted: nothing else of this machine is visible).
bare_root() {
  local r=$1 a q
  [[ $(file -b /bin/busybox) == *"statically linked"* ]] || die "bare device: /bin/busybox is not static (busybox-static)"
  mkdir -p "$r"/{bin,sbin,usr/bin,usr/sbin,etc,dev,proc,sys,tmp,run,root}
  cp /bin/busybox "$r/bin/busybox"
  for a in $("$r/bin/busybox" --list-full); do
    [ -e "$r/$a" ] || ln -s /bin/busybox "$r/$a"
  done
  for q in qemu-arm-static qemu-aarch64-static; do
    [ -x "/usr/bin/$q" ] || die "bare device: /usr/bin/$q missing (qemu-user-static)"
    : >"$r/usr/bin/$q"
    mount --bind "/usr/bin/$q" "$r/usr/bin/$q"
  done
}

# Runs as PID 1 of a fresh PID namespace, in a private mount namespace, inside $DEV.
cmd_inner() {
  # second, independent check from inside: the only way out is vd0 -> our inet netns
  dev_routes_as_made "$(ip route show default)" "$(ip -6 route show default)"
  [ "$(ip -o link show | awk -F': ' '{sub(/@.*/,"",$2); print $2}' | sort | tr '\n' ' ')" = "lo vd0 " ] || die "inner: unexpected links"
  local O=$ST/ovl R=$ST/root
  mkdir -p "$O" "$R"
  mount -t tmpfs -o mode=755 sbx-ovl "$O"; mkdir "$O/upper" "$O/work"
  local upper=$O/upper
  if [ "${SBX_BARE:-0}" = 1 ]; then
    mount -t tmpfs -o mode=755 sbx-root "$R"
    bare_root "$R"
    upper=$R
  else
    mount -t overlay sbx-root -o "lowerdir=/,upperdir=$O/upper,workdir=$O/work" "$R"
  fi
  mount --rbind /dev "$R/dev"
  mount -t proc proc "$R/proc"                  # /proc of the new PID ns
  mount -t sysfs sysfs "$R/sys"
  mount -t tmpfs -o mode=1777 tmp "$R/tmp"      # hides the host /tmp
  mount -t tmpfs -o mode=755 run "$R/run"
  # name resolution + trust store
  rm -f "$R/etc/resolv.conf" "$R/etc/hosts"
  printf 'nameserver 1.1.1.1\noptions timeout:1 attempts:2\n' >"$R/etc/resolv.conf"
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$R/etc/hosts"
  [ "${SBX_USE_HOSTS:-0}" = 1 ] && printf '1.1.1.1\t%s\n' "$RNAME" >>"$R/etc/hosts"
  if [ "${SBX_BARE:-0}" != 1 ]; then
    rm -rf "$R/etc/ssl/certs"; mkdir -p "$R/etc/ssl/certs"
    cp "$ST/pki/ca.pem" "$R/etc/ssl/certs/sandbox-test-ca.pem"
    cp "$ST/pki/ca.pem" "$R/etc/ssl/certs/ca-certificates.crt"
    openssl rehash "$R/etc/ssl/certs" 2>/dev/null || true
  fi
  # device fixtures
  mkdir -p "$R/online/lumo/bin" "$R/online/lumo/etc" "$R/online/lumo/libexec" "$R/tmp/lumo"
  cp "$ST/pki/ca.pem" "$R/online/lumo/etc/ca-certificates.crt"
  [ -e "$R/tmp/lumo/xray.json" ] || printf '{"log":{"loglevel":"warning"},"dns":{"servers":["1.1.1.1"]},"inbounds":[],"outbounds":[{"protocol":"freedom"}]}\n' >"$R/tmp/lumo/xray.json"
  if [ -n "${SBX_FIXTURES:-}" ]; then cp -a "$SBX_FIXTURES/." "$R/"; fi
  local b
  for b in ${SBX_BINDS:-}; do
    local src=${b%%:*} dst=$R${b#*:}
    if [ -d "$src" ]; then mkdir -p "$dst"; else mkdir -p "$(dirname "$dst")"; [ -e "$dst" ] || : >>"$dst"; fi
    mount --bind "$src" "$dst"
  done
  # fake processes: the static fake core copied under the process's name, so
  # cmdline/comm/exe all look right; it burns the share of a processor written
  # in "cpu" of its working directory.
  local fk args started=()
  for fk in ${SBX_FAKES-xray lumod}; do
    local U=${fk^^} cwd=/online/lumo/libexec/$fk
    [ -e "$R/online/lumo/bin/$fk" ] || cp "$ST/fake_core" "$R/online/lumo/bin/$fk"
    local envv=SBX_${U}_ENV argv=SBX_${U}_ARGS cpuv=SBX_${U}_CPU
    case $fk in
      xray) args=${!argv:-run -c /tmp/lumo/xray.json}; envs=${!envv-SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt XRAY_LOCATION_ASSET=/online/lumo/share/xray} ;;
      *)    args=${!argv:-run}; envs=${!envv-LUMO_HOME=/online/lumo SSL_CERT_FILE=/online/lumo/etc/ca-certificates.crt} ;;
    esac
    mkdir -p "$R$cwd"; echo "${!cpuv:-0}" >"$R$cwd/cpu"
    # shellcheck disable=SC2086
    chroot "$R" /bin/sh -c "cd $cwd && exec /usr/bin/env -i $envs /online/lumo/bin/$fk $args" </dev/null >/dev/null 2>&1 &
    started+=("$!:$fk")
  done
  # each fake under its own name before CMD starts (or gone: a fixture's own
  # file at the fake's path may end at once); on a busy machine that can take
  # a while
  local f n
  for f in "${started[@]}"; do
    for n in $(seq 100); do
      [ -e "$R/proc/${f%%:*}" ] || break
      [ "$(cat "$R/proc/${f%%:*}/comm" 2>/dev/null)" = "${f#*:}" ] && break
      sleep 0.05
    done
  done
  # the old-kernel launcher, where asked for, wraps the command
  local wrap=()
  if [ -n "${SBX_KERNEL:-}" ]; then
    mkdir -p "$R/opt/lumo-sbx"; : >"$R/opt/lumo-sbx/old_kernel"
    mount --bind "$ST/old_kernel" "$R/opt/lumo-sbx/old_kernel"
    wrap=(/opt/lumo-sbx/old_kernel)
    [ -n "${SBX_KERNEL_REPORT:-}" ] && wrap+=(-r "$SBX_KERNEL_REPORT")
    [ -n "${SBX_POOL:-}" ] && wrap+=(-p "$SBX_POOL")
    wrap+=("$SBX_KERNEL")
  fi
  sleep 0.1
  [ -n "${SBX_CHANGES:-}" ] && list_changes "$upper" "$R" >"$SBX_CHANGES.before"
  if [ "${SBX_READONLY:-0}" = 1 ]; then make_readonly "$R" "${SBX_BINDS:-}" || die "read-only device failed"; fi
  local rc=0
  chroot "$R" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${SBX_PASSENV:-} /bin/sh -c 'cd / && exec "$@"' sh "${wrap[@]}" "$@" || rc=$?
  [ -n "${SBX_CHANGES:-}" ] && list_changes "$upper" "$R" >"$SBX_CHANGES.after"
  exit $rc   # PID 1 exits -> kernel SIGKILLs every process left in this PID ns
}

# ---------------------------------------------------------------- selftest
cmd_selftest() {
  local d; d=$(mktemp -d "$BASE/selftest.XXXX")
  mkdir -p "$d/fx/sbx"
  cat >"$d/fx/sbx/selftest.sh" <<'EOS'
#!/bin/bash
pass=0 fail=0
ok() { echo "PASS: $1"; pass=$((pass+1)); }
ko() { echo "FAIL: $1 :: $2"; fail=$((fail+1)); }
t() { local name=$1 want=$2; shift 2; local out; out=$("$@" 2>&1); if grep -qE -- "$want" <<<"$out"; then ok "$name"; else ko "$name" "$(head -c 300 <<<"$out" | tr '\n' '|')"; fi; }
Q=AAABAAABAAAAAAAAB2V4YW1wbGUDY29tAAABAAE
echo "ip route: $(ip route | tr '\n' ';')"
t "udp 127.0.0.1:15353"   '^93\.184\.216\.34$' dig +time=1 +tries=1 -p 15353 @127.0.0.1 example.com A +short
t "udp 1.1.1.1:53"        '^93\.184\.216\.34$' dig +time=1 +tries=1 @1.1.1.1 example.com A +short
t "udp 8.8.8.8:53"        '^198\.51\.100\.7$'  dig +time=1 +tries=1 @8.8.8.8 example.net A +short
t "tcp 8.8.8.8:53"        '^198\.51\.100\.7$'  dig +tcp +time=1 +tries=1 @8.8.8.8 example.net A +short
t "nxdomain elsewhere"    'status: NXDOMAIN'   dig +time=1 +tries=1 @1.1.1.1 www.google.com A
t "192.0.2.53:53 ($SBX_192)" "${WANT192}"     dig +time=1 +tries=1 @192.0.2.53 example.com A
t "kdig DoT"              '93\.184\.216\.34'   kdig +tls-ca +tls-hostname=one.one.one.one @1.1.1.1 example.com A +short
t "kdig DoH (RFC8484)"    '93\.184\.216\.34'   kdig +https +tls-ca @1.1.1.1 example.com A +short
t "openssl DoT handshake" 'Verification: OK'   sh -c 'echo | timeout 5 openssl s_client -brief -connect 1.1.1.1:853 -servername one.one.one.one -verify_return_error 2>&1'
t "curl JSON h1.1"        '^HTTP/1.1 200'      curl -sS -i --http1.1 --max-time 5 -H 'accept: application/dns-json' 'https://1.1.1.1/dns-query?name=example.com&type=A'
t "curl JSON h2"          '^HTTP/2 200'        curl -sS -i --http2 --max-time 5 -H 'accept: application/dns-json' 'https://1.1.1.1/dns-query?name=example.com&type=A'
t "curl JSON body"        '"data":"93.184.216.34"' curl -sS --max-time 5 -H 'accept: application/dns-json' 'https://1.1.1.1/dns-query?name=example.com&type=A'
t "curl RFC8484 GET"      '^HTTP/2 200 application/dns-message' curl -sS -o /dev/null -w 'HTTP/%{http_version} %{http_code} %{content_type}' --max-time 5 "https://1.1.1.1/dns-query?dns=$Q"
t "getent resolver name"  '^1\.1\.1\.1 +one\.one\.one\.one' getent hosts one.one.one.one
t "curl via host name"    '^HTTP/[0-9.]+ 200'  curl -sS -i --max-time 5 -H 'accept: application/dns-json' 'https://one.one.one.one/dns-query?name=example.net&type=A'
t "iptables -t nat -S"    '^-P OUTPUT ACCEPT'  iptables -t nat -S
t "iptables -t mangle -S" '^-P PREROUTING ACCEPT' iptables -t mangle -S
t "ip6tables -S"          '^-P INPUT ACCEPT'   ip6tables -S
t "netstat -ln own only"  '127\.0\.0\.1:15353' netstat -ln
if netstat -ln | grep -qE '1\.1\.1\.1:|8\.8\.8\.8:'; then ko "netstat hides servers" "$(netstat -ln | head)"; else ok "netstat hides inet servers"; fi
t "fixtures"              'ca-certificates.crt' ls -l /online/lumo/bin/xray /online/lumo/etc/ca-certificates.crt /tmp/lumo/xray.json /etc/ssl/certs
for n in xray lumod; do
  pid=$(for p in /proc/[0-9]*; do [ "$(cat $p/comm 2>/dev/null)" = $n ] && echo ${p#/proc/}; done | head -1)
  if [ -n "$pid" ]; then ok "process $n pid=$pid exe=$(readlink /proc/$pid/exe) cmdline=[$(tr '\0' ' ' </proc/$pid/cmdline)] environ=[$(tr '\0' ' ' </proc/$pid/environ)]"; else ko "process $n" "not found"; fi
done
echo "ps: $(ps -eo pid=,comm= | tr -s ' \n' ' ')"
pid=$(for p in /proc/[0-9]*; do [ "$(cat $p/comm 2>/dev/null)" = xray ] && echo ${p#/proc/}; done | head -1)
a=$(awk '{print $14+$15}' /proc/$pid/stat); s=${EPOCHREALTIME/./}; sleep 3; b=$(awk '{print $14+$15}' /proc/$pid/stat); e=${EPOCHREALTIME/./}
pct=$(( (b-a) * 100 * 10000 / ((e-s)/100) / $(getconf CLK_TCK) ))
echo "xray cpu: $((b-a)) ticks in $(( (e-s)/1000 )) ms = ${pct}% of one CPU (target ${SBX_XRAY_CPU}%)"
if [ $(( pct - SBX_XRAY_CPU )) -le 6 ] && [ $(( SBX_XRAY_CPU - pct )) -le 6 ]; then ok "xray cpu within 6 points"; else ko "xray cpu" "$pct vs $SBX_XRAY_CPU"; fi
echo "$pass passed, $fail failed"
[ $fail = 0 ]
EOS
  chmod +x "$d/fx/sbx/selftest.sh"
  local want
  case $SCN_192 in
    refused) want='connection.refused' ;; timeout) want='timed.out' ;; *) want='status:.NOERROR' ;;
  esac
  local rc=0
  SBX_FIXTURES=$d/fx SBX_PASSENV="SBX_192=$SCN_192 WANT192=$want SBX_XRAY_CPU=${SBX_XRAY_CPU:-0}" \
    SBX_XRAY_CPU=${SBX_XRAY_CPU:-0} cmd_exec /sbx/selftest.sh || rc=$?
  rm -rf "$d"
  return $rc
}

# ---------------------------------------------------------------- main
case "${1:-}" in
  install) cmd_install ;;
  up) cmd_up ;;
  down) cmd_down ;;
  check) assert_isolated; log "isolation OK" ;;
  exec) shift; cmd_exec "$@" ;;
  _inner) shift; cmd_inner "$@" ;;
  run) shift; trap cmd_down EXIT; trap 'exit 130' INT TERM; cmd_up; cmd_exec "$@" ;;
  selftest) trap cmd_down EXIT; trap 'exit 130' INT TERM; cmd_up; cmd_selftest ;;
  *) sed -n '2,30p' "$SELF"; exit 2 ;;
esac
