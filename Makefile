# make test  - install what is missing, build, run every test; then the same suite under ASan and
#              UBSan (build-asan/) and the threaded code's tests under TSan (build-tsan/)
# make run   - install what is missing, build, start the suite under ./run (a private root)
# make build - configure and build into build/ (binaries in build/bin)
# make asan  - only the ASan/UBSan pass;  make tsan - only the TSan pass (the runtime's, the
#              peer's and the web server's tests)
# make fuzz  - build, then run every libFuzzer target for FUZZ_SECONDS (default 60) each
# make format - lay every C++ file out as .clang-format says (make test checks it)

BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DSBX_WERROR=ON

.PHONY: all deps build test run fuzz clean asan tsan format

# The sanitizer trees are built with clang.
SAN_CMAKE = cmake -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

all: build

deps:
	@missing=$$(grep -v '^#' tools/packages.txt | while read -r p; do \
	    [ -n "$$p" ] && ! dpkg -s "$$p" >/dev/null 2>&1 && echo "$$p"; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	tools/check-format.sh
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory asan tsan

asan: deps
	$(SAN_CMAKE) -S . -B build-asan -DSBX_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	JOBS=$(JOBS) tools/sanitize-test.sh build-asan

# The folders whose code runs on several threads.
TSAN_TEST_DIRS ?= tests/runtime tests/peer tests/webserver/core tests/webserver/services

tsan: deps
	$(SAN_CMAKE) -S . -B build-tsan -DSBX_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	JOBS=$(JOBS) tools/sanitize-test.sh build-tsan $(TSAN_TEST_DIRS)

FUZZ_SECONDS ?= 60

fuzz: build
	@set -e; for f in $(BUILD)/bin/*_libfuzzer; do \
	  [ -x "$$f" ] || { echo "no libFuzzer targets (clang++ and libclang-rt-dev needed)"; exit 1; }; \
	  name=$$(basename "$$f" _libfuzzer); \
	  seeds=$$(find tests -type d -name "$$name.seeds" | head -n1); \
	  mkdir -p $(BUILD)/libfuzzer/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	    $(BUILD)/libfuzzer/corpus/$$name $$seeds; \
	done

format:
	tools/check-format.sh --fix

run: build
	tools/run-suite.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan
