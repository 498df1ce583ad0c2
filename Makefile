# The two commands of the README, and a few more. Each installs what is
# missing first, so that on a fresh machine each alone does all the set-up.
# Each stage is a workflow in CMakePresets.json (configure, build, test),
# run by hand as `cmake --workflow --preset NAME`.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

.PHONY: all deps run test test-native test-sanitize test-windows test-fuzz bench fuzz dist format clean

all: deps
	cmake --preset native >/dev/null && cmake --build --preset native
	cmake --preset windows >/dev/null && cmake --build --preset windows
	cmake --preset windows-x86 >/dev/null && cmake --build --preset windows-x86

deps:
	@tools/install-deps

run: deps
	@tools/run

test: test-native test-sanitize test-fuzz test-windows

test-native: deps
	cmake --workflow --preset native

test-sanitize: deps
	cmake --workflow --preset sanitize

# The window's tests need a display and, for a whole run of Wine programs,
# one Wine server: tools/with-display provides both around the workflows,
# the 64-bit build's and the 32-bit build's.
test-windows: deps
	tools/with-display sh -c 'cmake --workflow --preset windows && cmake --workflow --preset windows-x86'

# The libFuzzer target against the reference loops, built with clang,
# FUZZ_SECONDS (60) long; make test runs it for 10 seconds.
fuzz: deps
	cmake --workflow --preset fuzz

test-fuzz: deps
	FUZZ_SECONDS=10 cmake --workflow --preset fuzz

bench: deps
	cmake --workflow --preset bench && tools/bench

# Two zips for Windows users, 64-bit and 32-bit: both programs (nothing to
# install), the README, its documents and the licence.
dist: deps
	tools/dist

format: deps
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build dist
