# make test  - install what is missing, build, run every test; then the same suite under ASan and
#              UBSan (build-asan/) and the peer's tests under TSan (build-tsan/)
# make run   - install what is missing, build, start the suite under ./run (a private root)
# make build - configure and build into build/ (binaries in build/bin)
# make asan  - only the ASan/UBSan pass;  make tsan - only the TSan pass of the peer's tests
# make fuzz  - every fuzz target for FUZZ_SECONDS (default 300) each, in parallel, under ASan/UBSan

BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test run clean asan asan-build tsan fuzz

# The sanitizer trees are built with clang, whose fuzz targets are real libFuzzer programs.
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
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory asan tsan

FUZZ_SECONDS ?= 300

asan-build: deps
	$(SAN_CMAKE) -S . -B build-asan -DSBX_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

asan: asan-build
	JOBS=$(JOBS) tools/sanitize-test.sh build-asan

fuzz: asan-build
	SBX_FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tools/sanitize-test.sh build-asan tools/fuzz

tsan: deps
	$(SAN_CMAKE) -S . -B build-tsan -DSBX_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	JOBS=$(JOBS) tools/sanitize-test.sh build-tsan tests/peer

run: build
	tools/run-suite.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan
