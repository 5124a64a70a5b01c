# make run   builds the release program and starts it
# make test  builds everything with a loopback platform origin and runs all tests headless
#            (unit tests, fuzz corpora replayed, end-to-end tests in parallel workers)
# make unit  builds and runs only the unit tests (no display needed)
# make bench runs the benchmarks
# make fuzz  runs every fuzz target for FUZZ_SECONDS seconds (clang builds them)
# make test-sanitize  runs the unit and end-to-end tests against an ASan + UBSan build
# make install, make package, make package-check: see README.md ("Installing")
# make apt-repository APT_REPOSITORY=<address> APT_KEY=<gpg key>  the package in a signed APT repository
# make upgrade-check  install, tampering, upgrade and removal through apt in a clean Debian 12 root (root, minutes)

JOBS ?= 2
TEST_ORIGIN ?= http://127.0.0.1:38417
FUZZ_SECONDS ?= 60
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run test unit bench deps deps-fuzz release test-configure test-build unit-build fuzz-build fuzz test-sanitize clean install package package-check \
        apt-repository upgrade-check

deps:
	@scripts/install-deps.sh

deps-fuzz:
	@scripts/install-deps.sh fuzz

release: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

run: release
	./build/release/talvero-desktop

# Optimised as the program ships, with line tables only for debug information: enough for
# backtraces, and the full information would double the build's time.
test-configure: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
	  -DTALVERO_BUILD_TESTS=ON -DTALVERO_PLATFORM_ORIGIN=$(TEST_ORIGIN)

test-build: test-configure
	cmake --build build/test -j $(JOBS)

# Unit tests, the fuzz corpora (replayed by a g++ build of the targets) and the
# end-to-end tests, the latter beside the others and split over parallel workers.
test: test-build
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

# The fuzz targets: the pure core built by clang with libFuzzer, ASan and UBSan.
fuzz-build: deps deps-fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS) -fsanitize=fuzzer-no-link" -DTALVERO_BUILD_FUZZERS=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

# Unit tests (leak checking on) and end-to-end tests against an ASan + UBSan build.
# A report of the program under test lands in build/sanitize/reports and fails the run.
# Without the dynamic-type check: the program's instrumented copies of libstdc++'s inline
# functions stand in for the engine's own at run time, and the engine, built without
# type information, hands them objects that the check takes for objects of no type
# (when the engine releases the script context of the program's process, for one).
test-sanitize: deps
	cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERO_BUILD_TESTS=ON \
	  -DTALVERO_PLATFORM_ORIGIN=$(TEST_ORIGIN) -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS) -fno-sanitize=vptr"
	cmake --build build/sanitize -j $(JOBS)
	rm -rf build/sanitize/reports && mkdir -p build/sanitize/reports
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp \
	  ctest --test-dir build/sanitize --output-on-failure -L 'unit|fuzz'
	ASAN_OPTIONS=detect_leaks=0:log_path=$(CURDIR)/build/sanitize/reports/asan \
	  UBSAN_OPTIONS=print_stacktrace=1:log_path=$(CURDIR)/build/sanitize/reports/ubsan \
	  ctest --test-dir build/sanitize --output-on-failure -L e2e
	@if [ -n "$$(ls build/sanitize/reports)" ]; then cat build/sanitize/reports/*; exit 1; fi

# Builds only what the unit tests need.
unit-build: test-configure
	cmake --build build/test -j $(JOBS) --target unit_tests runtime_unit_tests i18n_unit_tests

unit: unit-build
	ctest --test-dir build/test --output-on-failure -L unit -j $(JOBS)

bench: test-build
	/usr/bin/python3 bench/startup_bench.py --binary build/test/talvero-desktop \
	  --bare build/test/bench/bare_window --origin $(TEST_ORIGIN)
	/usr/bin/python3 bench/bridge_bench.py --binary build/test/talvero-desktop \
	  --floors build/test/bench --origin $(TEST_ORIGIN)
	/usr/bin/python3 bench/notification_bench.py --binary build/test/talvero-desktop --origin $(TEST_ORIGIN)
	/usr/bin/python3 bench/event_bench.py --binary build/test/talvero-desktop --origin $(TEST_ORIGIN)
	/usr/bin/python3 bench/image_bench.py --binary build/test/talvero-desktop --origin $(TEST_ORIGIN)
	/usr/bin/python3 bench/scaling_bench.py --binary build/test/talvero-desktop --origin $(TEST_ORIGIN)

# make install [PREFIX=/usr/local] [DESTDIR=/staging]
install: release
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# make package: build/release/talvero-desktop_<version>_<arch>.deb
package: release
	cd build/release && cpack -G DEB

# Builds the package and checks its control data and contents, and runs lintian on it
# (any error or warning fails).
package-check: package
	@scripts/install-deps.sh package
	scripts/check-package.sh build/release/talvero-desktop_*.deb

# The release package built for the repository at APT_REPOSITORY, whose signing key is
# APT_KEY in gpg's keyring (its public half goes into the package), published with
# every package already in APT_REPOSITORY_DIR as a signed repository there: copy that
# folder to the web server at APT_REPOSITORY. See README.md ("Installing").
APT_REPOSITORY_DIR ?= build/apt-repository
apt-repository: deps
	@scripts/install-deps.sh apt-repository
	@[ -n "$(APT_REPOSITORY)" ] && [ -n "$(APT_KEY)" ] || \
	  { echo "make apt-repository APT_REPOSITORY=https://... APT_KEY=<gpg key>"; exit 2; }
	mkdir -p build/release
	gpg --batch --export "$(APT_KEY)" > build/release/apt-keyring.gpg
	@[ -s build/release/apt-keyring.gpg ] || { echo "gpg has no key $(APT_KEY)"; exit 2; }
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DTALVERO_APT_REPOSITORY="$(APT_REPOSITORY)" -DTALVERO_APT_KEYRING=$(CURDIR)/build/release/apt-keyring.gpg
	cmake --build build/release -j $(JOBS)
	rm -f build/release/talvero-desktop_*.deb
	cd build/release && cpack -G DEB
	scripts/make-apt-repository.sh $(APT_REPOSITORY_DIR) "$(APT_KEY)" build/release/talvero-desktop_*.deb

# Installs version N from a signed repository on loopback into a clean Debian 12 root,
# has apt refuse tampered and foreign repositories, upgrade to N+1 and offer no
# downgrade, then removes it (scripts/check-upgrade.sh). Needs root and several minutes.
upgrade-check: deps
	scripts/check-upgrade.sh

clean:
	rm -rf build
