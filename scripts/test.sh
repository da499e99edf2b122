#!/usr/bin/env bash
# Installs the dependencies, checks the formatting and the generated status codes, builds, checks that no library
# uses one above it and that the connection manager's folders keep their order with no cycle among its files, and
# runs every test: the integration tests and the checks of the shipped programs
# in the optimised build, the unit tests under AddressSanitizer/
# UndefinedBehaviorSanitizer, the threaded parts' tests under ThreadSanitizer, and
# a short run of every fuzz target.
# With --remove-builds (CI), each build tree is removed once its tests have run:
# the three trees take some 5 GB together, a machine may have less disk to spare.
set -euo pipefail
cd "$(dirname "$0")/.."

remove_builds=false
case ${1:-} in
  "") ;;
  --remove-builds) remove_builds=true ;;
  *) echo "usage: scripts/test.sh [--remove-builds]" >&2; exit 2 ;;
esac
done_with() { if $remove_builds; then rm -rf "$1"; fi; }

# Each phase's name, with the time since the start and the previous phase's
# duration, so that a CI log shows where the time goes.
start=$(date +%s)
phase_start=$start
phase_name=""
phase() {
  local now
  now=$(date +%s)
  [[ -z $phase_name ]] || printf '== %s: %dm%02ds\n' "$phase_name" $(((now - phase_start) / 60)) $(((now - phase_start) % 60))
  phase_name=$1
  phase_start=$now
  [[ $phase_name == end ]] || printf '== %s (at %dm%02ds)\n' "$phase_name" $(((now - start) / 60)) $(((now - start) % 60))
}

phase deps
scripts/deps.sh
jobs=$(nproc)

phase checks
scripts/check_format.sh
scripts/gen_status_codes.py --check
# The optimised build makes what is shipped (every library, the program and its
# modules), the benchmarks, and the programs of the integration tests: they run
# the shipped program and modules. The unit tests run once, in the sanitizer
# build below; here their programs are not built (their tests show as _NOT_BUILT).
phase "build default"
scripts/build.sh default vqc_libraries integration_tests benchmarks
scripts/check_layers.py build
# Many of the integration tests spend their time waiting on peers, timers and
# time-outs rather than on the CPU: two tests per core keep the cores busy.
phase "ctest default"
ctest --preset default -j $((jobs * 2)) --output-on-failure -E "_NOT_BUILT$"
done_with build

# Only the unit tests' programs are built here (and the programs they run), and
# the fuzz targets, which share this clang build; the HTTP module's link checks are
# the default build's. Each test program is one test here, all its cases in one
# process: a sanitizer build's program is slow to start. Two programs per core:
# with one, some of them wait on the processes they start and the cores idle half
# the time.
phase "build asan"
scripts/build.sh asan unit_tests fuzzers
phase "ctest asan"
ctest --preset asan -j $((jobs * 2)) --output-on-failure -L unit -E "_NOT_BUILT$|^http_module_link_"
# Five seconds per fuzz target here: CI's time is shared by the whole run.
phase fuzz
FUZZ_SECONDS=${FUZZ_SECONDS:-5} scripts/fuzz.sh
done_with build-asan

# ThreadSanitizer over the threaded parts: the engine and its surface (label api),
# the IPC (label ipc) and the thread, timer and event primitives. The whole suite
# passes under it too, but its build does not fit in CI's time; only these test
# programs and the libraries they need are built.
tsan_tests=(
  test_api_engine test_shared_lock test_prompt test_state_texts test_stats test_event_mgr test_api_surface
  test_stats_writer test_example_cli test_agent_link_e2e test_api_engine_notices test_engine_startup
  test_agent_reattach test_ipc_messages test_socket_transport test_ipc_transport test_ipc_depot test_socket_support
  test_tlv test_ipc_typed_messages test_api_threads test_threads test_timers test_events
  test_scripting test_engine_preferences test_engine_scripts test_connectmgr_ipsec test_utility
  test_connectmgr_local_enrollment test_connectmgr_posture test_connectmgr_threads test_engine_sso_token_decode
  test_engine_agent_requests test_engine_connect test_engine_states test_engine_headend_selection
  test_engine_host_selection_answer test_connectmgr_cancel_engine test_gateway_connectmgr test_cli_interrupt_e2e
  test_posture_integration
)
phase "build tsan"
scripts/build.sh tsan "${tsan_tests[@]}"
# The HTTP module's link checks are the default build's; here they would look for
# programs this build leaves out. As in the AddressSanitizer build, each test
# program is one test, two per core: the programs spend part of their time waiting
# on their threads and peers.
phase "ctest tsan"
ctest --preset tsan -j $((jobs * 2)) --output-on-failure -E "_NOT_BUILT$|^http_module_link_"
phase end
