#!/usr/bin/env bash
# install_packages (scripts/lib.sh) blocks service starts with
# /usr/sbin/policy-rc.d while it installs; however the installation ends -
# installed, refused, its package lists out of reach, interrupted - that
# block must be gone afterwards, and one that was there before must stay.
# apt-get is replaced by a stand-in, and /usr/sbin by an empty directory in
# a mount namespace of the test's own, so the machine is never touched.
# Usage: install_packages_test.sh SOURCE_DIR
set -uo pipefail
SOURCE="$1"

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "needs root and mount namespaces; skipped"
  exit 77
fi

# case OUTCOME PREEXISTING: runs install_packages with apt-get acting out
# OUTCOME, and prints what is left in /usr/sbin afterwards.
run_case() {
  unshare -m bash -c '
    mount --make-rprivate / && mount -t tmpfs tmpfs /usr/sbin || exit 9
    outcome="$2"
    [ "$3" = yes ] && printf "#!/bin/sh\nexit 0\n" >/usr/sbin/policy-rc.d
    (
      source "$1/scripts/lib.sh"
      stage() { :; }
      dpkg-query() { return 1; }  # nothing is installed
      apt-get() {
        [ -x /usr/sbin/policy-rc.d ] && [ "$(/usr/sbin/policy-rc.d; echo $?)" = 101 ] && echo blocked >/usr/sbin/seen
        case "$outcome:$1" in
          installed:*) return 0 ;;
          refused:install) return 100 ;;
          unreachable:*) return 100 ;;
          interrupted:install) kill -INT "$BASHPID"; return 100 ;;
        esac
      }
      install_packages league-test-package
    ) >/dev/null 2>&1
    echo "status=$? left=$(cd /usr/sbin && ls | tr "\n" " ")"
  ' run_case "$SOURCE" "$1" "$2"
}

failures=0
check() {  # OUTCOME PREEXISTING EXPECTED-STATUS EXPECTED-LEFT
  local got; got="$(run_case "$1" "$2")"
  local want="status=$3 left=$4"
  if [ "$got" = "$want" ]; then
    echo "ok: $1 (policy-rc.d before: $2): $got"
  else
    echo "FAILED: $1 (policy-rc.d before: $2): got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

# "seen" proves the block was in place while apt-get ran.
check installed no 0 "seen "
check refused no 1 "seen "
check unreachable no 1 "seen "
check interrupted no 130 "seen "
# Someone else's policy is left as it was (it does not block, so no "seen").
check installed yes 0 "policy-rc.d "
check refused yes 1 "policy-rc.d "
exit $((failures > 0))
