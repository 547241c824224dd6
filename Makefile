# Thin wrappers over CMake. `make demo` and `make test` install what is
# missing first, so both work on a fresh Debian 12 machine.
BUILD    ?= build/release
ASAN     ?= build/asan
JOBS     ?= $(shell nproc)
DEMO_OUT ?= demo.png
GALLERY_OUT ?= gallery.png

.PHONY: all deps build demo test test-asan bench install clean docs python-api fuzz

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/tolvane demo -o $(DEMO_OUT)
	$(BUILD)/tolvane gallery $(DEMO_OUT) -o $(GALLERY_OUT) > /dev/null

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DTVN_SANITIZE=ON -DTVN_BUILD_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/tolvane_bench

# Fuzzing: every libFuzzer target of fuzz/ for FUZZ_SECONDS each (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer); fails on any finding.
FUZZ       ?= build/fuzz
FUZZ_SECONDS ?= 25
FUZZ_JOBS  ?= $(shell n=$$(nproc); [ $$n -gt 4 ] && n=4; echo $$n)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVN_FUZZ=ON \
	  -DTVN_BUILD_TESTS=OFF -DTVN_BUILD_BENCH=OFF -DTVN_BUILD_CLI=OFF
	cmake --build $(FUZZ) -j $(FUZZ_JOBS)
	bash fuzz/run_fuzzers.sh $(FUZZ) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf build

# docs/effects.md from the effect catalogue's own tables, then the API
# reference: HTML from tolvane.h in build/docs/html. Fails when an entry
# point of the header has no comment.
docs: build
	cmake --build $(BUILD) --target docs
	mkdir -p build/docs
	python3 python/tools/doxygen_filter.py include/tolvane.h > /dev/null
	doxygen docs/Doxyfile
	@grep -q TVN_CreateImage build/docs/html/tolvane_8h.html
	@if grep -E "Member (TVN_|BankAdrs).*\(function\) of file .* is not documented" build/docs/warnings.log; then \
	  echo "docs: the entry points above have no comment in include/tolvane.h"; exit 1; fi
	@echo "docs: build/docs/html/index.html"

# Rewrites python/tolvane/_api.py from the header (commit the result).
python-api:
	python3 python/tools/gen_api.py
