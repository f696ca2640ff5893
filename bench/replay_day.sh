#!/usr/bin/env bash
# A working day replayed: 24 hours of timeline (43,200 samples of the 2-second
# timer) through vanto-replay, goal at most 5 s. Beside it, the same day
# without an account key, where every sample stops at the key check: the cost
# of the timer loop, the timeline and the process itself, as a floor.
set -euo pipefail
build="${1:-build}"
replay="$(cd "$build" && pwd)/bin/vanto-replay"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/day/data" "$work/nokey/data" "$work/home" "$work/src/api/.git" "$work/src/web"
echo "ref: refs/heads/main" > "$work/src/api/.git/HEAD"
echo "Web" > "$work/src/web/.vanto.zarn-project"
for d in day nokey; do
  printf '%s\n' com.apple.Terminal com.microsoft.VSCode com.google.Chrome > "$work/$d/data/tracked"
  echo '[{"name":"Docs","url":"https://docs.example.com"}]' > "$work/$d/data/tracked-sites.json"
done
echo "ABCD-EFGH-IJKL-MNOP-QRST-UVWX" > "$work/day/data/vanto.key"

# Every 5 minutes the user moves on: a terminal with an agent whose spinner
# turns, the editor, documentation in the browser, mail (untracked). Input every
# minute, except over lunch (idle grows past the allowance) and at night
# (asleep from 22:00 to 06:00, with a screen lock before).
awk -v src="$work/src" 'BEGIN {
  procs = "[{\"pid\": 11, \"exe\": \"/usr/local/bin/claude\", \"cwd\": \"" src "/api\"}," \
          "{\"pid\": 12, \"exe\": \"/usr/bin/nvim\", \"cwd\": \"" src "/web\"}]"
  printf "{\"t\": 0, \"processes\": %s, \"idle\": 0}\n", procs
  split("⠋ ⠙ ⠹ ⠸ ⠼ ⠴", spin, " ")
  for (t = 0; t < 86400; t += 10) {
    if (t == 6 * 3600) print "{\"t\": " t ", \"event\": \"wake\"}"
    if (t == 22 * 3600 - 60) print "{\"t\": " t ", \"event\": \"lock\"}"
    if (t == 22 * 3600) print "{\"t\": " t ", \"event\": \"sleep\"}"
    if (t % 300 == 0) {
      phase = (t / 300) % 4
      if (phase == 0) app = "\"app\": \"Terminal\", \"id\": \"com.apple.Terminal\", \"pid\": 100"
      if (phase == 1) app = "\"app\": \"Code\", \"id\": \"com.microsoft.VSCode\", \"pid\": 101"
      if (phase == 2) app = "\"app\": \"Google Chrome\", \"id\": \"com.google.Chrome\", \"pid\": 102"
      if (phase == 3) app = "\"app\": \"Mail\", \"id\": \"com.apple.mail\", \"pid\": 103"
      print "{\"t\": " t ", " app ", \"title\": \"x\"}"
      print "{\"t\": " t ", \"event\": \"activate\"}"
    }
    if (phase == 0) title = spin[(t / 10) % 6 + 1] " claude ▸ api — claude"
    if (phase == 1) title = "index.ts — web"
    if (phase == 2) title = "Guide · docs.example.com — Google Chrome"
    if (phase == 3) title = "Inbox (" int(t / 600) ")"
    line = "{\"t\": " t ", \"title\": \"" title "\""
    lunch = (t >= 12 * 3600 && t < 13 * 3600)
    if (t % 60 == 0 && !lunch) line = line ", \"idle\": 0"
    print line "}"
  }
  print "{\"t\": 86400, \"event\": \"stop\"}"
}' > "$work/day.jsonl"

start=1700000000
export HOME="$work/home" TZ=UTC
hyperfine --warmup 1 --runs 5 --export-json "$work/replay.json" \
  --prepare "rm -f $work/day/data/vanto.db* $work/day/data/vanto.log" \
  --prepare "rm -f $work/nokey/data/vanto.db* $work/nokey/data/vanto.log" \
  -n "day (43,200 samples)" \
  "ZARN_VANTO_DIR=$work/day/data $replay --start $start $work/day.jsonl 2>/dev/null" \
  -n "same day without key (floor)" \
  "ZARN_VANTO_DIR=$work/nokey/data $replay --start $start $work/day.jsonl 2>/dev/null"
rows=$(sqlite3 "$work/day/data/vanto.db" "SELECT count(*) FROM heartbeat;")
untracked=$(sqlite3 "$work/day/data/vanto.db" "SELECT coalesce(sum(seconds), 0) FROM untracked_day;")
echo "day: $(wc -l < "$work/day.jsonl") timeline lines, $rows heartbeat rows, ${untracked}s untracked"
read -r day floor < <(jq -r '[.results[].median] | map(. * 100 | round / 100) | @tsv' "$work/replay.json")
"$(dirname "$0")/lib/record.sh" "replay of a 24-hour day" "$day" s "<= 5" \
  "$(jq -rn --argjson d "$day" --argjson f "$floor" '$d / $f * 100 | round / 100')x the same day without key ($floor s)"
