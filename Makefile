# Thin wrapper over CMake. Each goal installs what is missing, configures, builds and runs.
JOBS  ?= $(shell nproc)
BUILD ?= build

.PHONY: deps test demo bench sanitize tsan clean

deps:
	tools/install-deps.sh

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target acquire
	$(BUILD)/examples/acquire/acquire examples/settings/ 200 $(BUILD)/acquire-last-frame.pgm

bench:
	tools/install-deps.sh libopencv-dev zlib1g-dev
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVRK_BUILD_BENCH=ON -DVRK_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	cmake --build $(BUILD)-bench --target run_bench

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DVRK_SANITIZE=address,undefined -DVRK_BUILD_EXAMPLES=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# The tests of the threaded libraries under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DVRK_SANITIZE=thread -DVRK_BUILD_EXAMPLES=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS)
	ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS) -L threaded

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-bench
