# Set-up and use: `make run` builds and starts the program, `make test` builds and runs every
# test; both install what is missing first. npm fetches the SQLite amalgamation at configure time
# (deps/fetch-sqlite.sh).
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins libgl-dev python3 \
           libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev \
           breeze-icon-theme libqt6svg6

.PHONY: run convert test build deps configure bench clean

# The program folder: the program keeps its settings and databases below it. Without a home
# folder it lies in the checkout.
PROGRAM_DIR ?= $(if $(HOME),$(HOME)/QuelVane,$(CURDIR)/run)

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	command -v npm >/dev/null 2>&1 || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the program is built before it starts, not the tests and fuzz targets.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target qvane
	mkdir -p "$(PROGRAM_DIR)"
	cd "$(PROGRAM_DIR)" && "$(abspath $(BUILD))/src/qvane"

# The conversion program, started in the installation's folder like the program.
convert: configure
	cmake --build $(BUILD) -j $(JOBS) --target qvconv
	mkdir -p "$(PROGRAM_DIR)"
	cd "$(PROGRAM_DIR)" && "$(abspath $(BUILD))/src/convert/qvconv"

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/storage/bench_storage
	$(BUILD)/bench/storage/crash_run 300
	$(BUILD)/bench/storage/contention_run
	$(BUILD)/bench/readers/bench_readers
	$(BUILD)/bench/import/bench_import
	$(BUILD)/bench/import/bench_import --messages 50000
	$(BUILD)/bench/browse/bench_browse $(BUILD)/bench/browse/data
	$(BUILD)/bench/search/bench_search $(BUILD)/bench/search/data
	$(BUILD)/bench/search/bench_prosearch $(BUILD)/bench/search/prosearch-data
	$(BUILD)/bench/search/bench_removal $(BUILD)/bench/search/prosearch-data
	$(BUILD)/bench/wordindex/bench_wordindex
	$(BUILD)/bench/maintenance/purge_crash_run 100
	$(BUILD)/bench/maintenance/bench_maintenance 200000
	$(BUILD)/bench/maintenance/bench_mailpurge 200000
	$(BUILD)/bench/maintenance/bench_persons
	$(BUILD)/bench/maintenance/bench_classify
	$(BUILD)/bench/convert/bench_split

clean:
	rm -rf $(BUILD)
