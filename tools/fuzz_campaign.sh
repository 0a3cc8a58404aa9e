#!/usr/bin/env bash
# A fuzzing campaign: every target of tests/fuzz for the same time, JOBS at a time, going on
# past its findings. Builds the targets in build/fuzz (as tools/fuzz.sh does), then fuzzes
# each for SECONDS from its seed corpus and the corpus of earlier campaigns
# (build/fuzz/campaign/corpus/<target>). A run that stops on a finding keeps the input and
# the report in build/fuzz/campaign/findings/ and starts again until the time is used up.
# Prints per target: the inputs run, the rate, the findings and the distinct findings (by
# the sanitizer's summary line), and ends non-zero when there is any.
#
# Usage: tools/fuzz_campaign.sh [SECONDS [JOBS [TARGET...]]]   (1200 s, 3 jobs, every target)
# Environment: as tools/fuzz.sh (FUZZ_CXX, FUZZ_CXXFLAGS).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz_common.sh
seconds=${1:-1200}
jobs=${2:-3}
shift $(($# > 2 ? 2 : $#))
build=$fuzz_build
campaign=$build/campaign

fuzz_configure_and_build "$jobs"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(fuzz_targets)
fi
mkdir -p "$campaign/logs" "$campaign/findings"

# Fuzzes target $1 until $seconds have passed; its totals go to logs/<target>.totals as
# "inputs findings".
campaign_one() {
  local name=$1 base corpus end now left round=0 inputs=0 findings=0 log runs status
  base=$(fuzz_base "$name")
  corpus="$campaign/corpus/$name"
  mkdir -p "$corpus" "$campaign/findings/$name"
  rm -f "$campaign/findings/$name"/*.summary
  end=$(($(date +%s) + seconds))
  while now=$(date +%s) && [ "$now" -lt "$end" ]; do
    left=$((end - now))
    round=$((round + 1))
    log="$campaign/logs/$name.$round.log"
    status=0
    # shellcheck disable=SC2046
    "$build/tests/fuzz/fuzz_$name" $(fuzz_options "$name") -max_total_time="$left" -seed="$round$$" \
      -artifact_prefix="$campaign/findings/$name/" -print_final_stats=1 \
      "$corpus" "$fuzz_source/corpus/$base" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ -z "$runs" ]; then
      # A run that stopped on a finding prints no final statistics: its last status line.
      runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
    fi
    inputs=$((inputs + ${runs:-0}))
    if [ "$status" -ne 0 ]; then
      findings=$((findings + 1))
      grep -m 1 -E '^SUMMARY: |^==[0-9]+== ERROR: libFuzzer: ' "$log" \
        >"$campaign/findings/$name/round$round.summary" || echo "exit status $status" \
        >"$campaign/findings/$name/round$round.summary"
      cp "$log" "$campaign/findings/$name/round$round.log"
    fi
  done
  echo "$inputs $findings" >"$campaign/logs/$name.totals"
}

echo "fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  campaign_one "$name" &
  running=$((running + 1))
done
wait

total=0
printf '%-26s %12s %10s %9s %9s\n' target inputs "a second" findings distinct
for name in "${targets[@]}"; do
  read -r inputs findings <"$campaign/logs/$name.totals"
  distinct=0
  if [ "$findings" -gt 0 ]; then
    distinct=$(cat "$campaign/findings/$name"/*.summary | sed -E 's/ in [^ ]*$//; s/0x[0-9a-f]+//g' | sort -u | wc -l)
  fi
  printf '%-26s %12d %10d %9d %9d\n' "$name" "$inputs" $((inputs / seconds)) "$findings" "$distinct"
  total=$((total + findings))
done
echo "inputs and reports of the findings: $campaign/findings/"
[ "$total" -eq 0 ]
