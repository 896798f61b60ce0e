# Front door of the project. `make run` and `make test` install what they need first.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
# A compiler cache speeds up rebuilds on developer machines; builds work without it.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)

.PHONY: all deps build run test bench test-asan fuzz check-office clean

all: build

deps:
	./scripts/deps.sh

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(LAUNCHER)
	cmake --build $(BUILD) -j$(JOBS)

run: deps build
	./$(BUILD)/veilwright

# Window tests need a display; xvfb-run gives each test run its own.
test: deps build
	xvfb-run -a -s "-screen 0 1920x1200x24" \
	  ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300

bench: deps build
	./bench/compare.sh $(BUILD)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# leaks of third-party libraries that live as long as the process are ignored.
test-asan: deps
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  $(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DVEILWRIGHT_SANITIZE=ON"

# libFuzzer targets, each run FUZZ_SECONDS seconds from its seed corpus.
FUZZ_SECONDS ?= 60
fuzz:
	./scripts/deps.sh --fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILWRIGHT_FUZZ=ON
	cmake --build build-fuzz -j$(JOBS)
	./scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Copies of planted documents must convert in LibreOffice wherever their
# originals do (not part of `make test`: LibreOffice is large).
check-office: deps build
	./scripts/deps.sh --office
	python3 scripts/check_office.py $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
