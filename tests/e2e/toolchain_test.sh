#!/bin/bash
# Section 1: the core's Go toolchain, with executables at the candidate paths.
APPLIES_TO="armhf arm64 x86_64 native"
source "$(dirname "$0")/lib.sh"

# go_elf VERSION: a minimal 64-bit little-endian ELF file whose only writable
# segment holds an inline Go build-information record with that version.
go_elf() {
  local v=$1 n=${#1}
  le() { local i; for ((i = 0; i < $2; i++)); do printf "\\x$(printf %02x $((($1 >> (8 * i)) & 255)))"; done; }
  {
    printf '\x7fELF\x02\x01\x01'; le 0 9                       # ident: 64-bit, little-endian
    le 2 2; le 62 2; le 1 4; le 0 8; le 64 8; le 0 8           # type, machine, version, entry, phoff, shoff
    le 0 4; le 64 2; le 56 2; le 1 2; le 64 2; le 0 2; le 0 2   # flags, ehsize, phentsize, phnum, sh*
    le 1 4; le 6 4; le 128 8; le 65536 8; le 65536 8           # PT_LOAD, PF_R|PF_W, offset, vaddr, paddr
    le $((32 + 2 + n)) 8; le $((32 + 2 + n)) 8; le 16 8        # filesz, memsz, align
    le 0 8                                                      # up to offset 128
    printf '\xff Go buildinf:\x08\x02'; le 0 16                # magic, pointer size, flags: inline
    le "$n" 1; printf '%s' "$v"; le 0 1                         # version, empty module information
  }
}

CHACHA='  beklenen şifre: ChaCha20-Poly1305 (bu işlemcide hızlı olan)'
AES="  beklenen şifre: AES-128-GCM — bu işlemcide ChaCha20'nin
  üçte biri hızında. Çekirdeği Go 1.24 ile derlemek bunu değiştirir."

# fixture DIR PATH VERSION|script: a file at PATH under the device root DIR.
fixture() {
  mkdir -p "$1$(dirname "$2")"
  if [ "$3" = script ]; then printf '#!/bin/sh\nexec sleep 1000\n' >"$1$2"; else go_elf "$3" >"$1$2"; fi
  chmod 755 "$1$2"
}

sandbox_up SBX_192=refused

for v in go1.24.7 go1.23.0 go1.22.5 go1.25.0 go1.21 "devel go1.25-8e5ab8d Tue Jan 2 10:00:00 2024 +0000"; do
  fx=$OUT/fx-${v%% *}; fixture "$fx" /online/lumo/bin/xray "$v"
  lumo SBX_FAKES= SBX_FIXTURES="$fx" --
  expect_clean_exit "$v"
  case $v in go1.24*|go1.23*) cipher=$CHACHA ;; *) cipher=$AES ;; esac
  expect_eq "built by $v" "$(section 1)" "  /online/lumo/bin/xray
  derleyen: $v
$cipher"
done

fx=$OUT/fx-script; fixture "$fx" /online/lumo/bin/xray script; fixture "$fx" /usr/local/bin/xray go1.22.5
fixture "$fx" /usr/bin/xray go1.24.7
lumo SBX_FAKES= SBX_FIXTURES="$fx" --
expect_eq "a script at the first path: the second is used" "$(section 1)" "  /usr/local/bin/xray
  derleyen: go1.22.5
$AES"

lumo SBX_FAKES= --
expect_eq "no core at all" "$(section 1)" "  çekirdek bulunamadı"

# A real Go executable from a Debian package at the third path, while the fake
# running core (a copy of bash: ELF, but not Go) sits at the first.
bash "$ROOT/tools/fixtures/go-fixtures.sh" "$ROOT/build/go-fixtures" >/dev/null
fx=$OUT/fx-real; mkdir -p "$fx/usr/bin"
[ "$ARCH" = armhf ] && real=armhf || real=amd64
cp "$ROOT/build/go-fixtures/$real/shfmt" "$fx/usr/bin/xray"
want=$(cat "$ROOT/build/go-fixtures/$real/expected")
lumo SBX_FIXTURES="$fx" --
expect_clean_exit "real Go executable"
expect_eq "real $real Go executable behind the fake running core" "$(section 1)" "  /usr/bin/xray
  derleyen: $want
$AES"

done_testing
