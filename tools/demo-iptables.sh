#!/bin/bash
# Packet-filter rules of the demo device, as a gateway sets them up: DNS from
# the machines behind it goes to the core's own listener, their TCP traffic is
# marked for the core. PREROUTING only: the device's own queries are untouched.
set -euo pipefail
iptables -t nat -A PREROUTING -i br-lan -p udp --dport 53 -j REDIRECT --to-ports 15353
iptables -t nat -A PREROUTING -i br-lan -p tcp --dport 53 -j REDIRECT --to-ports 15353
iptables -t mangle -N LUMO
iptables -t mangle -A LUMO -d 127.0.0.0/8 -j RETURN
iptables -t mangle -A LUMO -d 192.168.0.0/16 -j RETURN
iptables -t mangle -A LUMO -p tcp -j MARK --set-mark 0x1
iptables -t mangle -A PREROUTING -i br-lan -j LUMO
ip6tables -A INPUT -i br-lan -p udp --dport 53 -j DROP
