#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, as many at
# once as there are cores.
# Usage: tools/run-fuzzers.sh <build directory> <seconds per target>
# A target starts from its committed seed corpus (fuzz/corpus/<target>/),
# which it only reads; what it finds new goes to a scratch corpus in the
# build directory. A fault fails the run, with the target's report and
# the input that caused it (in the build directory's fuzz-artifacts/).
# Runaway work is a fault too: an input that takes more than 10 s, asks for
# more than 1 GB at once or holds more than 2 GB fails it like a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
seconds=${2:-60}

targets=(
  compressor_block_fuzzer
  probe_info_file_fuzzer
  text_line_fuzzer
  filter_settings_fuzzer
  probe_description_fuzzer
  bitstream_file_fuzzer
  focus_record_fuzzer
  scan_converter_fuzzer
  convolution_calls_fuzzer
  ravo_calls_fuzzer
  console_bytes_fuzzer
  enhancement_parameter_file_fuzzer
  parameter_round_trip_fuzzer
  band_operations_fuzzer
  filter_client_fuzzer
  mode_sequencer_fuzzer
)

artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
mkdir -p "$artifacts" "$logs"

# One target, its output and exit status kept in the logs folder.
run_target() {
  local target=$1 scratch="$build/fuzz-corpus/$1" status=0
  mkdir -p "$scratch"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    "$scratch" "fuzz/corpus/$target" >"$logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$logs/$target.status"
}

# Each target fuzzes on one core: as many run side by side as there are
# cores, so the run takes about its seconds per round of targets, not per
# target. Their reports are shown in the list's order once all have ended.
at_once=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
    wait -n || true
  done
  run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s"
  tail -n 40 "$logs/$target.log"
  status=$(cat "$logs/$target.status")
  if [ "$status" -ne 0 ]; then
    echo "$target failed (status $status)" >&2
    failed=$status
  fi
done
exit "$failed"
