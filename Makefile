# Front door of the project. `make run` and `make test` install what they need first.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
# A compiler cache speeds up rebuilds on developer machines; builds work without it.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)

.PHONY: all deps build run test bench bench-quality test-asan fuzz install deb check-office clean \
  check-windows-compile windows-deps windows windows-installer check-windows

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

# Recall and precision of the detectors on a generated labelled corpus, and
# findings on Chinese text without personal data (the Chinese manual pages).
bench-quality: deps build
	./scripts/deps.sh --quality
	./$(BUILD)/veilwright_quality

# Installs the programs, desktop entry, icons, manual pages and bash
# completion under $(PREFIX), staged below $(DESTDIR) when given.
PREFIX ?= /usr/local
DESTDIR ?=
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, built in its own folder with Debian's hardening flags
# and without the tests; the .deb lands in $(DEB_BUILD).
DEB_BUILD ?= build-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
deb: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DVEILWRIGHT_TESTS=OFF $(LAUNCHER) \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) dpkg-buildflags --get CXXFLAGS) $$($(DEB_FLAGS) dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) dpkg-buildflags --get LDFLAGS)"
	cmake --build $(DEB_BUILD) -j$(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/*.deb

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# leaks of third-party libraries that live as long as the process are ignored.
test-asan: deps
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  $(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DVEILWRIGHT_SANITIZE=ON"

# libFuzzer targets, each run FUZZ_SECONDS seconds from its seed corpus.
FUZZ_SECONDS ?= 60
fuzz:
	./scripts/deps.sh --fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILWRIGHT_FUZZ=ON $(LAUNCHER)
	cmake --build build-fuzz -j$(JOBS)
	./scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The Windows side of core/platform/ compiled (not linked) with Debian's
# MinGW cross compiler, with the headers every file of it includes.
MINGW_CXX ?= x86_64-w64-mingw32-g++-posix
check-windows-compile:
	./scripts/deps.sh --windows
	@for f in core/platform/windows/*.cpp; do \
	  echo "  $$f"; \
	  $(MINGW_CXX) -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I. -DUNICODE -D_UNICODE "$$f" || exit 1; \
	done

# The Windows build: Debian's MinGW-w64 and libraries built from Debian's
# source packages into a cache outside the tree (scripts/windows/deps.sh).
WIN_BUILD ?= build-windows
WIN_CACHE ?= $(HOME)/.cache/veilwright-win
windows-deps:
	VEILWRIGHT_WIN_CACHE="$(WIN_CACHE)" ./scripts/windows/deps.sh

# The programs, and the zip that ships them with their DLLs and licences.
windows: windows-deps
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DVEILWRIGHT_WIN_PREFIX="$(WIN_CACHE)/prefix" -DCMAKE_BUILD_TYPE=Release $(LAUNCHER)
	cmake --build $(WIN_BUILD) -j$(JOBS)
	VEILWRIGHT_WIN_CACHE="$(WIN_CACHE)" ./scripts/windows/package.sh $(WIN_BUILD)

# The same folder as a per-user NSIS installer.
windows-installer: windows
	VEILWRIGHT_WIN_CACHE="$(WIN_CACHE)" ./scripts/windows/package.sh $(WIN_BUILD) --installer

# What the Windows build holds, run under Wine (not part of `make test`);
# its command line is compared with the Linux build's.
check-windows: windows-installer build
	VEILWRIGHT_WIN_CACHE="$(WIN_CACHE)" ./scripts/windows/check.sh $(WIN_BUILD) $(BUILD)

# Every C++ source as .clang-format lays it out.
format-check:
	@command -v clang-format >/dev/null || ./scripts/deps.sh --format
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# Copies of planted documents must convert in LibreOffice wherever their
# originals do (not part of `make test`: LibreOffice is large); then deep
# mode runs over some 750 Word documents and workbooks written by
# LibreOffice, python-docx and openpyxl (scripts/real_docs.py). REAL_DOCS
# names a folder that keeps that corpus for the next run; without it a
# temporary folder is used and removed.
REAL_DOCS ?=
check-office: deps build
	./scripts/deps.sh --office
	python3 scripts/check_office.py $(BUILD)
	dir="$(REAL_DOCS)"; [ -n "$$dir" ] || dir=$$(mktemp -d); \
	  /usr/bin/python3 scripts/real_docs.py "$$dir" $(BUILD); rc=$$?; \
	  [ -n "$(REAL_DOCS)" ] || rm -rf "$$dir"; exit $$rc

clean:
	rm -rf $(BUILD) build-asan build-fuzz $(DEB_BUILD)
