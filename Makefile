# One-command set-up: every target installs what is missing first.
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench install clean screenshots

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

# Every window and wizard step rendered under Xvfb into $(BUILD_DIR)/screenshots.
screenshots: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vanto-screenshots
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/bin/vanto-screenshots $(BUILD_DIR)/screenshots

run: build
	$(BUILD_DIR)/bin/vanto

bench: build
	bench/run.sh $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)
