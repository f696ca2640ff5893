#!/usr/bin/env bash
# Starts vanto-server on a free port of 127.0.0.1 over DATA-DIR, asks it
# GET /api/v1/server once it prints its port, and stops it: the time from
# launch to the first answer, as the app waits for the server it starts.
#   server_first_answer.sh SERVER DATA-DIR [OPTION...]
set -euo pipefail
server="$1" data="$2"
shift 2
coproc srv { exec "$server" --port 0 --data "$data" --quiet "$@"; }
read -r port <&"${srv[0]}"
curl -sf "http://127.0.0.1:$port/api/v1/server" > /dev/null
kill "$srv_PID"
wait "$srv_PID" || true
