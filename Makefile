# The two set-up commands (see README.md) and a few more for contributors.
# Every target configures and builds from nothing when it has to.

JOBS ?= $(shell nproc)
EXAMPLE ?= examples/triangle.txt

.PHONY: run test build sanitize-test bench clean

run: build
	./build/priced-routes < $(EXAMPLE)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

sanitize-test:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPRICED_ROUTES_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-sanitize build-bench
