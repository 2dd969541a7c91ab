# Front door. CMake does the building; every target works from a fresh clone
# on a fresh Debian 12 machine, as root, and names what it needs, so that
# `make -j test` is safe.
SHELL := /bin/bash
NATIVE := build/native
ARMHF := build/armhf
ARM64 := build/arm64
X86_64 := build/x86_64-static
ASAN := build/asan
FUZZ := build/fuzz
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 1
# Static OpenSSL, nghttp2 and libcurl per architecture (tools/deps/build-openssl.sh,
# tools/deps/build-nghttp2.sh, tools/deps/build-curl.sh), kept in a cache outside the
# clone (LUMO_CACHE, default /var/cache/lumo-diag) by version, architecture
# and settings; these names link to the entries.
OPENSSL_ARMHF ?= build/openssl-armhf
OPENSSL_ARM64 ?= build/openssl-arm64
OPENSSL_AMD64 ?= build/openssl-amd64
NGHTTP2_ARMHF ?= build/nghttp2-armhf
NGHTTP2_ARM64 ?= build/nghttp2-arm64
NGHTTP2_AMD64 ?= build/nghttp2-amd64
CURL_ARMHF ?= build/curl-armhf
CURL_ARM64 ?= build/curl-arm64
CURL_AMD64 ?= build/curl-amd64
GO_FIXTURES := build/go-fixtures
GO_ORACLES := build/go-oracles
JOBS ?= $(shell nproc)
# Debian's Python runs the release tools (tools/release/*.py) and the schema check.
PYTHON := /usr/bin/python3
# DEPS: the groups of tools/deps/deps.sh that the targets install (empty: all of
# them; the demo takes only what it runs).
DEPS ?=

# The release: VERSION (also the banner's) and the commit; "-dirty" when
# tracked files have changes.
DIST := dist
VERSION := $(shell cat VERSION)
COMMIT := $(shell git rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
DIRTY := $(shell git status --porcelain --untracked-files=no 2>/dev/null | grep -q . && echo -dirty)
RELEASE_VERSION := $(VERSION)-g$(COMMIT)$(DIRTY)
RELEASE_FILE := $(DIST)/lumo-diag-$(RELEASE_VERSION)-linux
# Dates in build products are the commit's.
export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 0)
# RELEASE_ONLY=1: the static builds make the executable only (no unit tests).
RELEASE_ONLY ?=
# The end-to-end scenarios the ARM64 binary runs (the others run all that
# apply to them: each scenario's APPLIES_TO line).
E2E_ARM64 := frame,toolchain,encrypted,where,cpuwatch,bare,vm,y2038,entropy,package_note,clienthello

.PHONY: all deps libraries-armhf libraries-arm64 libraries-amd64 native armhf arm64 x86_64 build release release-check reproducible test arrows unit sanitize \
        sanitize-build build-checks fuzz-build fuzz fuzz-smoke e2e demo bench go-fixtures go-oracles

all: build

deps:
	bash tools/deps/deps.sh $(DEPS)

# our_libraries DEBIAN_ARCH,OPENSSL_DIR,CURL_DIR,NGHTTP2_DIR[,LABEL]: our
# static OpenSSL, nghttp2 and libcurl for the architecture (from the cache
# when it holds them). The times are a build machine's with 2 processors.
define our_libraries
	@echo "== $(or $(5),$(1)): OpenSSL and nghttp2 from Debian's sources, side by side (about 3 min the first time on a machine, then from the cache)"
	bash tools/deps/build-openssl.sh $(2) $(1) & openssl=$$!; bash tools/deps/build-nghttp2.sh $(4) $(1); nghttp2=$$?; \
	  wait $$openssl && [ $$nghttp2 = 0 ]
	@echo "== $(or $(5),$(1)): libcurl from Debian's source (about 2 min the first time, then from the cache)"
	bash tools/deps/build-curl.sh $(3) $(1) $(2) $(4)
endef
# libraries_args OPENSSL_DIR,CURL_DIR,NGHTTP2_DIR: where CMake finds them.
libraries_args = -DLUMO_OPENSSL_DIR=$(abspath $(1)) -DLUMO_CURL_DIR=$(abspath $(2)) -DLUMO_NGHTTP2_DIR=$(abspath $(3))
# The test, sanitizer and fuzzing builds link the x86-64 release's libraries.
TEST_LIBRARIES = $(call libraries_args,$(OPENSSL_AMD64),$(CURL_AMD64),$(NGHTTP2_AMD64))

# The test build, with the Go-built executables its unit tests read and the
# Go programs that judge certificate chains for them.
native: deps libraries-amd64 go-fixtures go-oracles
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TEST_LIBRARIES) >/dev/null
	cmake --build $(NATIVE) -j$(JOBS)

# Our libraries for each architecture, each their own target so that the
# longest chain (ARMv7's) can start first.
libraries-armhf: deps
	$(call our_libraries,armhf,$(OPENSSL_ARMHF),$(CURL_ARMHF),$(NGHTTP2_ARMHF),armv7)
libraries-arm64: deps
	$(call our_libraries,arm64,$(OPENSSL_ARM64),$(CURL_ARM64),$(NGHTTP2_ARM64))
libraries-amd64: deps
	$(call our_libraries,amd64,$(OPENSSL_AMD64),$(CURL_AMD64),$(NGHTTP2_AMD64))

# static_build DIR,TOOLCHAIN,CURL_DIR,DEBIAN_ARCH,ARCH,CMAKE_ARGS,BUILD_ARGS,OPENSSL_DIR,NGHTTP2_DIR:
# the static executable (cmake/TOOLCHAIN.cmake) with its package note,
# against the architecture's libraries (the target's libraries-DEBIAN_ARCH).
define static_build
	@echo "== $(5): lumo-diag (about 1 min from a fresh clone)"
	mkdir -p $(1)
	$(PYTHON) tools/release/package-note.py $(5) $(RELEASE_VERSION) $(8) $(3) $(9) >$(1)/package-note.json
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/$(2).cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
	  $(call libraries_args,$(8),$(3),$(9)) -DLUMO_PACKAGE_NOTE="$$(cat $(1)/package-note.json)" $(6) >/dev/null
	cmake --build $(1) -j$(JOBS) $(7)
	bash tools/release/check-static.sh $(1)/lumo-diag $(5)
endef

# ARMv7 (the device's), with its unit tests (run under qemu-arm) and their Go
# fixtures and chain verdicts (programs of this machine, which the tests start).
armhf: deps libraries-armhf $(if $(RELEASE_ONLY),,go-fixtures go-oracles)
	$(call static_build,$(ARMHF),armhf,$(CURL_ARMHF),armhf,armv7,-DBUILD_TESTING=$(if $(RELEASE_ONLY),OFF,ON),$(if $(RELEASE_ONLY),--target lumo-diag),$(OPENSSL_ARMHF),$(NGHTTP2_ARMHF))

arm64: deps libraries-arm64
	$(call static_build,$(ARM64),arm64,$(CURL_ARM64),arm64,arm64,-DBUILD_TESTING=OFF,--target lumo-diag,$(OPENSSL_ARM64),$(NGHTTP2_ARM64))

x86_64: deps libraries-amd64
	$(call static_build,$(X86_64),x86_64-static,$(CURL_AMD64),amd64,x86_64,-DBUILD_TESTING=OFF,--target lumo-diag,$(OPENSSL_AMD64),$(NGHTTP2_AMD64))

build: native armhf arm64 x86_64
	@ls -l $(NATIVE)/lumo-diag $(ARMHF)/lumo-diag $(ARM64)/lumo-diag $(X86_64)/lumo-diag

# dist/: the three static executables, their bill of materials, the
# third-party notices, a relink kit per executable and SHA256SUMS.
release: armhf arm64 x86_64
	bash tools/release/release.sh $(DIST) $(RELEASE_VERSION) $(ARMHF) $(ARM64) $(X86_64)

# What the release says of itself: the bill of materials against its schema
# and the linker's trace, each relink kit's README followed, the sources
# tarball and the advisories, the notices as committed; then the same bytes
# under a Turkish locale.
release-check: release
	bash tools/release/check-release.sh $(DIST) $(ARMHF) $(ARM64) $(X86_64)
	bash tools/release/check-locale.sh $(DIST) $(ARMHF) $(ARM64) $(X86_64)

# The release again from a fresh clone elsewhere: the same bytes.
reproducible: release
	bash tools/release/reproducible.sh $(DIST)

# The builds side by side first (their configure steps, links and downloads
# leave processors idle), their output kept together per target; then the
# checks one after another.
TEST_JOBS ?= 3
test:
	$(MAKE) -j$(TEST_JOBS) --output-sync=target libraries-armhf arrows build release sanitize-build fuzz-build
	$(MAKE) release-check unit sanitize fuzz-smoke build-checks e2e reproducible

# The dependency builds themselves: their frame's reuse and pruning; a pinned
# OpenSSL that the archive no longer serves still builds (the newest 3.5.x it
# serves); every executable built, test builds included, links our OpenSSL
# 3.5 and no shared one.
build-checks:
	bash tests/build/dep_frame_test.sh
	bash tests/build/openssl_pin_test.sh $(OPENSSL_AMD64)
	bash tests/build/linked_tls_test.sh $(NATIVE)/lumo-diag $(NATIVE)/lumo-tests $(ASAN)/lumo-tests \
	  $(ARMHF)/lumo-diag $(ARM64)/lumo-diag $(X86_64)/lumo-diag --static-only $(FUZZ)/cert_pool_fuzz

# Includes run one way only: main -> rooms -> report -> base.
arrows:
	bash tools/dev/check-arrows.sh

# Real Go-built executables from Debian packages for the build-information tests.
go-fixtures: deps
	bash tools/fixtures/go-fixtures.sh $(GO_FIXTURES)

# Debian's Go toolchains 1.19, 1.21, 1.22, 1.23 and 1.24 (fetched, never
# installed) and what each builds, offline: a Go TLS client as the core has
# it, which is also the core's executable in the end-to-end scenarios, for
# each architecture, and the program that gives the TLS unit tests crypto/x509's
# verdicts on certificate chains. All cached like the libraries: the first
# time on a machine about 7 processor-minutes (about 2 GB in the cache), then
# 5 s.
go-oracles: deps
	bash tools/fixtures/go-oracles.sh $(GO_ORACLES)

unit: native armhf go-fixtures go-oracles
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)
	ctest --test-dir $(ARMHF) --output-on-failure -j$(JOBS)

# Unit tests again with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
sanitize-build: deps libraries-amd64 go-fixtures go-oracles
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON $(TEST_LIBRARIES) >/dev/null
	cmake --build $(ASAN) -j$(JOBS) --target lumo-tests

sanitize: sanitize-build
	ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS)

# libFuzzer targets (clang 16): `make fuzz` runs each for FUZZ_SECONDS,
# FUZZ_JOBS of them at a time (e.g. FUZZ_JOBS=$(nproc)); the
# smoke run in `make test` for a few seconds each.
fuzz-build: deps libraries-amd64
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_FUZZ=ON \
	  $(TEST_LIBRARIES) >/dev/null
	cmake --build $(FUZZ) -j$(JOBS)

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh $(FUZZ) 5

# The release files end to end in the sandbox (ARMv7 and x86-64 every
# scenario that applies to them, ARM64 those of E2E_ARM64), and the
# dynamically linked test build under valgrind and with its allocations
# failing one at a time.
e2e: release native go-oracles
	bash tests/e2e/run.sh $(RELEASE_FILE)-x86_64 $(RELEASE_FILE)-armv7 \
	  $(RELEASE_FILE)-arm64:$(E2E_ARM64) $(NATIVE)/lumo-diag:valgrind,alloc_failures

# Only what the demo runs: the packages of the ARMv7 build and the sandbox,
# the ARMv7 executable (no unit tests).
demo:
	@echo "== demo: Debian packages for the ARMv7 build and the device sandbox (on a new machine about 210 MiB to fetch and install)"
	@$(MAKE) --no-print-directory armhf RELEASE_ONLY=1 DEPS="build armhf sandbox"
	@echo "== demo: the full report of the ARMv7 file on the simulated device (about 15 s)"
	bash tools/dev/demo.sh $(ARMHF)/lumo-diag

bench: native armhf x86_64
	bash bench/run.sh $(NATIVE)/lumo-diag $(ARMHF)/lumo-diag $(X86_64)/lumo-diag
