# Corvane: `make run` sets up, builds and starts the viewer; `make test` sets up, builds and runs
# every test, the sanitizer build and a short fuzzing pass included.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target for `make fuzz`; `make test` runs a short pass of its own.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 10
FUZZ_JOBS ?= 4
# The budget of one input (scripts/run-fuzzers.sh): seconds, megabytes, longest input of the
# formats whose bombs need length. The short pass of `make test` keeps the looser limits it
# always had, so that it stays quick and green on a loaded machine.
FUZZ_TIMEOUT ?= 1
FUZZ_RSS_MB ?= 1024
FUZZ_LONG_MAX_LEN ?= 4194304

.PHONY: all deps build run test test-release test-asan fuzz bench install clean

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/corvane

test: deps test-release test-asan
	$(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) FUZZ_TIMEOUT=2 FUZZ_RSS_MB=2048 FUZZ_LONG_MAX_LEN=262144

test-release: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

$(FUZZ_BUILD)/build.ninja:
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVANE_FUZZ=ON -DCORVANE_GUI=OFF -DCORVANE_BENCH=OFF

# Each libFuzzer target (clang, ASan, UBSan) runs FUZZ_SECONDS seconds from the samples of its
# format, FUZZ_JOBS at a time; the inputs that found a fault are kept in $(FUZZ_BUILD)/fuzz-findings.
fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_TIMEOUT=$(FUZZ_TIMEOUT) FUZZ_RSS_MB=$(FUZZ_RSS_MB) \
	  FUZZ_LONG_MAX_LEN=$(FUZZ_LONG_MAX_LEN) bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	bash scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
