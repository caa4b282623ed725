# Shared shell helpers: Wine prefixes, private X displays and a private sound server.
# Source it; every function cleans up what it starts when asked to, by PID.
KRV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KRV_CACHE="${KRV_CACHE:-$KRV_ROOT/.cache}"
KRV_TEMPLATE_PREFIX="$KRV_CACHE/wine-template"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko download prompts in a fresh prefix, and Wine's menu builder off: an install
# in a prefix must not add launchers to the Linux desktop's menu.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"

krv_wine() { if command -v wine64 >/dev/null; then wine64 "$@"; else wine "$@"; fi; }

# Builds the template prefix once per cache; tests copy it.
krv_template_prefix() {
  if [ -f "$KRV_TEMPLATE_PREFIX/.ready" ]; then return 0; fi
  mkdir -p "$KRV_CACHE"
  # Parallel tests wait for one builder.
  exec {lock}>"$KRV_CACHE/wine-template.lock"
  flock "$lock"
  if [ -f "$KRV_TEMPLATE_PREFIX/.ready" ]; then exec {lock}>&-; return 0; fi
  rm -rf "$KRV_TEMPLATE_PREFIX"
  echo "wine: preparing template prefix (once)" >&2
  # A prefix whose set-up failed is removed, never marked ready: the next run makes it again.
  # The wineserver writes the registry files when it ends, so it is waited for before they are
  # looked at.
  local booted=0
  WINEPREFIX="$KRV_TEMPLATE_PREFIX" WINEARCH=win64 krv_wine wineboot -i >/dev/null 2>&1 || booted=$?
  WINEPREFIX="$KRV_TEMPLATE_PREFIX" wineserver -w
  if [ "$booted" -ne 0 ] || [ ! -f "$KRV_TEMPLATE_PREFIX/system.reg" ]; then
    echo "wine: wineboot failed to prepare $KRV_TEMPLATE_PREFIX" >&2
    WINEPREFIX="$KRV_TEMPLATE_PREFIX" wineserver -k >/dev/null 2>&1
    rm -rf "$KRV_TEMPLATE_PREFIX"
    exec {lock}>&-
    return 1
  fi
  # The user's folders link to the Linux home by default; tests must not share them.
  local link
  for link in "$KRV_TEMPLATE_PREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir -p "$link"; fi
  done
  # Without a window manager Wine must draw window captions itself.
  WINEPREFIX="$KRV_TEMPLATE_PREFIX" krv_wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  WINEPREFIX="$KRV_TEMPLATE_PREFIX" wineserver -w
  touch "$KRV_TEMPLATE_PREFIX/.ready"
  exec {lock}>&-
}

# krv_new_prefix DIR: a fresh prefix copied from the template.
krv_new_prefix() {
  krv_template_prefix || return 1
  rm -rf "$1"
  # Hard links keep a copy cheap: Wine's own files are never changed in place. The
  # registry files are the prefix's state, so they get real copies.
  cp -al "$KRV_TEMPLATE_PREFIX" "$1"
  local f
  for f in "$1"/*.reg "$1"/drive_c/windows/*.ini; do
    [ -f "$f" ] && cp --remove-destination "$KRV_TEMPLATE_PREFIX/${f#"$1"/}" "$f"
  done
}

# krv_start_xvfb: starts Xvfb on a free display; sets KRV_DISPLAY and KRV_XVFB_PID. Xvfb picks
# the number itself (-displayfd): two runs choosing at the same moment could otherwise share a
# display, and the first to end would pull it from under the other's programs.
krv_start_xvfb() {
  local numfile i
  numfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "${KRV_SCREEN:-1280x800x24}" -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  KRV_XVFB_PID=$!
  for i in $(seq 200); do
    if [ -s "$numfile" ] && grep -q '^[0-9]\+$' "$numfile"; then
      KRV_DISPLAY=":$(cat "$numfile")"
      rm -f "$numfile"
      return 0
    fi
    kill -0 "$KRV_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
  kill "$KRV_XVFB_PID" 2>/dev/null
  echo "Xvfb did not start" >&2
  return 1
}

# krv_start_pulse DIR: a private PulseAudio with a 48 kHz null sink; sets KRV_PULSE_PID and
# exports XDG_RUNTIME_DIR / PULSE_SERVER so that Wine and sox use it.
krv_start_pulse() {
  export XDG_RUNTIME_DIR="$1"
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
    -L "module-null-sink sink_name=test_sink rate=48000 channels=2" \
    -L "module-always-sink" >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 &
  KRV_PULSE_PID=$!
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  local i
  for i in $(seq 50); do
    pactl info >/dev/null 2>&1 && { pactl set-default-sink test_sink; pactl set-default-source test_sink.monitor; return 0; }
    sleep 0.1
  done
  echo "pulseaudio did not start" >&2
  return 1
}

# krv_prefix_fonts DIR: Carlito (metric-compatible with Calibri, which Wine lacks) in the
# prefix's font folder, and Calibri substituted by it, so captions measure as on Windows.
# Written straight into the registry file (no Wine process): only while DIR's wineserver is down.
krv_prefix_fonts() {
  local fonts=/usr/share/fonts/truetype/crosextra f
  [ -d "$fonts" ] || { echo "Carlito missing: run scripts/setup.sh" >&2; return 1; }
  mkdir -p "$1/drive_c/windows/Fonts"
  for f in "$fonts"/Carlito-*.ttf; do cp --remove-destination "$f" "$1/drive_c/windows/Fonts/"; done
  grep -q '^\[Software\\\\Wine\\\\Fonts\\\\Replacements\]' "$1/user.reg" ||
    printf '\n[Software\\\\Wine\\\\Fonts\\\\Replacements] %s\n"Calibri"="Carlito"\n' "$(date +%s)" >>"$1/user.reg"
}

# krv_installed_template INSTALLER: prints a template prefix in which INSTALLER ran silently
# (with Carlito); made once per installer build, named by the installer's hash, beside the
# plain template.
krv_installed_template() {
  local installer="$1" hash dir lock
  hash="$(sha256sum "$installer" | cut -c1-16)" || return 1
  dir="$KRV_CACHE/wine-template-installed-$hash"
  # .ready's time is the last use: templates of builds unused for a day are removed.
  if [ -f "$dir/.ready" ]; then touch "$dir/.ready"; echo "$dir"; return 0; fi
  krv_template_prefix || return 1
  exec {lock}>"$dir.lock"
  flock "$lock"
  if [ ! -f "$dir/.ready" ]; then
    echo "wine: preparing the installed template prefix (once per installer)" >&2
    krv_new_prefix "$dir"
    krv_prefix_fonts "$dir" || { exec {lock}>&-; return 1; }
    if ! WINEPREFIX="$dir" krv_wine "$installer" /S >/dev/null 2>&1; then
      echo "the installer failed in $dir" >&2
      WINEPREFIX="$dir" wineserver -k
      exec {lock}>&-
      return 1
    fi
    WINEPREFIX="$dir" wineserver -w
    touch "$dir/.ready"
    local old
    for old in "$KRV_CACHE"/wine-template-installed-*/.ready; do
      [ -f "$old" ] && [ -n "$(find "$old" -mmin +1440)" ] && rm -rf "${old%/.ready}" "${old%/.ready}.lock"
    done
  fi
  exec {lock}>&-
  echo "$dir"
}

# krv_new_installed_prefix DIR INSTALLER: a fresh prefix with the program installed.
krv_new_installed_prefix() {
  local template
  template="$(krv_installed_template "$2")" || return 1
  rm -rf "$1"
  cp -al "$template" "$1"
  rm -f "$1/.ready"
  local f
  for f in "$1"/*.reg "$1"/drive_c/windows/*.ini; do
    [ -f "$f" ] && cp --remove-destination "$template/${f#"$1"/}" "$f"
  done
  # Installed files are replaced in place by install_app(); they must not be links into the template.
  local d
  for d in "$1/drive_c/Program Files/Korvane Screen Recorder" "$1/drive_c/Program Files/MPlayer Addon"; do
    [ -d "$d" ] && cp -a --remove-destination "$template/${d#"$1"/}/." "$d/"
  done
  return 0
}
