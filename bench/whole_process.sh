#!/usr/bin/env bash
# Whole-process conversion speed of zentrivo-tool beside objcopy, on the same 8 MiB
# firmware in the same direction: start, read, convert, write the output file.
#   bench/whole_process.sh [BUILD_DIR] [RUNS]   (default build-rel, a Release build; 30 runs)
# The commands take turns run by run (a machine whose speed drifts hurts all of them alike);
# the table gives each one's median and fastest run, and objcopy's median over its own.
# Two reference rows show what no conversion can go below: the tool's start alone, and
# writing a file of the image's size durably (dd with fsync over an older file), which the
# tool's safe write must do and objcopy does not (it leaves the data to the page cache).
# Needs objcopy and python3 (scripts/setup installs both).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-rel}
RUNS=${2:-30}
TOOL=$(realpath "$BUILD/cli/zentrivo-tool")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# 8 MiB of random firmware at 08000000: the binary, its Intel HEX text (CR LF, as objcopy
# writes it) and the container made from that text.
head -c $((8 * 1024 * 1024)) /dev/urandom >fw.bin
objcopy -I binary -O ihex --change-addresses 0x08000000 fw.bin fw.hex
"$TOOL" to-dfu fw.hex fw.24d
"$TOOL" to-hex fw.24d out.24h
IMAGE_MIB=$((($(stat -c %s out.24h) + 1048575) / 1048576))

compare() {
    python3 - "$RUNS" "$@" <<'EOF'
import shlex, statistics, subprocess, sys, time
runs = int(sys.argv[1])
rows = [(label, shlex.split(command))  # "label|command", run without a shell
        for label, command in (row.split("|", 1) for row in sys.argv[2:])]
times = [[] for _ in rows]
for turn in range(runs + 3):  # the first three turns warm the caches
    for i, (_, command) in enumerate(rows):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        if turn >= 3:
            times[i].append((time.perf_counter() - start) * 1000)
reference = statistics.median(times[1])  # objcopy is the second row
print("| command | median ms | fastest ms | objcopy's median / this median |")
print("|---|---:|---:|---:|")
for (label, _), t in zip(rows, times):
    median = statistics.median(t)
    print(f"| {label} | {median:.1f} | {min(t):.1f} | {reference / median:.2f} |")
print()
EOF
}

echo "container -> image (to-hex)"
compare "zentrivo-tool to-hex|$TOOL to-hex fw.24d out.24h" \
    "objcopy binary -> ihex|objcopy -I binary -O ihex --change-addresses 0x08000000 fw.bin out.hex" \
    "reference: zentrivo-tool --version|$TOOL --version" \
    "reference: dd ${IMAGE_MIB} MiB with fsync|dd if=/dev/zero of=ref bs=1M count=$IMAGE_MIB conv=fsync status=none"
echo "Intel HEX -> container (to-dfu)"
compare "zentrivo-tool to-dfu|$TOOL to-dfu fw.hex out.24d" \
    "objcopy ihex -> binary|objcopy -I ihex -O binary fw.hex out.bin"
