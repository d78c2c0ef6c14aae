#!/usr/bin/env bash
# Whole-process conversion speed of zentrivo-tool beside objcopy, on the same 8 MiB
# firmware in the same direction: start, read, convert, write the output file.
#   bench/whole_process.sh [BUILD_DIR]     (default build-rel, a Release build)
# Needs hyperfine and objcopy (scripts/setup installs both). Prints two tables.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-rel}
TOOL=$(realpath "$BUILD/cli/zentrivo-tool")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# 8 MiB of random firmware at 08000000: the binary, its Intel HEX text (CR LF, as objcopy
# writes it) and the container made from that text.
head -c $((8 * 1024 * 1024)) /dev/urandom >fw.bin
objcopy -I binary -O ihex --change-addresses 0x08000000 fw.bin fw.hex
"$TOOL" to-dfu fw.hex fw.24d

hyperfine -N --warmup 3 --runs 20 --export-markdown to-hex.md \
    -n "zentrivo-tool to-hex (container -> image)" "$TOOL to-hex fw.24d out.24h" \
    -n "objcopy binary -> ihex" "objcopy -I binary -O ihex --change-addresses 0x08000000 fw.bin out.hex"
hyperfine -N --warmup 3 --runs 20 --export-markdown to-dfu.md \
    -n "zentrivo-tool to-dfu (HEX -> container)" "$TOOL to-dfu fw.hex out.24d" \
    -n "objcopy ihex -> binary" "objcopy -I ihex -O binary fw.hex out.bin"
cat to-hex.md to-dfu.md
