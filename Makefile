# Thin wrapper over CMake. Each goal installs what is missing, configures,
# builds and runs. Configuring and building print one line each; their
# output goes to configure.log and build.log in the build folder, and the
# log's last lines are shown when a step fails. Then the programs speak.
JOBS  ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 60
# Extra configuration, e.g. CMAKE_FLAGS=-DVRK_WERROR=ON (CI)
CMAKE_FLAGS ?=

MAKEFLAGS += --no-print-directory

EXAMPLES = acquire bmode_example scanconv_example filter_example console_events
ASAN_FLAGS = -DVRK_SANITIZE=address,undefined
comma := ,
FUZZ_FLAGS = -DVRK_BUILD_FUZZ=ON -DVRK_BUILD_TESTS=OFF -DVRK_BUILD_EXAMPLES=OFF

# $(call step,FOLDER,LOG,WHAT,COMMAND): runs COMMAND with its output in
# FOLDER/LOG.log and prints WHAT with the outcome on one line (the time it
# took and the compiler warnings); on failure the log's last 40 lines.
define step
@mkdir -p $(1); log=$(1)/$(2).log; start=$$(date +%s); printf '%s ... ' '$(3)'; \
if $(4) >$$log 2>&1; then \
  warnings=$$(grep -c 'warning:' $$log); \
  printf 'done in %s s' $$(( $$(date +%s) - start )); \
  [ "$$warnings" -eq 0 ] || printf ', %s compiler warnings' "$$warnings"; \
  printf ' (%s)\n' "$$log"; \
else \
  printf 'FAILED; the end of %s:\n' "$$log"; tail -n 40 $$log; exit 1; \
fi
endef

# $(call tests,FOLDER,CTEST-OPTIONS): runs the tests with their output in
# FOLDER/test.log and prints one line with the outcome; when tests fail, the
# names of those that failed, and where their output is.
define tests
@log=$(1)/test.log; start=$$(date +%s); printf 'running the tests of %s ... ' '$(1)'; \
if ctest --test-dir $(1) --output-on-failure -j $(JOBS) $(2) >$$log 2>&1; then \
  printf '%s in %s s (%s)\n' "$$(grep -o '[0-9]*% tests passed.*' $$log)" $$(( $$(date +%s) - start )) "$$log"; \
else \
  printf 'FAILED: %s\n' "$$(grep -o '[0-9]*% tests passed.*' $$log || echo 'ctest did not finish')"; \
  sed -n '/The following tests FAILED/,$$p' $$log | grep -v '^Errors while running'; \
  echo "the output of each failing test is in $$log;"; \
  echo "run one again with: ctest --test-dir $(1) --output-on-failure -R <name>"; exit 1; \
fi
endef

# $(call configure,FOLDER,OPTIONS) and $(call build,FOLDER,WHAT,TARGETS)
configure = $(call step,$(1),configure,configuring $(1),cmake -S . -B $(1) $(2))
build = $(call step,$(1),build,building $(2) in $(1),cmake --build $(1) -j $(JOBS) $(if $(3),--target $(3)))

.PHONY: deps test demo bench sanitize tsan fuzz clean

deps:
	@tools/install-deps.sh

test: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS))
	$(call build,$(BUILD),the libraries$(comma) tests and examples)
	$(call tests,$(BUILD))

# The main job: a custom acquisition, then the whole road (acquisition, scan
# conversion, enhancement) on the simulated board; every file it writes lands
# in the build folder.
demo: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS))
	$(call build,$(BUILD),the libraries and examples,$(EXAMPLES))
	@echo
	@echo "== examples/acquire: a custom sequence of 128 lines, 200 frames"
	@$(BUILD)/examples/acquire/acquire examples/settings/ 200 $(BUILD)
	@echo
	@echo "== examples/bmode: B-mode acquisition, scan conversion and enhancement of the phantom"
	@VRK_SIMULATED_BOARD=3 $(BUILD)/examples/bmode/bmode_example examples/settings/ 0 \
	  $(BUILD)/road-raw.png 0 examples/filter/std.txt $(BUILD)/road-enhanced.png

bench:
	@tools/install-deps.sh libopencv-dev zlib1g-dev
	$(call configure,$(BUILD)-bench,-DCMAKE_BUILD_TYPE=Release -DVRK_BUILD_BENCH=ON -DVRK_BUILD_TESTS=OFF)
	$(call build,$(BUILD)-bench,the libraries and benchmarks)
	@cmake --build $(BUILD)-bench --target run_bench

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer but the
# sweep of the modes' variables (the examples, which no test there runs, are
# left out). The sweep repeats, many times over, the update paths that the
# sequencers' own tests already run there.
sanitize: deps
	$(call configure,$(BUILD)-asan,-DCMAKE_BUILD_TYPE=Debug $(ASAN_FLAGS) -DVRK_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS))
	$(call build,$(BUILD)-asan,the libraries and tests)
	$(call tests,$(BUILD)-asan,-LE sweep)

# The tests of the threaded libraries under ThreadSanitizer: only those
# tests are built.
tsan: deps
	$(call configure,$(BUILD)-tsan,-DCMAKE_BUILD_TYPE=Debug -DVRK_SANITIZE=thread -DVRK_BUILD_EXAMPLES=OFF -DVRK_TEST_LABEL=threaded $(CMAKE_FLAGS))
	$(call build,$(BUILD)-tsan,the libraries and the threaded tests)
	$(call tests,$(BUILD)-tsan,-L threaded)

# Every fuzz target (clang, libFuzzer, ASan+UBSan) for FUZZ_SECONDS each.
fuzz: export CC = clang
fuzz: export CXX = clang++
fuzz:
	@tools/install-deps.sh clang libclang-rt-14-dev
	$(call configure,$(BUILD)-fuzz,-DCMAKE_BUILD_TYPE=RelWithDebInfo $(FUZZ_FLAGS) $(CMAKE_FLAGS))
	$(call build,$(BUILD)-fuzz,the libraries and fuzz targets)
	@tools/run-fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-bench $(BUILD)-fuzz

# The installed package: the ten libraries, their headers and package files
# into $(BUILD)/install, then the outside client of examples/client built
# against them, once through find_package(vrk) and once through pkg-config,
# and both run on the simulated board.
.PHONY: client
VRK_LIBRARIES = vrk_utils vrk_driver vrk_seq ravo wensa dolvik qzqavconv qzrestore qzie kelda
CLIENT_PREFIX = $(abspath $(BUILD))/install
CLIENT_BUILD = $(BUILD)/client
client: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS))
	$(call build,$(BUILD),the libraries,$(VRK_LIBRARIES))
	$(call step,$(BUILD),install,installing into $(CLIENT_PREFIX),cmake --install $(BUILD) --prefix $(CLIENT_PREFIX))
	$(call step,$(CLIENT_BUILD),configure,configuring examples/client against it,cmake -S examples/client -B $(CLIENT_BUILD) -DCMAKE_PREFIX_PATH=$(CLIENT_PREFIX))
	$(call step,$(CLIENT_BUILD),build,building the client through find_package(vrk),cmake --build $(CLIENT_BUILD))
	@VRK_SIMULATED_BOARD=3 $(CLIENT_BUILD)/vrk_client $(CLIENT_PREFIX)/share/vrk/settings/
	@export PKG_CONFIG_PATH=$$(dirname $$(find $(CLIENT_PREFIX) -name ravo.pc)); \
	  echo "building the client through pkg-config: $$(pkg-config --cflags --libs ravo)" && \
	  $(CXX) -std=c++20 -Wall -Wextra examples/client/main.cpp -o $(CLIENT_BUILD)/vrk_client_pc \
	    $$(pkg-config --cflags --libs ravo) -Wl,-rpath,$$(pkg-config --variable=libdir ravo)
	@VRK_SIMULATED_BOARD=3 $(CLIENT_BUILD)/vrk_client_pc $(CLIENT_PREFIX)/share/vrk/settings/
