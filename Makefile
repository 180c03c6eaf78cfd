# The set-up commands (see README.md) and a few more for contributors.
# Every target configures and builds from nothing when it has to; run and
# test first install what is missing (scripts/install-deps).

JOBS ?= $(shell nproc)
EXAMPLE ?= examples/triangle.txt
# Where `make install` puts bin/ and share/man/; empty: CMake's default prefix (/usr/local).
PREFIX ?=
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 600
FUZZ_WORKERS ?= 3
# What `make bench` passes to bench/compare.py: --quick, --full, or recipe names.
BENCH_ARGS ?= --quick

.PHONY: run test build program configure install sanitize-test fuzz fuzz-long bench mpi mpi-test clean

# The program alone (cmake, g++, make), then the example.
run: program
	./build/priced-routes $(EXAMPLE)

# Everything in build, GoogleTest included, then every test.
test:
	scripts/install-deps
	$(MAKE) build
	ctest --test-dir build --output-on-failure --no-tests=error -j $(JOBS)

program:
	scripts/install-deps --run
	$(MAKE) configure
	cmake --build build --target priced-routes -j $(JOBS)

build: configure
	cmake --build build -j $(JOBS)

configure:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release

# The program and its manual page (help2man installed first, where missing),
# then CMake's install rules: bin/priced-routes, share/man/man1/priced-routes.1.
install:
	scripts/install-deps --run --man
	$(MAKE) program
	cmake --build build --target manual
	cmake --install build $(if $(PREFIX),--prefix "$(PREFIX)")

sanitize-test:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPRICED_ROUTES_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The cluster build in build-mpi (Open MPI installed first, where missing):
# priced-routes-mpi, run as `mpirun -np N build-mpi/priced-routes-mpi ...`.
mpi:
	scripts/install-deps --run --mpi
	cmake -S . -B build-mpi -DCMAKE_BUILD_TYPE=Release -DPRICED_ROUTES_MPI=ON
	cmake --build build-mpi --target priced-routes-mpi -j $(JOBS)

# The cluster build with its tests, then the tests of the cluster build.
mpi-test:
	scripts/install-deps --mpi
	cmake -S . -B build-mpi -DCMAKE_BUILD_TYPE=Release -DPRICED_ROUTES_MPI=ON
	cmake --build build-mpi -j $(JOBS)
	ctest --test-dir build-mpi --output-on-failure --no-tests=error -R cluster

# The benchmark tools in build-bench (no tests), then the whole-run comparison.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPRICED_ROUTES_BENCH=ON -DPRICED_ROUTES_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	bench/compare.py --build build-bench $(BENCH_ARGS)

# Each fuzzer for FUZZ_SECONDS (one process), or for FUZZ_LONG_SECONDS with FUZZ_WORKERS.
fuzz:
	JOBS=$(JOBS) fuzz/run $(FUZZ_SECONDS)

fuzz-long:
	JOBS=$(JOBS) FUZZ_WORKERS=$(FUZZ_WORKERS) fuzz/run $(FUZZ_LONG_SECONDS)

clean:
	rm -rf build build-sanitize build-bench build-fuzz build-mpi
