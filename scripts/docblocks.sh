# Sourced by the tests: the commands the README and the guide give, taken as they are written there,
# so that what the tests run is what a reader reads.

# The lines of every fenced block of FILE whose info string is INFO ("sh", "sh recipe").
doc_block() {
  awk -v info="$2" '$0 == "```" info { inside = 1; next } /^```/ { inside = 0; next } inside' "$1"
}

# The guide's recipe for many machines (in REPOSITORY), its hosts replaced by LOGINS (":" alone:
# this machine, no ssh); fails unless it is the two commands the guide gives.
guide_recipe() {
  local repo="$1" logins="$2" recipe
  recipe="$(doc_block "$repo/docs/guide.md" "sh recipe")"
  [ "$(printf '%s\n' "$recipe" | wc -l)" -eq 2 ] || { echo "the guide's recipe is not two commands" >&2; return 1; }
  grep -q -- '--sshlogin host1,host2,:' <<< "$recipe" || { echo "the guide's recipe names no hosts" >&2; return 1; }
  printf '%s\n' "${recipe//--sshlogin host1,host2,:/--sshlogin $logins}"
}

# The hexpeek-find command that RECIPE runs on each piece, reading the list LIST whole instead.
recipe_search() {
  local search
  search="$(sed -n "s/.*'\(hexpeek-find [^;]*\);.*/\1/p" <<< "$1")"
  [ -n "$search" ] || { echo "the guide's recipe runs no hexpeek-find" >&2; return 1; }
  printf '%s\n' "${search//--files-from=-/--files-from=$2}"
}
