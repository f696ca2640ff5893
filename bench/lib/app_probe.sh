# What the app benchmarks read about the running app and its data in
# $work/data. Sourced by bench/app_idle*.sh and bench/app_first_run.sh, which
# get a scratch folder $work and a list $pids of processes that are ended, and
# the folder removed, when the script exits.

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

ms() { date +%s%3N; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
rows() {
  [ -f "$work/data/vanto.db" ] || { echo 0; return; }
  sqlite3 -readonly "$work/data/vanto.db" "SELECT count(*) FROM heartbeat" 2>/dev/null || echo 0
}
logged() { grep -q "$1" "$work/data/vanto.log" 2>/dev/null; }
has_rows() { [ "$(rows)" -gt 0 ]; }
# Runs the command until it succeeds, for at most $1 seconds: a loaded machine
# is slow, not broken.
within() {
  local end=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.005
  done
}
