#!/usr/bin/env bash
# Renders the icon's PNG sizes from data/icons/hexpeek.svg (needs rsvg-convert, from librsvg2-bin).
# The PNGs are committed, so a build needs no renderer; run this after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" hexpeek.svg -o "hexpeek-$size.png"
done
