#!/usr/bin/env bash
# A suite that does not end in order - SIGKILL from a time-out, while its
# private MariaDB is still being set up or once it serves, or SIGPIPE when
# whoever reads its output stops early - leaves none of its servers running
# and none of its files behind: its watchdog stops them after it.
# Usage: killed_suite_test.sh SUITE, a suite binary that starts a private MariaDB.
set -uo pipefail
SUITE="$1"

if [ -z "${LEAGUE_TEST_DB_PORT:-}" ]; then
  echo "needs the test database that scripts/test starts; skipped"
  exit 77
fi

# What suite process $1 started or made: its servers and their installers
# (named by their data directory), its watchdog, its files.
servers_of() { pgrep -f -- "--datadir=/tmp/league-test-$1-"; }
watchdog_of() { pgrep -f -- "league-test-watchdog $1\$"; }
files_of() { compgen -G "/tmp/league-test-$1-*"; }

# until CONDITION...: true once it holds, false after a minute.
until_true() {
  for _ in $(seq 240); do "$@" && return 0; sleep 0.25; done
  return 1
}
nothing_left_of() { ! servers_of "$1" >/dev/null && ! watchdog_of "$1" >/dev/null && ! files_of "$1" >/dev/null; }
serving() { compgen -G "/tmp/league-test-$1-*-db/mysqld.pid" >/dev/null; }

failures=0
# check WHAT PID STATUS WANTED-STATUS
check() {
  if [ "$3" != "$4" ]; then
    echo "FAILED: $1: the suite ended with status $3, not $4"
    failures=$((failures + 1))
  elif until_true nothing_left_of "$2"; then
    echo "ok: $1"
  else
    echo "FAILED: $1: left behind:"
    servers_of "$2" | xargs -r ps -o pid=,args= -p | cut -c1-160
    watchdog_of "$2" | sed 's/^/watchdog /'
    files_of "$2"
    failures=$((failures + 1))
  fi
}

# SIGKILL while the server is being installed or started, and once it serves.
for moment in starting serving; do
  "$SUITE" >/dev/null 2>&1 &
  pid=$!
  if [ "$moment" = starting ]; then until_true servers_of $pid >/dev/null; else until_true serving $pid; fi ||
    echo "the suite never reached the moment '$moment'"
  kill -KILL $pid
  wait $pid
  check "SIGKILL while its server was $moment" $pid $? 137
done

# SIGPIPE: the reader stops at the line that opens the test suite, before
# the suite starts its server; the suite's next line, once the server serves,
# ends it. (Later it would not: MariaDB's client library ignores SIGPIPE for
# the whole process once a suite connects to a database.)
"$SUITE" 2>/dev/null > >(grep -q -m 1 '^\[----------\] [0-9]* tests\? from') &
pid=$!
wait $pid
check "SIGPIPE once its reader went away" $pid $? 141

exit $((failures > 0))
