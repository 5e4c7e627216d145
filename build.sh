#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs the engine.
#   ./build.sh run    build optimised and run the sample farm on the Metal stand-in until it ends itself
#   ./build.sh test   build with sanitizers, run every test, each fuzzer briefly, then the optimised program once
#   ./build.sh bench  build the benchmarks optimised without sanitizers, run them, print engine / baseline ratios
set -euo pipefail
cd "$(dirname "$0")"

# Everything the build and the tests need, as Debian packages.
PACKAGES=(
    cmake ninja-build g++ clang ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
    libexpat1-dev libtinyxml2-dev libcrypto++-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
    libminizip-dev liblzma-dev lzma-dev libbullet-dev libbullet-extras-dev libluajit-5.1-dev
    librecast-dev libogg-dev libtheora-dev libvorbis-dev libstb-dev libeigen3-dev libglm-dev
    python3 python3-cryptography xz-utils zip unzip imagemagick libjpeg-turbo-progs libxml2-utils unicode-data
    qhull-bin vorbis-tools sox openssl luajit
    libtheora-bin
    bison flex glslang-tools spirv-cross spirv-tools libosmesa6-dev libmeshoptimizer-dev
    libasound2-dev
    libcurl4-openssl-dev curl tshark
    xxd iproute2
)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

jobs=${JOBS:-$(nproc)}

configure_and_build() { # dir, cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}

run_fuzzers() {
    CC=clang CXX=clang++ configure_and_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF
    local seconds=${FUZZ_SECONDS:-10}
    # Leaks of the system libraries themselves, each with its reason, are not the targets'.
    export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
    for f in build/fuzz/fuzz/*_fuzz; do
        [ -x "$f" ] || continue
        echo "== fuzzing $(basename "$f") for ${seconds}s"
        mkdir -p "build/fuzz/corpus/$(basename "$f")"
        # The committed seeds are run first; what the run finds goes to the build's corpus.
        local name dict=()
        name=$(basename "$f")
        [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
        "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 "${dict[@]}" \
            "build/fuzz/corpus/$(basename "$f")" "fuzz/corpus/$name" 2>&1 | tail -n 3
    done
}

# The threading code once more under ThreadSanitizer (it cannot share a build with ASan).
# One line per group of test suites, so each area adds its own.
TSAN_BASE_TESTS=(
    'Thread*:Mutex*:Semaphore*:Event*:SaveHelper*:ConsoleTest.*'
    'LuaScriptSystemGcTest.*:AudioLoaderOggTest.*:SoftAudioOggTest.*:NullAudioDeviceThreads.*'
    'LuaScriptSystemDebugThreads.*:LuaScriptSystemDebugStepTest.*:LuaScriptSystemBreakpointTest.*'
    'LuaScriptSystemDebugValuesTest.*:LuaScriptSystemMemoryTrackerTest.*'
    'DebuggerNetworkThreadsTest.*:DebuggerConnectTest.*:DebuggerProtocolTest.*:DebuggerFileService*'
    'DebuggerManagerTest.*:INetSocketTest.Shutdown*'
    'INetSocketTest.WaitReadable*'
    'TheoraVideoDecoderThreads.*:TheoraVideoDecoderTest.*:TheoraEncodedClipTest.*'
)
TSAN_ENGINE_TESTS=(
    'EntityRegistryThreads.*:SceneGraphThreads.*:AudioSourceThreads.*:AudioSourceStreamingThreads.*:*ThreadTest.*'
    'EngineApplicationTest.ServerStartUp*:EngineApplicationTest.QuitDuringUpdate*'
    'U3MStreamingManager*:U3MManagerTest.*:StreamManagerTest.*:StatsPagesTest.TheFilePage*'
    'LightListRasterizerTest.AFillOnThePool*'
    'SceneFileScriptTest.Streamed*:SceneFileScriptTest.Cancelling*'
    'RenderLightsTest.LitPassesFill*'
    'PhysicsQueryThreads.*'
    'CollisionFilterThreads.*'
    'EnvMapBlenderTest.*'
    'TransformSlotStoreThreads.*'
    'SceneObjectPoolThreads.*'
    'TerrainSaveThreadTest.*'
    'PhysicsContextThreads.*:PhysicsStep.*:PhysicsRecords.*:RigidBodyThreads.*'
    'PhysicsStatsFixture.*:PhysicsStatsTest.*:PhysicsStatsOverlayTest.*'
    'PhysicsScriptThreads.*'
    'JointTest.*'
    'TriggerReports.*:CharacterController.*'
    'RaycastVehicleTest.*'
    'DensityMapThreads.*:DensityMapFilesTest.BackgroundSaves*:DensityMapFilesTest.FailedSaves*'
    'SoundPlayerTest.*:SoundScriptTest.*Threads'
    'VideoPlayerThreads.*:VideoPlayerSoundTest.*'
)
TSAN_PLATFORM_TESTS=(
    'IosLogSinkTest.*'
    'MetalFramePacingTest.*:MetalStandInTest.*:MetalResourceTest.*:MetalHeapManagerTest.*'
    'MetalSecondaryRecordingTest.*:MetalDrawTest.Queries*:MetalDrawTest.Lists*'
    'IOSMetalRenderWindowTest.*:MetalTextureTest.*'
    'MetalStandInRasterTest.*:MetalStandInCompileTest.*:MetalStandInWorkerPoolTest.*'
    'AudioQueueThreads.*:AudioQueueOutputTest.AnInterruption*'
    'SoftAudioDeviceOutput.Threads*'
    'IosHTTPSRequestTest.*:WebResourceDownloadTest.*:NotificationDownloadTest.*'
    'CloudDeviceTest.*:CloudKitStandInTest.*:NetworkReachabilityTest.*'
    'CloudSyncTest.Threads*:CloudSyncTest.RequestsRunning*:CloudKitServerTest.*'
    'IOSInAppPurchaseThreads.*:IOSAchievementsThreads.*'
)

join_filter() { local IFS=:; echo "$*"; }

run_thread_sanitizer() {
    CC=clang CXX=clang++ configure_and_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DENGINE_BENCH=OFF \
        -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
    # A time limit each, as ctest gives the other tests: a thread that hangs fails the run
    # instead of holding it.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 timeout 1800 build/tsan/tests/base_tests \
        --gtest_filter="$(join_filter "${TSAN_BASE_TESTS[@]}")"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 timeout 1800 build/tsan/tests/engine_tests \
        --gtest_filter="$(join_filter "${TSAN_ENGINE_TESTS[@]}")"
    TSAN_OPTIONS=halt_on_error=1 timeout 1800 build/tsan/tests/platform_tests \
        --gtest_filter="$(join_filter "${TSAN_PLATFORM_TESTS[@]}")"
}

# Every benchmark program, repeated in random interleaving (the machine may be shared), the
# whole round BENCH_RUNS times, then one table of engine / baseline ratios from their JSON
# results, with the spread over the rounds.
run_benchmarks() {
    configure_and_build build/bench -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=ON
    local out=build/bench/results
    rm -rf "$out" && mkdir -p "$out"
    local b run runs=${BENCH_RUNS:-1}
    for run in $(seq 1 "$runs"); do
        mkdir -p "$out/run-$run"
        for b in build/bench/bench/*_bench; do
            [ -x "$b" ] || continue
            echo "== run $run of $runs: $(basename "$b")"
            "$b" --benchmark_repetitions="${BENCH_REPETITIONS:-10}" --benchmark_enable_random_interleaving=true \
                --benchmark_min_time="${BENCH_MIN_TIME:-0.05}" --benchmark_report_aggregates_only=true \
                --benchmark_out="$out/run-$run/$(basename "$b").json" --benchmark_out_format=json \
                > "$out/run-$run/$(basename "$b").log" 2>&1 \
                || echo "   failed, see $out/run-$run/$(basename "$b").log"
        done
    done
    python3 tools/bench_ratios.py "$out"/run-*/*.json
}

case "${1:-}" in
    run)
        install_missing
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF
        # The runnable folder: the program with the sample farm beside it, on the Metal device
        # over the stand-in, with a line of counters after every 30th frame and the run's frame
        # times at its end. The farm ends itself after 180 frames.
        build/release/braxen/braxen -frameStats
        ;;
    test)
        install_missing
        configure_and_build build/test -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON -DENGINE_BENCH=ON
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        (cd build/test && ctest -j "$jobs" --output-on-failure --timeout 600)
        run_thread_sanitizer
        run_fuzzers
        # The optimised build warns where the test builds do not; it must build, and its
        # program must run the sample game to its end as the run command does.
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF
        (export HOME="$PWD/build/release/home" && mkdir -p "$HOME" && build/release/braxen/braxen -frameStats > build/release/run.log)
        ;;
    bench)
        install_missing
        run_benchmarks
        ;;
    *)
        echo "usage: $0 run|test|bench" >&2
        exit 2
        ;;
esac
