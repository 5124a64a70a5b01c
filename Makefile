# make run   builds the release program and starts it
# make test  builds everything with a loopback platform origin and runs all tests headless
# make unit  runs only the unit tests (no display needed)
# make bench runs the benchmarks

JOBS ?= 2
TEST_ORIGIN ?= http://127.0.0.1:38417

.PHONY: run test unit bench deps release test-build clean

deps:
	@scripts/install-deps.sh

release: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

run: release
	./build/release/talvero-desktop

test-build: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTALVERO_BUILD_TESTS=ON -DTALVERO_PLATFORM_ORIGIN=$(TEST_ORIGIN)
	cmake --build build/test -j $(JOBS)

test: test-build
	ctest --test-dir build/test --output-on-failure

unit: test-build
	ctest --test-dir build/test --output-on-failure -L unit

bench: test-build
	/usr/bin/python3 bench/bridge_bench.py --binary build/test/talvero-desktop --origin $(TEST_ORIGIN)

clean:
	rm -rf build
