#!/usr/bin/env bash
# Runs the README's walkthrough exactly as written against the service as
# `cmake --install` lays it out, on a fresh database, and compares what it
# prints with the answers the README shows.
# Usage: walkthrough_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1" source="$2"
work="$(mktemp -d /tmp/league-walkthrough.XXXXXX)"
service=""
cleanup() { [ -n "$service" ] && kill "$service" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The block that follows a marker line in the README, without its fences.
block() { awk -v marker="<!-- walkthrough:$1 -->" '
  $0 == marker { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$source/README.md"; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/league"
test -f "$work/prefix/share/league/sql/init_database.sql"
test -f "$work/prefix/share/league/sql/special/team_stats.sql"

db="walkthrough_$$"
mariadb --no-defaults -h127.0.0.1 -P"$LEAGUE_TEST_DB_PORT" -uroot -e "drop database if exists \`$db\`; create database \`$db\`"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
(cd "$work/prefix/share/league" && exec "$work/prefix/bin/league" -mysql_addr="127.0.0.1:$LEAGUE_TEST_DB_PORT" \
  -mysql_dbname="$db" -api_addr="127.0.0.1:$port" >"$work/service.out" 2>"$work/service.err") &
service=$!
for _ in $(seq 1 150); do curl -s -o /dev/null "127.0.0.1:$port/api/endpoints" && break; sleep 0.1; done

block commands >"$work/walkthrough.sh"
block answers >"$work/expected"
test -s "$work/walkthrough.sh" && test -s "$work/expected"
(cd "$work" && API="http://127.0.0.1:$port" bash "$work/walkthrough.sh" >"$work/actual")
if ! diff -u "$work/expected" "$work/actual"; then
  echo "the walkthrough answered differently from the README (service log below)" >&2
  tail -n 20 "$work/service.err" >&2
  exit 1
fi
mariadb --no-defaults -h127.0.0.1 -P"$LEAGUE_TEST_DB_PORT" -uroot -e "drop database \`$db\`"
echo "walkthrough: $(wc -l <"$work/expected") answers as documented"
