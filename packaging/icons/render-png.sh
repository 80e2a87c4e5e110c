#!/bin/sh
# Renders the PNG sizes of the icon from its SVG (rsvg-convert, Debian librsvg2-bin). The PNGs
# are kept in the source tree, so a build needs no SVG renderer; run this after changing the SVG.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" com.quillory.Quillory.svg -o "hicolor/${size}x${size}/apps/com.quillory.Quillory.png"
done
