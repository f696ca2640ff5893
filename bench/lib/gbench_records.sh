#!/usr/bin/env bash
# The table's figures from one Google Benchmark binary's JSON output.
#   gbench_records.sh BINARY-NAME RESULT.json
set -euo pipefail
record="$(dirname "$0")/record.sh"
name="$1" json="$2"

# One benchmark's field: real_time (in its own unit) or a counter; "-" when it
# is missing or ended in an error.
field() {
  jq -r --arg b "$1" --arg f "$2" '
    [.benchmarks[] | select(.name == $b or (.name | startswith($b + "/")))][0]
    | if . == null or .error_occurred then "-" else (.[$f] // "-") end' "$json"
}
why() {
  jq -r --arg b "$1" '[.benchmarks[] | select(.name == $b or (.name | startswith($b + "/")))][0] | .error_message // "not run"' "$json"
}
ratio() { jq -rn --arg a "$1" --arg b "$2" 'if $a == "-" or $b == "-" then "-"
  else ($a | tonumber) / ($b | tonumber) * 100 | round / 100 end'; }
round1() { jq -rn --arg a "$1" 'if $a == "-" then "-" else $a | tonumber * 10 | round / 10 end'; }

case "$name" in
  bench_app_front_window)
    x11=$(round1 "$(field BM_frontWindowRead real_time)")
    floor=$(round1 "$(field BM_bareRoundTripFloor real_time)")
    wl=$(round1 "$(field BM_waylandFrontWindowRead real_time)")
    "$record" "front-window read, X11" "$x11" us "-" "$(ratio "$x11" "$floor")x one bare X round trip ($floor us)"
    "$record" "front-window read, wlroots against X11" "$(ratio "$wl" "$x11")" x "<= 2" \
      "wlroots $wl us vs X11 $x11 us" "$([ "$wl" = - ] && why BM_waylandFrontWindowRead || true)"
    for p in kwin:KWin gnome:GNOME; do
      t=$(round1 "$(field "BM_${p%%:*}FrontWindowRead" real_time)")
      "$record" "front-window read, ${p#*:} against X11" "$(ratio "$t" "$x11")" x "<= 2" \
        "${p#*:} $t us vs X11 $x11 us (stand-ins on a private bus)" \
        "$([ "$t" = - ] && why "BM_${p%%:*}FrontWindowRead" || true)"
    done
    ;;
  bench_app_processes)
    scan=$(round1 "$(field BM_runningToolProcesses real_time)")
    floor=$(round1 "$(field BM_exeLinksFloor real_time)")
    "$record" "process scan (runningToolProcesses)" "$(ratio "$scan" "$floor")" x "<= 0.25" \
      "reading every exe link ($scan us vs $floor us), $(field BM_runningToolProcesses processes) processes"
    started=$(round1 "$(field BM_runningToolProcessesAfterAStart real_time)")
    "$record" "process scan right after a process started" "$(ratio "$started" "$floor")" x "-" \
      "reading every exe link ($started us vs $floor us): /proc listed again"
    ;;
  bench_app_sampling)
    sample=$(round1 "$(field BM_sampleSteady real_time)")
    floor=$(round1 "$(field BM_durationUpdateFloor real_time)")
    "$record" "sample(), steady state" "$sample" us "<= 200" "$(ratio "$sample" "$floor")x its bare UPDATE ($floor us)"
    # The database's page cache fills during the first half; flat is the second.
    a=$(field BM_memoryOver100kSamples rss_kb_60k) b=$(field BM_memoryOver100kSamples rss_kb_110k)
    "$record" "memory growth over the last 50,000 of 110,000 samples" \
      "$(jq -rn --arg a "$a" --arg b "$b" '($b | tonumber) / ($a | tonumber) * 1000 - 1000 | round / 10')" \
      "%" "<= 2" "$a kB after 60,000 samples, $b kB after 110,000"
    ;;
  bench_app_today)
    "$record" "todaySeconds over a day in 1,000,000 rows" \
      "$(round1 "$(field BM_RatiosMedianOfFiveRounds today_over_sqlite3_wall)")" x "<= 2" \
      "sqlite3 reading and counting the same rows"
    ;;
  bench_app_upload_drain)
    "$record" "upload drain of 100,000 rows" "$(jq -rn --arg r "$(field BM_DrainEndToEnd rows_per_s)" \
      'if $r == "-" then "-" else $r | tonumber | round end')" "rows/s" ">= 20000" \
      "HTTP $(round1 "$(field BM_DrainByParts http_pct)") % of the time"
    ;;
  bench_server_ingest)
    whole() { jq -rn --arg r "$1" 'if $r == "-" then "-" else $r | tonumber | round end'; }
    s=$(whole "$(field BM_Ingest500RowBatchesFrom20Clients sqlite_rows_per_s)")
    p=$(whole "$(field BM_Ingest500RowBatchesFrom20Clients postgres_rows_per_s)")
    r=$(jq -rn --arg r "$(field BM_Ingest500RowBatchesFrom20Clients postgres_over_sqlite)" \
      'if $r == "-" then "-" else $r | tonumber * 100 | round / 100 end')
    note="$([ "$s" = - ] && why BM_Ingest500RowBatchesFrom20Clients || true)"
    "$record" "vanto-server ingest, 500-row batches from 20 clients, SQLite" "$s" "rows/s" ">= 50000" \
      "PostgreSQL $p rows/s in the same rounds; storing alone $(whole "$(field BM_StoreOneBatchInSqlite rows_per_s)") rows/s; load average $(field BM_Ingest500RowBatchesFrom20Clients load_average_1min) on 2 cores; $(field BM_Ingest500RowBatchesFrom20Clients uploads_sent_again) uploads sent again after a dropped connection" "$note"
    "$record" "vanto-server ingest, 500-row batches from 20 clients, PostgreSQL" "$p" "rows/s" "-" \
      "${r}x SQLite's rate in the same rounds" "$note"
    two() { jq -rn --arg r "$1" 'if $r == "-" then "-" else $r | tonumber * 100 | round / 100 end'; }
    f() { two "$(field BM_Ingest500RowBatchesFrom20Clients "$1")"; }
    "$record" "vanto-server ingest over HTTP against the SQLite store called in process" \
      "$(f sqlite_over_in_process)" x ">= 0.8" \
      "the store alone $(whole "$(field BM_Ingest500RowBatchesFrom20Clients sqlite_in_process_rows_per_s)") rows/s from one thread; rounds $(f sqlite_over_in_process_low)-$(f sqlite_over_in_process_high)x; baseline server $(f baseline_sqlite_over_in_process)x" "$note"
    "$record" "vanto-server SQLite write-ahead log at its largest under 20 uploading clients" \
      "$(whole "$(field BM_Ingest500RowBatchesFrom20Clients sqlite_log_peak_mb)")" MB "<= 512" \
      "$(whole "$(field BM_Ingest500RowBatchesFrom20Clients sqlite_log_after_pause_mb)") MB after a 3 s pause; baseline server $(whole "$(field BM_Ingest500RowBatchesFrom20Clients baseline_sqlite_log_peak_mb)") MB; ingest $(f sqlite_over_baseline_server)x the baseline server's rate (rounds $(f sqlite_over_baseline_server_low)-$(f sqlite_over_baseline_server_high)x)" "$note"
    "$record" "vanto-server ingest over HTTP against COPY from 20 connections, PostgreSQL" \
      "$(f postgres_over_copy)" x ">= 0.7" \
      "COPY $(whole "$(field BM_Ingest500RowBatchesFrom20Clients postgres_copy_rows_per_s)") rows/s into the same table; rounds $(f postgres_over_copy_low)-$(f postgres_over_copy_high)x; baseline server $(f baseline_postgres_over_copy)x" "$note"
    ;;
  bench_server_connections)
    b=BM_OrdinaryRequestBesideIdleAndSlowPeers
    "$record" "vanto-server: slowest ordinary request beside 500 idle and 20 slow peers" \
      "$(round1 "$(field $b crowded_max_ms)")" ms "<= 2000" \
      "median $(ratio "$(field $b crowded_ms)" 1) ms, $(ratio "$(field $b crowded_over_alone)" 1)x the same request on an idle server (median $(ratio "$(field $b alone_ms)" 1) ms, slowest $(round1 "$(field $b alone_max_ms)") ms)" \
      "$([ "$(field $b crowded_ms)" = - ] && why $b || true)"
    ;;
  bench_server_dashboard)
    for db in Sqlite:sqlite:SQLite Postgres:postgres:PostgreSQL; do
      IFS=: read -r bm key label <<<"$db"
      b="BM_DashboardOverAMillionRows_$bm"
      for view in today:today day:"day's timeline" week:week range:"range of 366 days" \
        project:"project page over 366 days"; do
        k="${key}_${view%%:*}"
        v=$(field "$b" "${k}_page_over_sql")
        "$record" "dashboard ${view#*:} in an account of 1,000,000 rows, $label" "$(ratio "$v" 1)" x "<= 3" \
          "bare SQL reading the same $(field "$b" "${k}_rows") rows ($(round1 "$(field "$b" "${k}_page_ms")") ms vs $(round1 "$(field "$b" "${k}_sql_ms")") ms); rounds from $(ratio "$(field "$b" "${k}_page_over_sql_min")" 1)x to $(ratio "$(field "$b" "${k}_page_over_sql_max")" 1)x" \
          "$([ "$v" = - ] && why "$b" || true)"
      done
      "$record" "upload beside 14 range pages at once, $label" "$(round1 "$(field "$b" "${key}_upload_beside_pages_ms")")" ms "<= 2000" \
        "$(field "$b" "${key}_pages_built") pages built, $(field "$b" "${key}_pages_refused") answered 503; server's peak RSS $(round1 "$(field "$b" "${key}_server_peak_rss_mb")") MB" \
        "$([ "$(field "$b" "${key}_upload_beside_pages_ms")" = - ] && why "$b" || true)"
    done
    ;;
esac
