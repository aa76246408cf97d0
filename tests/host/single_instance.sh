#!/usr/bin/env bash
# One instance per user: a second start hands over to the first and exits 0; backups are taken
# through the running instance, or directly when none runs. Run inside dbus-run-session and
# xvfb-run (scripts/test does). Usage: single_instance.sh BUILD_DIR
set -uo pipefail
bin=$(realpath "${1:-build}")/orp-tamuri
version=$(sed -nE 's/^project\(.* VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
profile=$(mktemp -d)
export HOME=$profile XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  rm -rf "$profile"
}
trap cleanup EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
ours() {  # the processes running this build's binary
  local pid n=0
  for pid in $(pgrep -x orp-tamuri); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$bin" ] && n=$((n + 1))
  done
  echo "$n"
}
owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.orptamuri.desktop 2>/dev/null | grep -q true
}

"$bin" >"$profile/first.log" 2>&1 &
first=$!
for _ in $(seq 100); do
  owned && [ -f "$XDG_CONFIG_HOME/com.orptamuri.desktop/orp_tamuri.db" ] && break
  sleep 0.2
done
check "the first start owns the bus name and opens its database" owned
before=$(ours)

timeout 20 "$bin"
check "a second start exits 0" test $? -eq 0
check "the first instance still runs" kill -0 "$first"
check "one process left" test "$(ours)" -eq "$before"

out=$(timeout 20 "$bin" --backup "$profile/copie.db" 2>&1)
check "a backup through the running instance succeeds" test $? -eq 0
check "it says where it wrote" grep -qF "Sauvegarde écrite dans $profile/copie.db" <<<"$out"
check "the copy is an SQLite database" grep -q "^SQLite format 3" <(head -c 15 "$profile/copie.db")
out=$(timeout 20 "$bin" --backup "$profile/copie.db" 2>&1)
check "an existing file is refused without --force" test $? -eq 1
check "the refusal names --force" grep -qF -- "--force" <<<"$out"
timeout 20 "$bin" --backup "$profile/copie.db" --force >/dev/null
check "--force replaces it" test $? -eq 0
(cd "$profile" && timeout 20 "$bin" --backup relative.db >/dev/null)
check "a relative name is taken from the caller's folder" test -f "$profile/relative.db"

DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orp-bus timeout 20 "$bin" 2>"$profile/nobus.log"
check "without a session bus the data-folder lock refuses a second instance" test $? -eq 1
check "and says the data is already open" grep -q "déjà ouvert" "$profile/nobus.log"

kill -TERM "$first"
wait "$first"
check "the first instance ends cleanly on SIGTERM" test $? -eq 0
first=
out=$(timeout 20 "$bin" --backup "$profile/direct.db" 2>&1)
check "a backup with no instance running succeeds" test $? -eq 0
check "and writes the file" test -s "$profile/direct.db"

check "--version" grep -qx "ORP Tamuri $version" <("$bin" --version)
check "--help names --backup" grep -qF -- "--backup FICHIER" <("$bin" --help)
"$bin" --frobnicate 2>/dev/null
check "an unknown option is a usage error" test $? -eq 2

[ "$failures" -eq 0 ] || { cat "$profile/first.log"; exit 1; }
