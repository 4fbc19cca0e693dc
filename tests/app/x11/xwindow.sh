# Sourced by the scripts that drive the real window under X: finding it once it is shown, searching
# in it and copying its log, closing it.

# Prints the id of the first visible window of process $1 (or, with no pid, titled exactly
# "Hexpeek") once one is mapped; waits up to 10 s and answers 1 when none came.
wait_for_window() {
  local pid="${1:-}" window=""
  for _ in $(seq 100); do
    if [ -n "$pid" ]; then
      window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
    else
      window=$(xdotool search --onlyvisible --name '^Hexpeek$' 2>/dev/null | head -n1 || true)
    fi
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.1
  done
  return 1
}

# Types key $2 into the key box of window $1, presses $3 (Return, or alt+s for the Search button),
# and copies the whole log into file $4 (with LF line ends, as text widgets copy).
search_and_copy_log() {
  local window="$1" key="$2" press="$3" out="$4"
  sleep 0.5
  xdotool windowactivate --sync "$window"
  xdotool mousemove --window "$window" 150 51 click 1   # the key box, enabled only with a file loaded
  sleep 0.2
  xdotool type --delay 20 "$key"
  xdotool key "$press"
  sleep 0.5
  xdotool mousemove --window "$window" 200 130 click 1  # the log
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -o -selection clipboard > "$out"
}

# Closes the window titled "Hexpeek" as its close box would and waits up to 10 s for process $1 to
# end; answers 1 (and ends it) when it does not.
close_and_wait() {
  local pid="$1"
  wmctrl -c Hexpeek
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "the window did not close" >&2; kill "$pid"; return 1; fi
  wait "$pid"
}
