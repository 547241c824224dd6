# Thin wrappers over CMake. `make demo` and `make test` install what is
# missing first, so both work on a fresh Debian 12 machine.
BUILD    ?= build/release
ASAN     ?= build/asan
JOBS     ?= $(shell nproc)
DEMO_OUT ?= demo.png

.PHONY: all deps build demo test test-asan bench docs install clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/tolvane demo -o $(DEMO_OUT)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DTVN_SANITIZE=ON -DTVN_BUILD_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/tolvane_bench

# docs/effects.md from the effect catalogue's own tables.
docs: build
	cmake --build $(BUILD) --target docs

install: build
	cmake --install $(BUILD)

clean:
	rm -rf build
