#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan) in build-fuzz/, writes
# their seed corpora and runs each for the given number of seconds, niced and
# at most CV_FUZZ_PARALLEL (2) at once.
#   scripts/fuzz.sh [seconds per target] [target ...]
# It needs a clang whose __cpp_concepts is 202002 or more (clang 19 does; Debian
# 12's default clang 14 does not), since libstdc++ 12 offers <expected> only
# then, and that clang's libFuzzer and sanitizer runtimes. It takes
# CV_FUZZ_CC/CV_FUZZ_CXX, else the first such clang among clang-19, clang-20
# and clang, else it installs clang-19 and libclang-rt-19-dev with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
all=(proto record_json json json_decoder yaml manifests config jwt jwe status discovery gotemplate)
targets=("${@:-${all[@]}}")
concepts() { "$1" -std=c++2b -dM -E -x c++ /dev/null 2>/dev/null | sed -n 's/^#define __cpp_concepts \([0-9]*\)L\{0,1\}$/\1/p'; }
pick() {
  local c v
  for c in "$@"; do
    command -v "$c" >/dev/null || continue
    v=$(concepts "$c")
    if [ -n "$v" ] && [ "$v" -ge 202002 ]; then command -v "$c"; return 0; fi
  done
  return 1
}
if [ -n "${CV_FUZZ_CXX:-}" ]; then
  cxx=$CV_FUZZ_CXX
elif ! cxx=$(pick clang++-19 clang++-20 clang++); then
  echo "fuzz.sh: no clang with __cpp_concepts >= 202002; installing clang-19" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-19 libclang-rt-19-dev
  cxx=$(pick clang++-19)
fi
cc=${CV_FUZZ_CC:-$(dirname "$cxx")/$(basename "$cxx" | sed 's/clang++/clang/')}
out=build-fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_FUZZ=ON -DCV_TESTS=OFF \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
nice -n 19 cmake --build "$out" -j "${CV_FUZZ_JOBS:-4}" --target fuzz_seeds $(printf 'fuzz_%s ' "${targets[@]}")
"$out/fuzz/fuzz_seeds" "$out/seeds"
mkdir -p "$out/logs" "$out/artifacts"
# Fails when the target found a crash or did not run.
run() {
  local t=$1 corpus="$out/corpus/$1" rc=0
  mkdir -p "$corpus"
  nice -n 19 "$out/fuzz/fuzz_$t" -max_total_time="$secs" -rss_limit_mb=2048 -max_len=65536 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" "$corpus" "$out/seeds/$t" \
    >"$out/logs/$t.log" 2>&1 || rc=1
  if [ "$rc" -eq 0 ]; then echo "$t: clean"; else echo "$t: FAILED (see $out/logs/$t.log)"; fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out/logs/$t.log" | sed "s/^/  $t /" || true
  return "$rc"
}
par=${CV_FUZZ_PARALLEL:-2}
status=0
for ((i = 0; i < ${#targets[@]}; i += par)); do
  pids=()
  for t in "${targets[@]:i:par}"; do run "$t" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
done
exit "$status"
