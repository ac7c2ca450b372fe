#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan) in build-fuzz/, writes
# their seed corpora and runs each for the given number of seconds, niced and
# at most CV_FUZZ_PARALLEL (2) at once.
#   scripts/fuzz.sh [seconds per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
all=(proto record_json json yaml config jwt jwe status discovery)
targets=("${@:-${all[@]}}")
cc=${CV_FUZZ_CC:-$(command -v clang-19 || command -v clang)}
cxx=${CV_FUZZ_CXX:-$(command -v clang++-19 || command -v clang++)}
out=build-fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_FUZZ=ON -DCV_TESTS=OFF \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
nice -n 19 cmake --build "$out" -j "${CV_FUZZ_JOBS:-4}" --target fuzz_seeds $(printf 'fuzz_%s ' "${targets[@]}")
"$out/fuzz/fuzz_seeds" "$out/seeds"
mkdir -p "$out/logs" "$out/artifacts"
run() {
  local t=$1 corpus="$out/corpus/$1"
  mkdir -p "$corpus"
  nice -n 19 "$out/fuzz/fuzz_$t" -max_total_time="$secs" -rss_limit_mb=2048 -max_len=65536 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" "$corpus" "$out/seeds/$t" \
    >"$out/logs/$t.log" 2>&1 && echo "$t: clean" || echo "$t: FAILED (see $out/logs/$t.log)"
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out/logs/$t.log" | sed "s/^/  $t /" || true
}
par=${CV_FUZZ_PARALLEL:-2}
for ((i = 0; i < ${#targets[@]}; i += par)); do
  for t in "${targets[@]:i:par}"; do run "$t" & done
  wait
done
