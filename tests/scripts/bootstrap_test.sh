#!/usr/bin/env bash
# scripts/bootstrap as a user on a machine that lacks two of its packages
# sees it, with dpkg-query, apt-get and sudo stood in for on PATH (nothing is
# installed): it names what it installs and how much comes with it, shows
# each step apt reports (one line each, the percentage and what it does,
# also for a package name with its architecture) and none of apt's own
# output, and where apt fails, says so with the end of that output.
#   bootstrap_test.sh PATH-TO-scripts/bootstrap
set -uo pipefail
bootstrap=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zk-bootstrap-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fakes=$scratch/bin
mkdir -p "$fakes"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cat >"$fakes/dpkg-query" <<'FAKE'
#!/bin/sh
# dpkg-query -W -f='${Status}' PACKAGE: installed, but for wixl and msitools.
for package; do :; done
case "$package" in wixl | msitools) exit 1 ;; esac
printf 'install ok installed'
FAKE
cat >"$fakes/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
cat >"$fakes/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$ZK_TEST_CALLS"
case "$*" in
  update*) exit 0 ;;
  *" -s "*)
    printf 'Inst libgcab-1.0-0 (1.5-2 Debian:12 [amd64])\nInst msitools (0.101-2 Debian:12 [amd64])\nInst wixl (0.101-2 Debian:12 [amd64])\n'
    exit 0 ;;
esac
cat <<'STREAM'
Reading package lists...
The following NEW packages will be installed:
  libgcab-1.0-0 msitools wixl
dlstatus:1:0.0000:Retrieving file 1 of 3
Get:1 http://mirror.invalid/debian bookworm/main amd64 libgcab-1.0-0 amd64 1.5-2 [40.0 kB]
dlstatus:1:20.0000:Retrieving file 1 of 3
dlstatus:2:40.0000:Retrieving file 2 of 3
dlstatus:3:60.0000:Retrieving file 3 of 3
Selecting previously unselected package libgcab-1.0-0:amd64.
pmstatus:dpkg-exec:0.0000:Running dpkg
pmstatus:libgcab-1.0-0:amd64:16.6667:Preparing libgcab-1.0-0:amd64
pmstatus:wixl:33.3333:Unpacking wixl (amd64)
Setting up wixl (0.101-2) ...
pmstatus:wixl:83.3333:Configuring wixl (amd64)
pmstatus:wixl:100.0000:Installed wixl (amd64)
STREAM
if [ -n "${ZK_TEST_FAIL:-}" ]; then
  echo "E: Unable to fetch some archives"
  exit 100
fi
FAKE
chmod +x "$fakes"/*

run() {
  : >"$scratch/calls"
  env PATH="$fakes:$PATH" ZK_TEST_CALLS="$scratch/calls" "$@" "$bootstrap" >"$scratch/out" 2>"$scratch/err"
}

run env -u ZK_TEST_FAIL
rc=$?
[ $rc = 0 ] || fail "bootstrap exited $rc: $(cat "$scratch/err")"
expected="bootstrap: installing 2 Debian packages that the build, the tests or the tools need: wixl msitools
bootstrap: updating the package lists (apt-get update)...
bootstrap: 3 packages in all with what they depend on; a line per step:
bootstrap:   0%  Retrieving file 1 of 3
bootstrap:  40%  Retrieving file 2 of 3
bootstrap:  60%  Retrieving file 3 of 3
bootstrap:   0%  Running dpkg
bootstrap:  16%  Preparing libgcab-1.0-0:amd64
bootstrap:  33%  Unpacking wixl (amd64)
bootstrap:  83%  Configuring wixl (amd64)
bootstrap: 100%  Installed wixl (amd64)
bootstrap: installed wixl msitools"
[ "$(cat "$scratch/out")" = "$expected" ] || fail "its output:
$(cat "$scratch/out")
expected:
$expected"
grep -q "^apt-get install -y -q -o APT::Status-Fd=1 wixl msitools$" "$scratch/calls" ||
  fail "apt-get was not asked for its status lines: $(cat "$scratch/calls")"

run env ZK_TEST_FAIL=1
rc=$?
[ $rc = 1 ] || fail "with apt-get failing, bootstrap exited $rc"
grep -q "^bootstrap: apt-get install failed" "$scratch/err" && grep -q "^E: Unable to fetch some archives" "$scratch/err" ||
  fail "with apt-get failing, standard error does not say so with apt's last lines: $(cat "$scratch/err")"
exit $failed
