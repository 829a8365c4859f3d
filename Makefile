# Thin wrapper over CMake. Each goal installs what is missing, configures, builds and runs.
JOBS  ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 60
# Extra configuration, e.g. CMAKE_FLAGS=-DVRK_WERROR=ON (CI)
CMAKE_FLAGS ?=

.PHONY: deps test demo bench sanitize tsan fuzz clean

deps:
	tools/install-deps.sh

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target acquire bmode_example
	$(BUILD)/examples/acquire/acquire examples/settings/ 200 $(BUILD)/acquire-last-frame.pgm
	VRK_SIMULATED_BOARD=3 $(BUILD)/examples/bmode/bmode_example examples/settings/ 0 \
	  $(BUILD)/road-raw.png 0 examples/filter/std.txt $(BUILD)/road-enhanced.png

bench:
	tools/install-deps.sh libopencv-dev zlib1g-dev
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVRK_BUILD_BENCH=ON -DVRK_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	cmake --build $(BUILD)-bench --target run_bench

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DVRK_SANITIZE=address,undefined -DVRK_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# The tests of the threaded libraries under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DVRK_SANITIZE=thread -DVRK_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan -j $(JOBS)
	ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS) -L threaded

# Every fuzz target (clang, libFuzzer, ASan+UBSan) for FUZZ_SECONDS each.
fuzz:
	tools/install-deps.sh clang libclang-rt-14-dev
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVRK_BUILD_FUZZ=ON -DVRK_BUILD_TESTS=OFF -DVRK_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	tools/run-fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-bench $(BUILD)-fuzz

# Installs the ten libraries into $(BUILD)/install, then builds the outside
# client of examples/client against them, once through find_package(vrk) and
# once through pkg-config, and runs both on the simulated board.
.PHONY: client
VRK_LIBRARIES = vrk_utils vrk_driver vrk_seq ravo wensa dolvik qzqavconv qzrestore qzie kelda
CLIENT_PREFIX = $(abspath $(BUILD))/install
client: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target $(VRK_LIBRARIES)
	cmake --install $(BUILD) --prefix $(CLIENT_PREFIX)
	cmake -S examples/client -B $(BUILD)/client -DCMAKE_PREFIX_PATH=$(CLIENT_PREFIX)
	cmake --build $(BUILD)/client
	VRK_SIMULATED_BOARD=3 $(BUILD)/client/vrk_client $(CLIENT_PREFIX)/share/vrk/settings/
	export PKG_CONFIG_PATH=$$(dirname $$(find $(CLIENT_PREFIX) -name ravo.pc)); \
	  echo "pkg-config --cflags --libs ravo: $$(pkg-config --cflags --libs ravo)" && \
	  $(CXX) -std=c++20 -Wall -Wextra examples/client/main.cpp -o $(BUILD)/client/vrk_client_pc \
	    $$(pkg-config --cflags --libs ravo) -Wl,-rpath,$$(pkg-config --variable=libdir ravo)
	VRK_SIMULATED_BOARD=3 $(BUILD)/client/vrk_client_pc $(CLIENT_PREFIX)/share/vrk/settings/
