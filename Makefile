# Front door of the project. `make run` and `make test` install what they need first.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps build run test bench test-asan clean

all: build

deps:
	./scripts/deps.sh

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

run: deps build
	./$(BUILD)/veilwright

# Window tests need a display; xvfb-run gives each test run its own.
test: deps build
	xvfb-run -a -s "-screen 0 1920x1200x24" \
	  ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300

bench: deps build
	./bench/compare.sh $(BUILD)

test-asan: deps
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DVEILWRIGHT_SANITIZE=ON"

clean:
	rm -rf $(BUILD) build-asan
