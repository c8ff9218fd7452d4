# Sourced by scripts/demo and bench/window_bench: the stand-in phone app
# (quillora-phone-sim) paired with quillora-link, and a private X display.
#
# The caller sets $build (the build folder) and $work (its temporary folder)
# and points HOME and XDG_DATA_HOME into $work first, so the pairing made
# here is the one the programs read. Its EXIT trap calls phone_stop and
# display_stop.

phone_pid=""
phone_code=""
display_pid=""

# phone_start NAME: starts the phone publishing the service NAME and waits
# (bounded: about 10 s) until it shows its pairing code, in $phone_code. The
# phone's events go to $work/phone-events; it runs until phone_stop.
phone_start() {
  local name="$1" _
  mkfifo "$work/phone-in"
  "$build/tools/phone-sim/quillora-phone-sim" --name "$name" --state "$work/phone-state.json" \
    <"$work/phone-in" >"$work/phone-events" 2>"$work/phone-errors" &
  phone_pid=$!
  exec 3>"$work/phone-in"   # the phone quits when this closes
  for _ in $(seq 100); do
    phone_code="$(sed -n 's/.*"event":"ready".*"code":"\([A-Z0-9]*\)".*/\1/p' "$work/phone-events" | head -n1)"
    [ -n "$phone_code" ] && return 0
    if ! kill -0 "$phone_pid" 2>/dev/null; then
      cat "$work/phone-errors" >&2
      echo "the stand-in phone did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "the stand-in phone did not announce itself" >&2
  return 1
}

# The code as the phone shows it: XXXX-XXXX-XXXX.
phone_code_shown() {
  echo "${phone_code:0:4}-${phone_code:4:4}-${phone_code:8:4}"
}

# phone_pair: pairs quillora-link with the phone (its pairing file in
# $XDG_DATA_HOME), the way a user types the code.
phone_pair() {
  "$build/bin/quillora-link" pair "${phone_code:0:4}" "${phone_code:4:4}" "${phone_code:8:4}"
}

# phone_requests METHOD: how many requests for METHOD the phone has received.
phone_requests() {
  grep -c "\"event\":\"request\".*\"method\":\"$1\"" "$work/phone-events" || true
}

phone_stop() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$phone_pid" ]; then wait "$phone_pid" 2>/dev/null || true; fi
  phone_pid=""
}

# display_start: a private X display (Xvfb, 1400x1000) for the window; sets
# and exports DISPLAY. Xvfb picks a free display number itself.
display_start() {
  local fifo="$work/xvfb-display" number=""
  mkfifo "$fifo"
  Xvfb -displayfd 4 -screen 0 1400x1000x24 -nolisten tcp 4>"$fifo" >"$work/xvfb.log" 2>&1 &
  display_pid=$!
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    cat "$work/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

display_stop() {
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
  fi
  display_pid=""
}
