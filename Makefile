# make test  - install what is missing, build, run every test
# make run   - install what is missing, build, start the suite under ./run (a private root)
# make build - configure and build into build/ (binaries in build/bin)

BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test run clean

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

run: build
	tools/run-suite.sh $(BUILD)

clean:
	rm -rf $(BUILD)
