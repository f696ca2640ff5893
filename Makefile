# One-command set-up: every target installs what is missing first.
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-sanitize fuzz run bench install clean screenshots soak

all: build

deps:
	@scripts/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j$(JOBS)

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
run: build
	$(BUILD_DIR)/bin/vanto

bench: build
	bench/run.sh $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
