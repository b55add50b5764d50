#!/usr/bin/env bash
# Times the hot paths against the tools a user would compare them with, in one run: each pair is
# run in turn (A B A B ...), so a drift in the machine's speed hits both sides alike, and the table
# gives both sides' medians, the ratio of the medians and the median of the pair-by-pair ratios.
#
#   bench/compare-references.sh [build dir]      (default: build/ of this checkout)
#
# ROUNDS (default 5) sets the pairs per comparison. BASELINE_TEXMONGER may name an older Texmonger
# program; the BC7 rows then compare against it instead of ImageMagick's DXT1 writer.
# References (Debian packages): ImageMagick (convert, compare), astcenc, and in the benchmark
# program expat and tinyxml2; /usr/bin/time (package "time") measures peak memory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bin="$build/bin"
rounds="${ROUNDS:-5}"
texmonger="$bin/Texmonger"
bench="$bin/vantor_bench"
for tool in "$texmonger" "$bench" /usr/bin/time convert compare astcenc; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "missing: $tool (build the project; install imagemagick, astcenc and time)" >&2
        exit 2
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The same workers on both sides: Texmonger keeps one processor for its main thread.
threads=$(($(nproc) > 1 ? $(nproc) - 1 : 1))

# A 1024 x 1024 photograph (mip chains need a power of two).
photo=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
[ -f "$photo" ] || { echo "missing: $photo (package python-matplotlib-data)" >&2; exit 2; }
convert "$photo" -resize '1024x1024!' -depth 8 "$work/photo.png"
cp "$work/photo.png" "$work/photo_rgba.png"
convert "$work/photo.png" -alpha set -channel A -fx '0.5+0.5*cos(7*i/w-3*j/h)' +channel "$work/photo_alpha.png"

# Runs one command; appends "seconds peak-KiB" to the file named first.
measure() {
    local out="$1"
    shift
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    cat "$work/time.txt" >>"$out"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-44s %12s %12s %8s %8s %10s %10s  %s\n' "comparison (A vs B)" "A median" "B median" "A/B" "pairs" \
    "A MiB" "B MiB" "notes"

# row NAME UNIT A-FILE B-FILE NOTES: the files hold "value [peak KiB]" per run, in pair order.
row() {
    local name="$1" unit="$2" a="$3" b="$4" notes="${5:-}"
    local ma mb pairs pa pb
    ma=$(cut -d' ' -f1 "$a" | median)
    mb=$(cut -d' ' -f1 "$b" | median)
    pairs=$(paste -d' ' <(cut -d' ' -f1 "$a") <(cut -d' ' -f1 "$b") | awk '$2 > 0 { print $1 / $2 }' | median)
    pa=$(awk 'NF > 1 { print $2 / 1024 }' "$a" | median)
    pb=$(awk 'NF > 1 { print $2 / 1024 }' "$b" | median)
    printf '%-44s %10.3f%-2s %10.3f%-2s %8.2f %8.2f %10s %10s  %s\n' "$name" "$ma" "$unit" "$mb" "$unit" \
        "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$pairs" \
        "$( [ "$pa" = nan ] && echo - || printf '%.0f' "$pa")" "$( [ "$pb" = nan ] && echo - || printf '%.0f' "$pb")" \
        "$notes"
}

psnr() {
    compare -metric PSNR "$1" "$2" null: 2>&1 || true
}

# Texmonger converts a copy of the source in its own folder, target beside it.
texmonger_pair() {
    local name="$1" source="$2" format="$3" quality="$4" reference_kind="$5"
    local dir="$work/$name"
    mkdir -p "$dir"
    cp "$source" "$dir/in.png"
    local a="$dir/a.txt" b="$dir/b.txt"
    : >"$a"
    : >"$b"
    local reference=()
    case "$reference_kind" in
        dxt1) reference=(convert "$dir/in.png" -define dds:compression=dxt1 "$dir/ref.dds") ;;
        dxt5) reference=(convert "$dir/in.png" -define dds:compression=dxt5 "$dir/ref.dds") ;;
        none) reference=(convert "$dir/in.png" -define dds:compression=none "$dir/ref.dds") ;;
        baseline) reference=("$BASELINE_TEXMONGER" -inputs "$dir/base/in.png" -format "$format" -quality "$quality"
                             -silent -ignoreTimestamp -ignoreHash)
                  mkdir -p "$dir/base"
                  cp "$source" "$dir/base/in.png" ;;
    esac
    local mine=("$texmonger" -inputs "$dir/in.png" -format "$format" -quality "$quality" -silent -ignoreTimestamp
                -ignoreHash)
    # One unmeasured run each: caches and the targets' first creation.
    "${mine[@]}" >/dev/null 2>&1 || true
    "${reference[@]}" >/dev/null 2>&1 || true
    for _ in $(seq "$rounds"); do
        measure "$a" "${mine[@]}"
        measure "$b" "${reference[@]}"
    done
    local notes=""
    if [ "$reference_kind" = dxt1 ] || [ "$reference_kind" = dxt5 ]; then
        notes="PSNR $(psnr "$dir/in.png" "$dir/in.dds") vs $(psnr "$dir/in.png" "$dir/ref.dds") dB"
    fi
    row "$name" s "$a" "$b" "$notes"
}

texmonger_pair "BC1 standard vs convert dxt1" "$work/photo.png" bc1 standard dxt1
texmonger_pair "BC1 low vs convert dxt1" "$work/photo.png" bc1 low dxt1
texmonger_pair "BC3 standard vs convert dxt5" "$work/photo_alpha.png" bc3 standard dxt5
texmonger_pair "BC3 low vs convert dxt5" "$work/photo_alpha.png" bc3 low dxt5
if [ -n "${BASELINE_TEXMONGER:-}" ]; then
    texmonger_pair "BC7 standard vs baseline Texmonger" "$work/photo.png" bc7 standard baseline
    texmonger_pair "BC7 low vs baseline Texmonger" "$work/photo.png" bc7 low baseline
else
    texmonger_pair "BC7 standard vs convert dxt1 (scale only)" "$work/photo.png" bc7 standard dxt1
    texmonger_pair "BC7 low vs convert dxt1 (scale only)" "$work/photo.png" bc7 low dxt1
fi
texmonger_pair "rgba32 vs convert uncompressed" "$work/photo_rgba.png" rgba32 standard none

# ASTC 6 x 6: Texmonger's ASTC targets against astcenc on the same number of threads.
astc_pair() {
    local name="$1" quality="$2" preset="$3"
    local dir="$work/astc_$quality"
    mkdir -p "$dir"
    cp "$work/photo.png" "$dir/in.png"
    local a="$dir/a.txt" b="$dir/b.txt"
    : >"$a"
    : >"$b"
    local mine=("$texmonger" -inputs "$dir/in.png" -arch astc -format bc7 -quality "$quality" -silent -ignoreTimestamp
                -ignoreHash)
    local reference=(astcenc -cl "$dir/in.png" "$dir/ref.astc" 6x6 "$preset" -j "$threads" -silent)
    "${mine[@]}" >/dev/null 2>&1 || true
    for _ in $(seq "$rounds"); do
        measure "$a" "${mine[@]}"
        measure "$b" "${reference[@]}"
    done
    row "$name" s "$a" "$b" "Texmonger's run includes its mip chain"
}
astc_pair "ASTC standard vs astcenc -thorough" standard -thorough
astc_pair "ASTC low vs astcenc -fastest" low -fastest

# In-process pairs from the benchmark program: each side runs in its own process, in turn.
# A fresh process pays page faults and first-use set-up in its first iteration; a minimum time of a
# few seconds makes the reported run a later, warm one (the first round goes to the estimate).
bench_min_time="${BENCH_MIN_TIME:-3}"

bench_value() {
    # Prints the first benchmark's real time in ms.
    "$bench" --benchmark_filter="^$1\$" --benchmark_format=csv --benchmark_min_time="$bench_min_time" 2>/dev/null |
        awk -F, '/^"?BM_/ { print $3; exit }'
}

bench_pair() {
    local name="$1" mine="$2" reference="$3"
    local a="$work/bench_a_$mine.txt" b="$work/bench_b_$mine.txt"
    : >"$a"
    : >"$b"
    for _ in $(seq "$rounds"); do
        bench_value "$mine" >>"$a"
        bench_value "$reference" >>"$b"
    done
    row "$name" ms "$a" "$b"
}
bench_pair "i3d load (100k groups) vs expat parse" BM_I3DLoadTransformGroups BM_ExpatParseOnly
bench_pair "i3d Scene text vs tinyxml2 print" BM_I3DWriteSceneSectionToMemory BM_TinyXml2PrintSameDocumentToMemory
bench_pair "i3d save to file vs tinyxml2 SaveFile" BM_I3DSaveTransformGroups BM_TinyXml2SaveSameDocumentToFile

# The vertex-cache ordering has an absolute target (per million triangles) and a quality bound.
for grid in Rows Shuffled; do
    out="$work/cache_$grid.txt"
    : >"$out"
    counters=""
    for _ in $(seq "$rounds"); do
        line=$("$bench" --benchmark_filter="^BM_VertexCacheOrderGrid$grid\$" --benchmark_format=csv \
            --benchmark_min_time="$bench_min_time" 2>/dev/null |
            grep '^"\?BM_')
        echo "$line" | awk -F, '{ print $3 }' >>"$out"
        counters="$line"
    done
    printf '%-44s %10.3f%-2s %12s %8s %8s %10s %10s  %s\n' "vertex-cache order, 1M-triangle grid ($grid)" \
        "$(median <"$out")" ms "-" "-" "-" "-" "-" \
        "ACMR (FIFO 16/32) $(echo "$counters" | awk -F, '{ printf "%s / %s", $11, $13 }')"
done
