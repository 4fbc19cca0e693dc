# Sourced by the scripts that drive the real window under X: finding it once it is shown.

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
