#!/usr/bin/env bash
# Every command the guide and the README give in a `sh` block, run as it stands, line by line, in a
# folder holding the files they name, with the built hexpeek-find on the PATH as the installed one
# would be: each must end with status 0 and say nothing on standard error. The README's own set-up,
# test and install commands (bash scripts/..., sudo apt-get ...) are run by CI, the run test and the
# package test; the recipe for many machines (`sh recipe`) over ssh by the package test; `text`
# blocks are examples of output.
# Usage: guide_test.sh HEXPEEK_FIND REPOSITORY
set -euo pipefail
finder="$1"
repo="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files"
ln -s "$finder" "$work/bin/hexpeek-find"
cd "$work/files"

# firmware.bin: an ELF header at 0, a program's MZ header at 0x1000 with its PE header, calls and
# moves to pasted keys' liking, a text and a wide one.
python3 - <<'PY'
import random
random.seed(3)
data = bytearray(random.randrange(0x20, 0x40) for _ in range(64 << 10))
def put(at, piece):
    data[at:at + len(piece)] = piece
put(0, b"\x7fELF\x02\x01\x01")
put(0x1000, b"MZ\x90\x00\x03\x00\x00\x00")
put(0x1040, b"This program cannot be run in DOS mode")
put(0x1080, b"PE\x00\x00")
for at in range(0x2000, 0x3000, 0x100):
    put(at, b"\x48\x89\x5c\x24\x08\xe8\x10\x20\x30\x40")
put(0x4000, "kernel32.dll".encode("utf-16-le"))
open("firmware.bin", "wb").write(data)
open("dump.bin", "wb").write(data[:4096])
PY
mkdir -p samples/sub samples/skip
printf 'MZ\x90\x00PE\x00\x00' > samples/a.bin
printf 'nothing' > samples/b.txt
printf '..MZ\x90\x00' > samples/sub/c.bin
printf 'MZ\x90\x00' > samples/skip/d.bin
printf '4D5A9000\n7F454C46\n' > keys.txt
cp firmware.bin image.bin

source "$repo/scripts/docblocks.sh"
blocks="$({ doc_block "$repo/docs/guide.md" sh; doc_block "$repo/README.md" sh; } | grep -v -e '^bash scripts/' -e '^sudo apt-get ')"
[ -n "$blocks" ] || { echo "the guide gives no command"; exit 1; }
status=0
count=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  count=$((count + 1))
  if ! PATH="$work/bin:$PATH" bash -o pipefail -c "$line" > /dev/null 2> "$work/err"; then
    echo "the guide's command failed: $line"
    cat "$work/err"
    status=1
  elif [ -s "$work/err" ]; then
    echo "the guide's command said something on standard error: $line"
    cat "$work/err"
    status=1
  fi
done <<< "$blocks"
[ "$status" -eq 0 ] && echo "the guide's and the README's $count commands run as written"
exit "$status"
