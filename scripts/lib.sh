# Shared steps of scripts/run and scripts/test: install what is missing,
# build, and start or stop a private MariaDB server.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DEBIAN_FRONTEND=noninteractive

# Debian packages the build, the service and the tests need (iproute2: a test
# pulls a database host's network cable inside a network namespace).
PACKAGES=(build-essential cmake pkg-config libboost1.81-dev libboost-json1.81-dev libmariadb-dev
          libssl-dev libcrypt-dev libgtest-dev mariadb-server mariadb-client curl procps jq python3
          iproute2)

stage() { printf '\n== %s: %s\n' "$(date +%H:%M:%S)" "$*"; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  stage "installing ${missing[*]}"
  # Keep the package manager from starting the system's own database server,
  # in a subshell whose exit, however it comes (a failed install, an
  # interrupt), takes that block away again if it is ours.
  (
    if [ ! -e /usr/sbin/policy-rc.d ]; then
      trap 'as_root rm -f /usr/sbin/policy-rc.d' EXIT
      trap 'exit 129' HUP
      trap 'exit 130' INT
      trap 'exit 143' TERM
      printf '#!/bin/sh\nexit 101\n' | as_root tee /usr/sbin/policy-rc.d >/dev/null
      as_root chmod +x /usr/sbin/policy-rc.d
    fi
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}" >/tmp/league-apt.log 2>&1 || {
      as_root apt-get update -q >/tmp/league-apt.log 2>&1 || { tail -n 30 /tmp/league-apt.log; exit 1; }
      as_root apt-get install -y -q --no-install-recommends "${missing[@]}" >>/tmp/league-apt.log 2>&1 ||
        { tail -n 30 /tmp/league-apt.log; exit 1; }
    }
  )
}

# build DIR [cmake options...]
build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# confine_db DATADIR USER: the data directory becomes its owner's alone, and
# CONFINEMENT holds the server's options that keep it from files outside it:
# reading and writing files by statement (LOAD_FILE, SELECT ... INTO OUTFILE,
# LOAD DATA) only in an empty directory of its own, DATADIR.files, and never
# a client's files (LOAD DATA LOCAL).
confine_db() {
  local data="${1%/}" user="$2"
  mkdir -p "$data.files"
  [ "$user" = "$(id -un)" ] || chown "$user" "$data.files"
  chmod 0700 "$data" "$data.files"
  CONFINEMENT=(--secure-file-priv="$data.files" --local-infile=0)
}

# start_db DATADIR PORT: a MariaDB of our own on 127.0.0.1:PORT and a socket
# in DATADIR, root without password, reachable over TCP and the socket.
start_db() {
  local data="$1" port="$2"
  mkdir -p "$data"
  if [ ! -d "$data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$data" --user="$(id -un)" \
      --auth-root-authentication-method=normal --skip-test-db >"$data.install.log" 2>&1 ||
      { cat "$data.install.log"; return 1; }
  fi
  confine_db "$data" "$(id -un)"
  mariadbd --no-defaults --datadir="$data" --socket="$data/mysqld.sock" --port="$port" \
    --bind-address=127.0.0.1 --user="$(id -un)" --pid-file="$data/mysqld.pid" \
    --log-error="$data/error.log" --innodb-buffer-pool-size=128M --max-connections=500 \
    --innodb-flush-log-at-trx-commit=2 "${CONFINEMENT[@]}" >/dev/null 2>&1 &
  for _ in $(seq 1 100); do
    if mariadb-admin --no-defaults --socket="$data/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      mariadb --no-defaults --socket="$data/mysqld.sock" -uroot -e "
        create user if not exists 'root'@'127.0.0.1';
        grant all on *.* to 'root'@'127.0.0.1' with grant option;"
      return 0
    fi
    sleep 0.2
  done
  echo "MariaDB did not start; its log:" >&2
  tail -n 30 "$data/error.log" >&2
  return 1
}

stop_db() {
  local data="$1"
  [ -f "$data/mysqld.pid" ] || return 0
  local pid; pid="$(cat "$data/mysqld.pid")"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2>/dev/null || true
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null ||
    echo $((20000 + RANDOM % 20000))
}

# The longest input a fuzz target is given: raw requests grow past the 1 MiB
# header limit (and the HTTP library's 64 KiB field limit); the others need
# no more than 64 KiB.
fuzz_max_len() {
  case "$1" in
    fuzz_request) echo 2097152 ;;
    *) echo 65536 ;;
  esac
}
