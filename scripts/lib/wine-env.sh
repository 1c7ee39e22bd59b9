# shellcheck shell=bash
# Running Windows programs of the project under Wine against the logger
# emulator: a private Wine prefix under build/, emulators on pseudo-terminals
# mapped to COM ports, the registry values the port search reads, and the
# teardown. Sourced by scripts/test-windows-backends and by any later script
# that runs the Windows program under Wine.
#
#   source scripts/lib/wine-env.sh
#   kova_wine_drop_prefix build/wine               # (only to start from a new prefix)
#   kova_wine_init build/wine                      # prefix, shim; teardown on exit
#   kova_wine_start_emulator 5 build/.../kova-logger-sim --records 1000
#   kova_wine_start_server                         # after every COM port is mapped
#   kova_wine_add_serialcomm '\Device\VCP4' COM5
#   kova_wine_add_ftdibus COM5
#   kova_wine_run path/to/program.exe args...
#
# Facts this rests on (Wine 8, Debian):
# - HKLM\Software\Wine\Ports maps COMn to a device path, read when the
#   wineserver starts. The value names a link under the work folder, which is
#   pointed at the emulator's pseudo-terminal; Wine resolves the link at each
#   open, so a new emulator needs no new value.
# - Wine rebuilds HARDWARE\DEVICEMAP\SERIALCOMM at each start with
#   \Device\SerialN names only; the converter's names are added afterwards.
# - The wineserver adopts the first terminal it opens as its controlling
#   terminal when it leads a session, and dumps its objects to stderr on the
#   hang-up. It is started as a child of a session leader, stderr away.
# - Wine's overlapped WaitCommEvent gives up when TIOCMGET fails, which it
#   always does on a pseudo-terminal: programs run with the test-only
#   LD_PRELOAD library of tools/wine-pty-shim.

KOVA_WINE_DIR=""
KOVA_WINE_SHIM=""
KOVA_WINE_SERVER_PID=""
KOVA_WINE_EMULATOR_PIDS=()
KOVA_WINE_PORTS=()

_kova_wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# kova_wine_wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds,
# for at most SECONDS; says what it waited for when it gives up.
kova_wine_wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then
      echo "wine-env: gave up after ${seconds}s waiting for $what" >&2
      return 1
    fi
    sleep 0.05
  done
}

# Quiet Wine: no debug output, no desktop menu entries or file associations,
# no offer to install Mono or Gecko.
_kova_wine_exports() {
  export WINEPREFIX="$KOVA_WINE_DIR/prefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# kova_wine_init DIR: the work folder (prefix, port links, shim, logs), the
# prefix created when missing, the shim built, any server of an earlier run
# of this prefix ended. Registers kova_wine_teardown on EXIT.
kova_wine_init() {
  mkdir -p "$1"
  KOVA_WINE_DIR=$(cd "$1" && pwd)
  _kova_wine_exports
  mkdir -p "$KOVA_WINE_DIR/ports" "$KOVA_WINE_DIR/logs"
  trap kova_wine_teardown EXIT
  trap 'exit 130' INT TERM

  KOVA_WINE_SHIM="$KOVA_WINE_DIR/wine-pty-shim.so"
  local shim_src="$_kova_wine_root/tools/wine-pty-shim/wine_pty_shim.c"
  if [ ! -f "$KOVA_WINE_SHIM" ] || [ "$shim_src" -nt "$KOVA_WINE_SHIM" ]; then
    cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$KOVA_WINE_SHIM" "$shim_src" -ldl
  fi

  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-env: creating the Wine prefix $WINEPREFIX (the first time takes a while)" >&2
    rm -rf "$WINEPREFIX"
    wineboot -i </dev/null >"$KOVA_WINE_DIR/logs/wineboot.log" 2>&1
    # Until the prefix is written out and its server has gone.
    wineserver -w
  fi
}

# kova_wine_drop_prefix DIR: removes the prefix of the work folder DIR, with
# the server folder Debian's Wine keeps for it under the temporary folder,
# so that the next kova_wine_init starts from a new one.
kova_wine_drop_prefix() {
  local prefix="$1/prefix" name
  [ -d "$prefix" ] || return 0
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  name=$(cat "$prefix/wineserver" 2>/dev/null || true)
  case "$name" in
    wine-??????) rm -rf "${TMPDIR:-/tmp}/$name" ;;
  esac
  rm -rf "$prefix"
}

# kova_wine_start_emulator N SIM [OPTIONS...]: starts the emulator SIM (the
# kova-logger-sim executable) and maps COMN to its pseudo-terminal. Before
# kova_wine_start_server. When the emulator serves again on a new terminal
# (--reconnect-after), the port follows it.
kova_wine_start_emulator() {
  local n=$1 sim=$2
  shift 2
  local link="$KOVA_WINE_DIR/ports/com$n"
  rm -f "$link"
  # KOVA_WINE_EMULATOR_INPUT names a FIFO to take the emulator's stdin lines
  # from ("unplug", "replug"); without it the emulator ignores stdin.
  local input=(--no-stdin) from=/dev/null
  if [ -n "${KOVA_WINE_EMULATOR_INPUT:-}" ]; then input=(); from=$KOVA_WINE_EMULATOR_INPUT; fi
  "$sim" "${input[@]}" "$@" <"$from" 2>>"$KOVA_WINE_DIR/logs/emulator-com$n.log" \
    > >(while IFS= read -r path; do ln -sfn "$path" "$link.new" && mv -T "$link.new" "$link"; done) &
  KOVA_WINE_EMULATOR_PIDS+=($!)
  kova_wine_wait_for 30 "the emulator on COM$n" test -e "$link"
  KOVA_WINE_PORTS+=("$n")
}

_kova_wine_ports_registered() {
  local n
  for n in "${KOVA_WINE_PORTS[@]}"; do
    grep -qxF "\"COM$n\"=\"$KOVA_WINE_DIR/ports/com$n\"" "$WINEPREFIX/system.reg" || return 1
  done
}

_kova_wine_server_ready() {
  [ -S "/proc/$KOVA_WINE_SERVER_PID/cwd/socket" ]
}

_kova_wine_serialcomm_rebuilt() {
  local listing n
  listing=$(wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null | tr -d '\r') || return 1
  for n in "${KOVA_WINE_PORTS[@]}"; do
    grep -qE "REG_SZ +COM$n\$" <<<"$listing" || return 1
  done
}

# kova_wine_start_server: starts the wineserver for the prefix, detached from
# this terminal, once the COM ports are mapped; returns when Wine's own
# SERIALCOMM values are in, so that values added later stay.
kova_wine_start_server() {
  local n
  if ! _kova_wine_ports_registered; then
    # Written by a server of its own; the value counts from the next start.
    for n in "${KOVA_WINE_PORTS[@]}"; do
      wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$KOVA_WINE_DIR/ports/com$n" /f </dev/null >/dev/null 2>&1
    done
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    _kova_wine_ports_registered || { echo "wine-env: the COM port mapping was not saved" >&2; return 1; }
  fi
  local pidfile="$KOVA_WINE_DIR/wineserver.pid"
  rm -f "$pidfile"
  # The shell leads the new session, the server does not: it never takes a
  # terminal it opens as its own.
  # shellcheck disable=SC2016  # expanded by that shell
  setsid sh -c 'wineserver -f -p & echo $! >"$1"; wait' sh "$pidfile" </dev/null >/dev/null 2>&1 &
  kova_wine_wait_for 30 "the wineserver to start" test -s "$pidfile"
  KOVA_WINE_SERVER_PID=$(cat "$pidfile")
  kova_wine_wait_for 60 "the wineserver's socket" _kova_wine_server_ready
  # The first program starts Wine's services, among them the one that lists
  # the COM ports.
  wine reg query 'HKLM\Software\Wine\Ports' </dev/null >/dev/null 2>&1
  kova_wine_wait_for 120 "Wine's list of the serial ports" _kova_wine_serialcomm_rebuilt
}

# kova_wine_reg_add KEY NAME TYPE DATA: a value under HKEY_LOCAL_MACHINE.
kova_wine_reg_add() {
  wine reg add "HKLM\\$1" /v "$2" /t "$3" /d "$4" /f </dev/null >/dev/null 2>&1 ||
    { printf 'wine-env: could not write HKLM\\%s\\%s\n' "$1" "$2" >&2; return 1; }
}

# kova_wine_add_serialcomm NAME COMn: a port of the serial port list, as a
# USB serial converter's driver adds it (e.g. '\Device\VCP4' COM5).
kova_wine_add_serialcomm() {
  kova_wine_reg_add 'HARDWARE\DEVICEMAP\SERIALCOMM' "$1" REG_SZ "$2"
}

# kova_wine_add_ftdibus COMn: the keys the port search reads to find the
# logger's converter (and the generic one when "FTDI" is ticked), both on
# COMn, as src/platform/registry.h names them.
kova_wine_add_ftdibus() {
  kova_wine_reg_add 'SYSTEM\ControlSet001\Enum\FTDIBUS\VID_0FE3+PID_6002+00000001A\0000' FriendlyName REG_SZ \
    "USB Serial Port ($1)"
  local fallback='SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+FTDI0001A\0000\Device Parameters'
  kova_wine_reg_add "$fallback" PortName REG_SZ "$1"
  kova_wine_reg_add "$fallback" LatencyTimer REG_DWORD 16
}

# kova_wine_run EXE [ARGS...]: runs a Windows program with the shim; its exit
# code is returned. With KOVA_WINE_RUN_LIMIT=SECONDS a program still running
# then is ended (exit code 124).
kova_wine_run() {
  LD_PRELOAD="$KOVA_WINE_SHIM${LD_PRELOAD:+:$LD_PRELOAD}" \
    timeout --foreground "${KOVA_WINE_RUN_LIMIT:-0}" wine "$@"
}

# kova_wine_teardown: ends the wineserver (and with it every Windows program
# of the prefix) and the emulators.
kova_wine_teardown() {
  if [ -n "$KOVA_WINE_DIR" ]; then
    _kova_wine_exports
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  local pid
  for pid in "${KOVA_WINE_EMULATOR_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${KOVA_WINE_EMULATOR_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  KOVA_WINE_EMULATOR_PIDS=()
  KOVA_WINE_SERVER_PID=""
}
