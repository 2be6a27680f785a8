# Waits in an X session for the state the next step needs, each with a
# generous limit, never for a fixed time. Sourced by the Xvfb tests:
#
#   source tests/smoke/xwait.sh
#   xwait_window "Lumetra - by Tovan" >/dev/null || exit 1
#   xwait_shot "$work/start.ppm" picture_shown || exit 1
#
# Every wait polls; on success it returns 0 at once, on time-out it says what
# it waited for on standard error and returns 1. The limit is XWAIT_LIMIT
# seconds (default 60), so that a machine whose every core is busy still gets
# there; a step that comes at once costs one poll.
#
#   xwait_xvfb [SCREEN]                  starts an X server of its own (Xvfb,
#                                        on a display number that no other
#                                        server holds, also one in a chroot,
#                                        so that servers started side by side
#                                        never meet), screen 1024x768x24
#                                        unless given, and points DISPLAY at
#                                        it once it answers; xwait_xvfb_stop
#                                        ends it
#   xwait_until DESCRIPTION COMMAND...   until COMMAND succeeds
#   xwait_window NAME                    until a window whose whole name is
#                                        NAME (a regular expression) is
#                                        viewable; prints its id
#   xwait_gone NAME                      until no such window is viewable
#   xwait_focus NAME                     until the window with the keyboard
#                                        focus is named NAME (or is inside
#                                        one so named); prints its id
#   xwait_wm                             until a window manager runs
#   xwait_shot FILE CHECK...             takes screenshots into FILE (PPM)
#                                        until CHECK... FILE succeeds
#   xwait_changed BEFORE FILE [X Y W H]  screenshots into FILE until it
#                                        differs from BEFORE (there)
#   xwait_settled FILE                   screenshots into FILE until three
#                                        in a row are the same
#
# xwait_changed and xwait_settled compare with XWAIT_DIFF (a command that
# prints the number of pixels that differ, "DIFF A.ppm B.ppm X Y W H", as
# the smoke test's pixelcount does). Needs Xvfb, xdotool, xprop, xwininfo
# and ImageMagick's import.

XWAIT_LIMIT="${XWAIT_LIMIT:-60}"
XWAIT_POLL="${XWAIT_POLL:-0.05}"

# Seconds since the epoch with fractions, from bash itself.
xwait_now() {
  echo "${EPOCHREALTIME/,/.}"
}

# True while less than XWAIT_LIMIT seconds have passed since $1.
xwait_in_time() {
  awk -v start="$1" -v now="$(xwait_now)" -v limit="$XWAIT_LIMIT" 'BEGIN { exit !(now - start < limit) }'
}

xwait_until() {
  local description="$1" start
  shift
  start="$(xwait_now)"
  until "$@"; do
    if ! xwait_in_time "$start"; then
      echo "xwait: no $description after ${XWAIT_LIMIT}s" >&2
      return 1
    fi
    sleep "$XWAIT_POLL"
  done
}

# True once the X server on DISPLAY answers; false at once when the server
# process has ended.
xwait_server_answers() {
  kill -0 "$XWAIT_XVFB" 2>/dev/null || return 2
  xprop -root >/dev/null 2>&1
}

xwait_xvfb() {
  local screen="${1:-1024x768x24}" numberfile number start
  # The server takes the first display number it can hold itself
  # (-displayfd: it claims the lock file and the sockets, the ones in the
  # abstract namespace that every root on this machine shares included, and
  # writes the number once it listens). Choosing a free number here and
  # starting a server on it left a moment in which two tests starting at
  # once could both take the same number, the second then talking to the
  # first one's server. (-noreset: a server resets when its last client
  # leaves, as the first check's does, and refuses the next one, the window
  # manager, for that moment.)
  numberfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$numberfile" >/dev/null 2>&1 &
  XWAIT_XVFB=$!
  start="$(xwait_now)"
  until number="$(sed -n 's/^\([0-9][0-9]*\)$/\1/p' "$numberfile")" && [ -n "$number" ]; do
    if ! kill -0 "$XWAIT_XVFB" 2>/dev/null || ! xwait_in_time "$start"; then
      echo "xwait: no X server after ${XWAIT_LIMIT}s" >&2
      rm -f "$numberfile"
      xwait_xvfb_stop
      return 1
    fi
    sleep "$XWAIT_POLL"
  done
  rm -f "$numberfile"
  DISPLAY=":$number"
  export DISPLAY
  if ! xwait_until "X server on :$number" xwait_server_answers; then
    xwait_xvfb_stop
    return 1
  fi
}

xwait_xvfb_stop() {
  kill "$XWAIT_XVFB" 2>/dev/null
  wait "$XWAIT_XVFB" 2>/dev/null
  return 0
}

xwait_find_window() {
  xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null | head -n 1 | grep .
}

# Prints the window's id once it is there. The id is the one the search
# found: a second search could fail where a window of the program is being
# made anew at that moment (the search meets a window that is gone).
xwait_window() {
  local id start
  start="$(xwait_now)"
  until id="$(xwait_find_window "$1")"; do
    if ! xwait_in_time "$start"; then
      echo "xwait: no window \"$1\" after ${XWAIT_LIMIT}s" >&2
      return 1
    fi
    sleep "$XWAIT_POLL"
  done
  echo "$id"
}

xwait_no_window() {
  ! xwait_find_window "$1" >/dev/null
}

xwait_gone() {
  xwait_until "end of window \"$1\"" xwait_no_window "$1"
}

# The focused window, or the nearest window above it that has a name (the
# focus may be on a frame's inner window).
xwait_focused_name() {
  local window name
  window="$(xdotool getwindowfocus 2>/dev/null)" || return 1
  for _ in 1 2 3 4 5 6; do
    name="$(xdotool getwindowname "$window" 2>/dev/null)"
    if [ -n "$name" ]; then
      echo "$window $name"
      return 0
    fi
    window="$(xwininfo -children -id "$window" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')"
    [ -n "$window" ] || return 1
  done
  return 1
}

xwait_focus_is() {
  local focused
  focused="$(xwait_focused_name)" || return 1
  [[ "${focused#* }" =~ ^($1)$ ]]
}

xwait_focus() {
  xwait_until "keyboard focus on \"$1\"" xwait_focus_is "$1" || return 1
  xwait_focused_name | cut -d' ' -f1
}

xwait_wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

xwait_wm() {
  xwait_until "window manager" xwait_wm_running
}

xwait_take() {
  import -window root -depth 8 "$1.part.ppm" 2>/dev/null && mv "$1.part.ppm" "$1"
}

xwait_shot_passes() {
  local file="$1"
  shift
  xwait_take "$file" && "$@" "$file"
}

xwait_shot() {
  local file="$1"
  shift
  xwait_until "screen on which \"$*\" holds ($file)" xwait_shot_passes "$file" "$@"
}

xwait_differs() {  # before, file, region...
  local differ
  differ="$($XWAIT_DIFF "$1" "$2" "${@:3}")" && [ "$differ" -gt 0 ]
}

xwait_take_differs() {  # before, file, region...
  xwait_take "$2" && xwait_differs "$@"
}

xwait_changed() {
  local before="$1" file="$2"
  shift 2
  local region=("$@")
  [ ${#region[@]} -eq 4 ] || region=(0 0 100000 100000)
  xwait_until "change of the screen from $before" xwait_take_differs "$before" "$file" "${region[@]}"
}

xwait_same_thrice() {
  local file="$1" same
  xwait_take "$file.b" || return 1
  same="$($XWAIT_DIFF "$file" "$file.b" 0 0 100000 100000)" || return 1
  mv "$file.b" "$file"
  if [ "$same" -eq 0 ]; then
    xwait_settled_count=$((xwait_settled_count + 1))
  else
    xwait_settled_count=0
  fi
  [ "$xwait_settled_count" -ge 2 ]
}

xwait_settled() {
  local file="$1"
  xwait_settled_count=0
  xwait_take "$file" || return 1
  xwait_until "settled screen ($file)" xwait_same_thrice "$file"
}
