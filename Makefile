# Front door. CMake does the building; every target works from a fresh clone
# on a fresh Debian 12 machine, as root, and names what it needs, so that
# `make -j test` is safe.
SHELL := /bin/bash
NATIVE := build/native
ARMHF := build/armhf
ASAN := build/asan
FUZZ := build/fuzz
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 1
CURL_ARMHF := build/curl-armhf
GO_FIXTURES := build/go-fixtures
JOBS ?= $(shell nproc)

.PHONY: all deps native armhf build test arrows unit sanitize fuzz-build fuzz fuzz-smoke e2e demo bench go-fixtures

all: build

deps:
	bash tools/deps.sh

native: deps
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(NATIVE) -j$(JOBS)

armhf: deps
	bash tools/build-curl.sh $(CURL_ARMHF)
	cmake -S . -B $(ARMHF) -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DLUMO_CURL_DIR=$(abspath $(CURL_ARMHF)) >/dev/null
	cmake --build $(ARMHF) -j$(JOBS)
	@file $(ARMHF)/lumo-diag | grep -q 'ELF 32-bit LSB executable, ARM, EABI5.*statically linked' \
	  || { file $(ARMHF)/lumo-diag; echo "armhf binary is not a static ARM executable"; exit 1; }

build: native armhf
	@ls -l $(NATIVE)/lumo-diag $(ARMHF)/lumo-diag

test: arrows build unit sanitize fuzz-smoke e2e

# Includes run one way only: main -> rooms -> report -> base.
arrows:
	bash tools/check-arrows.sh

# Real Go-built executables from Debian packages for the build-information tests.
go-fixtures: deps
	bash tools/go-fixtures.sh $(GO_FIXTURES)

unit: build go-fixtures
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)
	ctest --test-dir $(ARMHF) --output-on-failure -j$(JOBS)

# Unit tests again with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
sanitize: deps go-fixtures
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j$(JOBS) --target lumo-tests
	ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS)

# libFuzzer targets (clang 16): `make fuzz` runs each for FUZZ_SECONDS,
# FUZZ_JOBS of them at a time (e.g. FUZZ_JOBS=$(nproc)); the
# smoke run in `make test` for a few seconds each.
fuzz-build: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_FUZZ=ON >/dev/null
	cmake --build $(FUZZ) -j$(JOBS)

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh $(FUZZ) 5

e2e: build
	bash tests/e2e/run.sh $(NATIVE)/lumo-diag $(ARMHF)/lumo-diag

demo: armhf
	bash tools/demo.sh $(ARMHF)/lumo-diag

bench: build
	bash bench/run.sh $(NATIVE)/lumo-diag $(ARMHF)/lumo-diag
