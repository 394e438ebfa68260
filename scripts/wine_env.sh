# Wine environment for the end-to-end tests. Source it, then:
#   wine_env_start WORKDIR [win64|win32]   virtual display, one fresh prefix, a running wineserver
#   wine_run PROG.exe ARGS...              run a program in the current prefix
#   wine_env_clone NAME                    switch to a copy of the prefix (for tests that change
#                                          registry or drives); wine_env_use_base switches back
#   wine_env_stop                          kill every Wine and Xvfb process started here
# wine_env_start installs an EXIT trap that calls wine_env_stop.
#
# Booting a prefix costs 10 s to several minutes (the 32-bit half of a 64-bit
# prefix runs under qemu where the kernel lacks 32-bit support). A booted
# prefix is kept as a template under build/wine-templates, keyed by Wine's
# version and the architecture; every run starts from a fresh copy of it.
# Set SFX_WINE_NO_TEMPLATE=1 to boot from scratch.

WINE_ENV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINE_ENV_PIDS=()          # Xvfb and anything else started here
WINE_ENV_PREFIXES=()      # every prefix a wineserver may run for

wine_env_log() { echo "wine_env: $*" >&2; }

wine_env_pick_tools() {
  local arch=$1
  if [ "$arch" = win32 ]; then
    export WINELOADER=/usr/lib/wine/wine
  else
    export WINELOADER=/usr/lib/wine/wine64
  fi
  # The 64-bit server also serves 32-bit clients, and it runs at native
  # speed where a 32-bit server would run under emulation.
  export WINESERVER=/usr/lib/wine/wineserver64
  export WINEARCH=$arch
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer prompts during the boot.
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Starts Xvfb on the first display number nobody uses.
wine_env_start_display() {
  local n pid
  for n in $(seq 91 160); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      if [ -e "/tmp/.X11-unix/X$n" ]; then
        WINE_ENV_PIDS+=("$pid")
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null
  done
  wine_env_log "no free X display"
  return 1
}

wine_env_server_for() {
  WINEPREFIX=$1 "$WINESERVER" "${@:2}"
}

wine_env_boot() {
  local prefix=$1 started
  started=$(date +%s)
  mkdir -p "$(dirname "$prefix")"
  # A boot that hangs (a server gone away) must not hang the test run.
  WINEPREFIX=$prefix timeout 1200 "$WINELOADER" wineboot -i >/dev/null 2>&1 || return 1
  timeout 300 env WINEPREFIX="$prefix" "$WINESERVER" -w
  wine_env_log "booted a $WINEARCH prefix in $(( $(date +%s) - started )) s"
}

wine_env_make_prefix() {
  local prefix=$1 key template
  key="$("$WINELOADER" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')-$WINEARCH"
  # A 64-bit prefix runs 32-bit programs only if it was booted while 32-bit
  # code could run (natively or through qemu).
  if [ "$WINEARCH" = win64 ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then key+=-wow64; fi
  template="$WINE_ENV_ROOT/build/wine-templates/$key"
  if [ -n "${SFX_WINE_NO_TEMPLATE:-}" ]; then
    wine_env_boot "$prefix" || return 1
  else
    mkdir -p "$(dirname "$template")"
    # Two runs at once (ctest -j) boot the template only once.
    (
      flock 9
      if [ ! -f "$template/.complete" ]; then
        rm -rf "$template"
        wine_env_boot "$template" || exit 1
        touch "$template/.complete"
      fi
    ) 9>"$template.lock" || return 1
    cp -a "$template" "$prefix"
    rm -f "$prefix/.complete"
  fi
  # Real bitmap fonts make dialogs look as they do on Windows.
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
}

wine_env_serve() {
  local prefix=$1
  export WINEPREFIX=$prefix
  WINE_ENV_PREFIXES+=("$prefix")
  "$WINESERVER" -p
  # Without a window manager Wine draws the caption bars itself.
  "$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

wine_env_start() {
  local work=$1 arch=${2:-win64}
  export WINE_ENV_WORK=$work
  mkdir -p "$work"
  wine_env_pick_tools "$arch"
  trap wine_env_stop EXIT
  trap 'exit 130' INT TERM
  wine_env_start_display || return 1
  wine_env_make_prefix "$work/prefix" || { wine_env_log "wineboot failed"; return 1; }
  WINE_ENV_BASE=$work/prefix
  wine_env_serve "$WINE_ENV_BASE"
}

wine_run() { "$WINELOADER" "$@"; }

wine_env_clone() {
  local copy=$WINE_ENV_WORK/$1
  rm -rf "$copy"
  # The copy holds the registry as the base's server last saved it; the
  # settings made by wine_env_serve are made again for the copy.
  cp -a "$WINE_ENV_BASE" "$copy"
  wine_env_serve "$copy"
}

wine_env_use_base() { export WINEPREFIX=$WINE_ENV_BASE; }

# Safe under set -e: a server already gone or a display already closed is no
# failure here.
wine_env_stop() {
  local prefix pid
  # Prefixes copied by the test runner have servers of their own; a runner
  # killed midway leaves them running.
  if [ -n "${WINE_ENV_WORK:-}" ] && [ -d "$WINE_ENV_WORK" ]; then
    while IFS= read -r prefix; do
      WINE_ENV_PREFIXES+=("$(dirname "$prefix")")
    done < <(find "$WINE_ENV_WORK" -maxdepth 4 -name system.reg 2>/dev/null || true)
  fi
  while IFS= read -r prefix; do
    # Never an empty prefix: that would be the default one, which is not ours.
    [ -n "$prefix" ] && { wine_env_server_for "$prefix" -k 2>/dev/null || true; }
  done < <(printf '%s\n' "${WINE_ENV_PREFIXES[@]}" | sort -u)
  WINE_ENV_PREFIXES=()
  for pid in "${WINE_ENV_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  WINE_ENV_PIDS=()
}
