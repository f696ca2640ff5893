# One-command set-up: every target installs what is missing first. `run` and
# `install` need only the programs' packages and build only the programs; the
# others install what the tests need too and build everything.
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= 2
CMAKE_FLAGS ?=
# What a user runs (vanto-cli starts its two helpers).
PROGRAMS := vanto vanto-cli vanto-cli-sync vanto-cli-upload vanto-server

.PHONY: all deps deps-programs configure build programs test test-sanitize fuzz run bench install \
        clean screenshots soak deb package-test format-check

all: build

deps:
	@scripts/install-deps.sh

deps-programs:
	@scripts/install-deps.sh --programs

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps
	cmake -S . -B $(BUILD_DIR) -DVANTO_BUILD_TESTS=ON $(CMAKE_FLAGS)

# A tree that `make run` configured without the tests gets them back.
build: deps $(BUILD_DIR)/CMakeCache.txt
	@if grep -q '^VANTO_BUILD_TESTS:BOOL=OFF' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -DVANTO_BUILD_TESTS=ON $(CMAKE_FLAGS); fi
	cmake --build $(BUILD_DIR) -j$(JOBS)

# A new tree is configured without the tests; one that has them keeps them.
programs: deps-programs
	@test -f $(BUILD_DIR)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD_DIR) -DVANTO_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target $(PROGRAMS)

# Every C++ file laid out as .clang-format says; scripts/check-format.sh --fix
# rewrites those that are not.
format-check: deps
	scripts/check-format.sh

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) -LE fuzz

# The soak suites in their long forms (load for 5 minutes, 200 crash rounds...);
# `make test` runs their short forms.
soak: build
	cd $(BUILD_DIR) && VANTO_SOAK=long ctest --output-on-failure -L soak

# Every test again, with AddressSanitizer and UndefinedBehaviorSanitizer (the
# CLI links dynamically: the sanitizers' runtime cannot be linked static).
SANITIZE_DIR ?= build-sanitize
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DVANTO_SANITIZE=ON -DVANTO_CLI_STATIC=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j$(JOBS)
	cd $(SANITIZE_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -LE fuzz

# Every libFuzzer target in turn, SECONDS each (60 unless given) or RUNS
# executions if that comes first, built with clang under ASan and UBSan in
# $(BUILD_DIR)/fuzz; the corpora grow there.
SECONDS ?= 60
RUNS ?=
fuzz: deps
	VANTO_FUZZ_RUNS=$(RUNS) fuzz/run.sh . $(BUILD_DIR)/fuzz all $(SECONDS)

# Every window and wizard step rendered under Xvfb into $(BUILD_DIR)/screenshots.
screenshots: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vanto-screenshots
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/bin/vanto-screenshots $(BUILD_DIR)/screenshots

# The app, which brings up the vanto-server built beside it as this computer's server.
run: programs
	$(BUILD_DIR)/bin/vanto

bench: build
	bench/run.sh $(BUILD_DIR)

install: programs
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages vanto-zarn, vanto-zarn-server-core and vanto-zarn-server,
# built by debhelper from a copy of this tree, into $(BUILD_DIR)/deb.
deb: deps
	scripts/build-deb.sh $(BUILD_DIR)/deb $(JOBS)

# The packages built into $(BUILD_DIR)/deb in a fresh Debian that has only
# their build dependencies (offline, as an ordinary user), judged by lintian,
# desktop-file-validate and appstreamcli, then installed with apt into another
# fresh Debian and used there as a person would.
package-test: deps
	scripts/package-test.sh --build $(BUILD_DIR)/deb $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
