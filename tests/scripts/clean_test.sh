#!/usr/bin/env bash
# scripts/clean in a cache folder of its own, planted with the project's
# prefixes and with what must survive: folders of other names, a prefix that
# was never finished, one a Wine server runs in, one being made (its lock
# held), a link to a folder elsewhere. Exit status 0 when exactly the idle
# prefixes of the project's names went.
#   clean_test.sh PATH-TO-scripts/clean
set -euo pipefail
clean=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zk-clean-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cache=$scratch/cache/zktirn
mkdir -p "$cache" "$scratch/elsewhere"
touch "$scratch/elsewhere/.ready"
failed=0

# prefix NAME [unfinished]: a folder shaped like a prefix that scripts/wine-run made.
prefix() {
  mkdir -p "$cache/$1/drive_c"
  head -c 100000 /dev/zero >"$cache/$1/drive_c/system.reg"
  [ "${2:-}" = unfinished ] || touch "$cache/$1/.ready"
}

gone=(wineprefix-0123456789ab wineprefix-0123456789ab-installer wineprefix-cccccccccccc.creating
      machine-template-wine-8.0 demo-prefix)
stays=(wineprefix-aaaaaaaaaaaa wineprefix-bbbbbbbbbbbb wineprefix-dddddddddddd wineprefix-eeeeeeeeeeee
       wineprefix-notours agent1 other)
for name in "${gone[@]}"; do prefix "$name"; done
prefix wineprefix-aaaaaaaaaaaa                 # a Wine server runs in it
prefix wineprefix-bbbbbbbbbbbb unfinished      # not made by wine-run, or not finished
prefix wineprefix-dddddddddddd                 # being made: its lock is held
prefix wineprefix-notours
prefix agent1
prefix other
ln -s "$scratch/elsewhere" "$cache/wineprefix-eeeeeeeeeeee"

# Where Wine puts its server folders, as Wine names them.
server=$(mktemp -d /tmp/wine-zk-clean-test.XXXXXX)
trap 'rm -rf "$scratch" "$server"' EXIT
id=$(stat -c '%d %i' "$cache/wineprefix-aaaaaaaaaaaa" | awk '{ printf "%x-%x", $1, $2 }')
mkdir -p "$server/server-$id"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$server/server-$id/socket"
# Held by this shell, as scripts/wine-run holds it while it makes the prefix.
exec 8>"$cache/wineprefix-dddddddddddd.lock"
flock 8

out=$(XDG_CACHE_HOME=$scratch/cache "$clean" --dry-run)
for name in "${gone[@]}"; do
  [ -d "$cache/$name" ] || { echo "FAIL: --dry-run removed $name"; failed=1; }
done
out=$(XDG_CACHE_HOME=$scratch/cache "$clean")
echo "$out"
for name in "${gone[@]}"; do
  [ ! -e "$cache/$name" ] || { echo "FAIL: $name is still there"; failed=1; }
done
for name in "${stays[@]}"; do
  [ -e "$cache/$name" ] || { echo "FAIL: $name was removed"; failed=1; }
done
[ -f "$scratch/elsewhere/.ready" ] || { echo "FAIL: the folder a link leads to lost its files"; failed=1; }
grep -q '^clean: freed 5[0-9][0-9]KB; 2 kept, in use$' <<<"$out" ||
  { echo "FAIL: the summary does not say what was freed and kept"; failed=1; }
exit $failed
