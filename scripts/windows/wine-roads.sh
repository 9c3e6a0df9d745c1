#!/usr/bin/env bash
# The Windows korvel-cli.exe under Wine, end to end, beside the Linux one:
#   scripts/windows/wine-roads.sh WINDOWS_BUILD LINUX_BUILD
# - its outputs (dump, summary, csv, findings, a report's text, a folder library and one on a
#   PostgreSQL server over TLS) equal the Linux korvel-cli's for the example flights;
# - the serial roads through COM1, which Wine maps to the Linux simulator's pseudo-terminal: the
#   port carries the instrument's bytes (a plain Win32 reader gets the record whole), the download
#   captures the record whole and keeps it in the library, and the burn leaves the image the Linux
#   road leaves. QSerialPort needs the Wine of wine-serial.sh for these (KORVEL_WINE_LOADER).
# Prints one line per check and "N passed, N failed" last; exits 1 when any failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
win=$(cd "$1" && pwd)
lin=$(cd "$2" && pwd)
run="$here/wine-run.sh"
cli="$win/bin/korvel-cli.exe"
work=$(mktemp -d /tmp/korvel-wine-roads-XXXXXX)
chmod 755 "$work"
passed=0
failed=0
sim_pid=
# shellcheck source=linux-pg.sh
. "$here/linux-pg.sh"
prefix="${KORVEL_WINE_PREFIX:-$top/BUILD-windows/wine}"
# One Wine server for the whole run, started here: a server that a program starts writes what it
# still holds when it ends to that program's standard error, into the trails compared below.
start_wineserver() { WINEPREFIX="$prefix" wineserver -p >/dev/null 2>&1; }
start_wineserver
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  pg_stop
  rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# korvel-cli.exe writes text with CR LF where Windows programs do only if told to; the contract's
# outputs are byte for byte the Linux ones, so they are compared as they are.
same_output() { # NAME ARGS...
  local name=$1; shift
  "$lin/bin/korvel-cli" "$@" >"$work/linux.out" 2>"$work/linux.err"
  local lrc=$?
  "$run" "$cli" "$@" >"$work/windows.out" 2>"$work/windows.err"
  local wrc=$?
  if [ "$lrc" -eq "$wrc" ] && cmp -s "$work/linux.out" "$work/windows.out"; then
    pass "$name (status $wrc, $(wc -c <"$work/windows.out") bytes, as on Linux)"
  else
    fail "$name: status $wrc (Linux $lrc)"
    diff <(head -c 2000 "$work/linux.out") <(head -c 2000 "$work/windows.out") | head -10
    head -5 "$work/windows.err"
  fi
}

ex="$top/examples"
cd "$work"
cp "$ex/flight_3h.txt" "$ex/flight_short.txt" "$ex/calibration.txt" "$work/"

# ---- The same outputs as on Linux
"$run" "$cli" --version >"$work/version.out" 2>&1 && grep -q '3\.' "$work/version.out" &&
  pass "korvel-cli.exe --version: $(head -1 "$work/version.out")" || fail "korvel-cli.exe --version: $(cat "$work/version.out")"
same_output "dump --count" dump --count flight_short.txt
same_output "dump" dump flight_3h.txt
same_output "summary" summary flight_3h.txt
same_output "summary --cht-limit 380" summary --cht-limit 380 flight_short.txt
same_output "csv" csv flight_3h.txt
same_output "findings" findings flight_3h.txt
same_output "dump of a calibration record" dump calibration.txt
same_output "a missing file" summary no-such-flight.txt

# A report: a PDF with the Linux report's pages and words. Wine's stand-in fonts are not Windows'
# (the axis labels fall differently and a long line may be cut short), so a few words may differ.
"$lin/bin/korvel-cli" report flight_3h.txt "$work/linux.pdf" 2>/dev/null
report_words() { pdftotext "$1" - | grep -v 'SHA-256\|Made ' | tr -s ' \n\f' '\n\n\n' | sort; }
if "$run" "$cli" report flight_3h.txt "$work/windows.pdf" 2>"$work/report.err" &&
    [ "$(pdfinfo "$work/linux.pdf" | grep '^Pages')" = "$(pdfinfo "$work/windows.pdf" | grep '^Pages')" ]; then
  differ=$(diff <(report_words "$work/linux.pdf") <(report_words "$work/windows.pdf") | grep -c '^[<>]')
  total=$(report_words "$work/linux.pdf" | wc -l)
  [ "$differ" -le 6 ] && pass "report: a PDF of the Linux report's pages, $((total - differ)) of its $total words the same" ||
    { fail "report: $differ of $total words differ"; diff <(report_words "$work/linux.pdf") <(report_words "$work/windows.pdf") | head -10; }
else
  fail "report"; head -5 "$work/report.err"
fi

# A folder library: the same listing and trend (ids, figures, findings) as Linux makes.
mkdir -p "$work/lin-lib" "$work/win-lib"
"$lin/bin/korvel-cli" library --library "$work/lin-lib" import --aircraft N123AB flight_3h.txt flight_short.txt >/dev/null 2>&1
if "$run" "$cli" library --library "$work/win-lib" import --aircraft N123AB flight_3h.txt flight_short.txt >"$work/imp.out" 2>&1; then
  for q in list "trend cht_max" aircraft; do
    # shellcheck disable=SC2086
    "$lin/bin/korvel-cli" library --library "$work/lin-lib" $q | sed 's/"source":"[^"]*"//' >"$work/l.txt"
    # shellcheck disable=SC2086
    "$run" "$cli" library --library "$work/win-lib" $q | sed 's/"source":"[^"]*"//' >"$work/w.txt"
    cmp -s "$work/l.txt" "$work/w.txt" && [ -s "$work/w.txt" ] && pass "folder library: $q" ||
      { fail "folder library: $q"; diff "$work/l.txt" "$work/w.txt" | head -5; }
  done
  "$run" "$cli" library --library "$work/win-lib" export 1 "$work/exported.txt" >/dev/null 2>&1
  cmp -s "$work/exported.txt" flight_3h.txt && pass "folder library: export gives the bytes back" ||
    fail "folder library: export"
else
  fail "folder library: import"; head -5 "$work/imp.out"
fi

# A library on a PostgreSQL server (the Linux one, on 127.0.0.1), over TLS.
if pg_start; then
  pg_sql postgres "CREATE DATABASE fleet OWNER keeper" >/dev/null
  pg_sql postgres "CREATE DATABASE fleet2 OWNER keeper" >/dev/null
  uri="postgresql://keeper:keeper-Secret-7q@127.0.0.1:$pg_port"
  # A server library is made once by its keeper (init); the Windows program makes fleet2's.
  "$lin/bin/korvel-cli" library --library "$uri/fleet?sslmode=require" init >/dev/null 2>&1
  "$run" "$cli" library --library "$uri/fleet2?sslmode=require" init >/dev/null 2>"$work/pginit.err" ||
    { fail "server library: init"; head -3 "$work/pginit.err"; }
  "$lin/bin/korvel-cli" library --library "$uri/fleet?sslmode=require" import --aircraft N123AB flight_3h.txt \
    flight_short.txt >/dev/null 2>&1
  if "$run" "$cli" library --library "$uri/fleet2?sslmode=require" import --aircraft N123AB flight_3h.txt \
      flight_short.txt >"$work/pgimp.out" 2>&1; then
    "$lin/bin/korvel-cli" library --library "$uri/fleet?sslmode=require" list | sed 's/"source":"[^"]*"//' >"$work/l.txt"
    "$run" "$cli" library --library "$uri/fleet2?sslmode=require" list | sed 's/"source":"[^"]*"//' >"$work/w.txt"
    cmp -s "$work/l.txt" "$work/w.txt" && [ -s "$work/w.txt" ] &&
      pass "server library over TLS (sslmode=require): import and list as on Linux" ||
      { fail "server library: list"; diff "$work/l.txt" "$work/w.txt" | head -5; }
    "$run" "$cli" library --library "$uri/fleet2?sslmode=require" export 2 "$work/pgexport.txt" >/dev/null 2>&1
    cmp -s "$work/pgexport.txt" flight_short.txt && pass "server library: export gives the bytes back" ||
      fail "server library: export"
    "$run" "$cli" library --library "postgresql://keeper:Not-It-9@127.0.0.1:$pg_port/fleet2" list \
      >/dev/null 2>"$work/pgbad.err"
    [ $? -eq 1 ] && [ -s "$work/pgbad.err" ] && ! grep -q 'Not-It-9' "$work/pgbad.err" &&
      pass "server library: a wrong password is said, and not shown" ||
      { fail "server library: a wrong password"; head -3 "$work/pgbad.err"; }
  else
    fail "server library: import"; head -5 "$work/pgimp.out"
  fi
  pg_stop
else
  fail "server library: $pg_error"
fi

# ---- The serial roads through COM1
# Wine maps a COM port to any device through its registry; the mapping is read when Wine starts.
map_com1() {
  "$run" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$1" /f >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  sleep 0.5
  start_wineserver
}
start_sim() { # ARGS...: the simulator, its device in $sim_dev, its trail in $work/sim.err
  "$lin/bin/korvel-sim" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  local i
  for i in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  sim_dev=$(head -1 "$work/sim.out")
}
stop_sim() { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=; }

# The port carries the simulator's record whole, to a plain Win32 reader.
start_sim --file flight_short.txt --delay 1 --repeat 0
map_com1 "$sim_dev"
got=$("$run" "$win/tests/com_probe.exe" COM1 "$work/probe.bin" 5 2>"$work/probe.err")
stop_sim
cmp -s "$work/probe.bin" flight_short.txt &&
  pass "COM1 carries the simulator's record: $got bytes, equal to the file sent" ||
  { fail "COM1 carries the simulator's record (got ${got:-nothing})"; cat "$work/probe.err"; }

# Download: korvel-cli.exe capture against the simulator, beside the Linux road; the record is
# filed into the library too.
start_sim --file flight_short.txt --delay 1 --repeat 0
timeout 60 "$lin/bin/korvel-cli" capture --port "$sim_dev" --max-seconds 30 "$work/linux-captured.txt" \
  >/dev/null 2>"$work/lcapture.err"
stop_sim
start_sim --file flight_short.txt --delay 1 --repeat 0
map_com1 "$sim_dev"
mkdir -p "$work/capture-lib"
KORVEL_LIBRARY="$work/capture-lib" timeout 90 "$run" "$cli" capture --port 1 --max-seconds 30 "$work/captured.txt" \
  >/dev/null 2>"$work/capture.err"
rc=$?
stop_sim
if [ $rc -eq 0 ] && cmp -s "$work/captured.txt" flight_short.txt && cmp -s "$work/captured.txt" "$work/linux-captured.txt" &&
    [ "$(tr -d '\r' <"$work/capture.err" | tail -1)" = "status: Done" ]; then
  pass "download through COM1: $(stat -c %s "$work/captured.txt") bytes, equal to the record sent and to the Linux road's, \"Done\""
else
  fail "download through COM1 (status $rc)"; cat "$work/sim.err" "$work/capture.err" | head -10
fi
"$lin/bin/korvel-cli" library --library "$work/capture-lib" list >"$work/capture-lib.txt" 2>&1
[ "$(grep -c '"id":' "$work/capture-lib.txt")" = 1 ] && grep -q '"records":200' "$work/capture-lib.txt" &&
  pass "download through COM1: the flight is kept in the library" ||
  { fail "download through COM1: the flight in the library"; head -3 "$work/capture-lib.txt"; }

# Firmware: korvel-cli.exe flash against the simulator's bootstrap loader, beside the Linux road.
start_sim --image "$work/linux.img"
"$lin/bin/korvel-cli" flash --port "$sim_dev" --speed 2 "$ex/example.S19" </dev/null >/dev/null 2>"$work/lflash.err"
stop_sim
start_sim --image "$work/windows.img"
map_com1 "$sim_dev"
timeout 120 "$run" "$cli" flash --port 1 --speed 2 "$win/bin/example.S19" </dev/null >/dev/null 2>"$work/wflash.err"
rc=$?
stop_sim
if [ $rc -eq 0 ] && [ -s "$work/linux.img" ] && cmp -s "$work/linux.img" "$work/windows.img" &&
    tr -d '\r' <"$work/wflash.err" | grep -qx 'done: Finished' && cmp -s <(tr -d '\r' <"$work/wflash.err") "$work/lflash.err"; then
  pass "firmware through COM1: the burnt image ($(stat -c %s "$work/windows.img") bytes) and the trail equal the Linux road's"
else
  fail "firmware through COM1 (status $rc)"; head -10 "$work/sim.err"; diff "$work/lflash.err" <(tr -d '\r' <"$work/wflash.err") | head -10
fi

echo "roads: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
