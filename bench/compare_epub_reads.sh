#!/usr/bin/env bash
# The reader's EPUB reads by its reading workers, side by side with a tree
# built before the workers (which read in the reader's own process), in
# rounds that alternate which side runs first; prints a line for each target
# from the medians of the rounds, and keeps every run's output.
#
#   bench/compare_epub_reads.sh BEFORE_BIN AFTER_BIN [ROUNDS] [OUT_DIR]
#
# BEFORE_BIN, AFTER_BIN: the bin/ folders of the two builds (the same build
# type on both sides), each with bench_epub and pw_bench_reader_epub. The
# benchmarks named ...ByWorker are the reader's reads in the tree after;
# their names without it are the tree before's reads (and the tree after's
# reads in its own process, printed beside them).
set -euo pipefail

before=${1:?"the bin folder of the tree before"}
after=${2:?"the bin folder of the tree after"}
rounds=${3:-3}
out=${4:-$(mktemp -d /tmp/pw-compare-epub-XXXXXX)}
mkdir -p "$out"

epub_filter='BM_EpubOpen3000Chapters|BM_EpubOpen30Chapters|BM_EpubChapterAnywhere|BM_EpubReadThrough200Chapters'
reader_filter='BM_OpenToFirstPage/4/|BM_JumpToPercent/4|BM_OpenBackToBack'

run_side() { # side round
    local bin
    [ "$1" = before ] && bin=$before || bin=$after
    "$bin/bench_epub" --benchmark_filter="$epub_filter" >"$out/epub-$1-$2.txt" 2>&1 || true
    "$bin/pw_bench_reader_epub" --benchmark_filter="$reader_filter" >"$out/reader-$1-$2.txt" 2>&1 || true
}

for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
        run_side before "$r"
        run_side after "$r"
    else
        run_side after "$r"
        run_side before "$r"
    fi
    echo "round $r of $rounds done (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
done

# Every run's line of a benchmark as "side name ms [counters]", repetitions'
# summaries left out.
for f in "$out"/epub-*.txt "$out"/reader-*.txt; do
    side=$(basename "$f" | cut -d- -f2)
    awk -v side="$side" '
        /^BM_/ && $1 !~ /_(mean|median|stddev|cv)$/ {
            name = $1; sub(/\/(min_time|iterations|repeats|real_time).*/, "", name)
            ms = $2; if ($3 == "s") ms *= 1000; else if ($3 == "us") ms /= 1000; else if ($3 == "ns") ms /= 1e6
            line = side " " name " " ms
            for (i = 7; i <= NF; i++) if ($i ~ /=/) line = line " " $i
            print line
        }' "$f"
done >"$out/all.txt"

awk '
    function median(key,    n, i, j, t, v) {
        n = count[key]
        if (n == 0) return -1
        for (i = 1; i <= n; i++) v[i] = vals[key, i]
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function add(key, value) { vals[key, ++count[key]] = value }
    {
        add($1 " " $2, $3)
        for (i = 4; i <= NF; i++) { split($i, kv, "="); add($1 " " $2 " " kv[1], kv[2]) }
    }
    function ratio(what, b, a, target,    mb, ma) {
        mb = median(b); ma = median(a)
        if (mb <= 0 || ma <= 0) { printf "%-58s missing\n", what; return }
        printf "%-58s %8.2f ms before, %8.2f ms after: %5.2fx (target <= %.1fx) %s\n", what, mb, ma, ma / mb, target,
               ma / mb <= target ? "met" : "NOT MET"
    }
    END {
        ratio("opening the 3,000-chapter book (in process -> worker)", "before BM_EpubOpen3000Chapters",
              "after BM_EpubOpen3000ChaptersByWorker", 1.5)
        mb = median("before BM_EpubOpen30Chapters"); ma = median("after BM_EpubOpen30ChaptersByWorker")
        printf "%-58s %8.2f ms before, %8.2f ms after: %+5.2f ms (target <= +5 ms) %s\n",
               "opening the 30-chapter book (in process -> worker)", mb, ma, ma - mb, ma - mb <= 5 ? "met" : "NOT MET"
        ratio("a chapter anywhere (in process -> worker)", "before BM_EpubChapterAnywhere",
              "after BM_EpubChapterAnywhereByWorker", 2)
        ratio("reading 200 chapters through (in process -> worker)", "before BM_EpubReadThrough200Chapters",
              "after BM_EpubReadThrough200ChaptersByWorker", 1.5)
        ratio("reader: tap to first page, a new book", "before BM_OpenToFirstPage/4/0", "after BM_OpenToFirstPage/4/0", 1.3)
        ratio("reader: tap to first page, reopened at chapter 1,500", "before BM_OpenToFirstPage/4/1",
              "after BM_OpenToFirstPage/4/1", 1.3)
        ratio("reader: jump to a percent", "before BM_JumpToPercent/4", "after BM_JumpToPercent/4", 1.2)
        if (count["after BM_OpenBackToBack"] > 0) {
            printf "%-58s %8.2f ms before, %8.2f ms after (three taps, none paused)\n", "reader: three books opened back to back",
                   median("before BM_OpenBackToBack"), median("after BM_OpenBackToBack")
            printf "%-58s %8.2f ms before, %8.2f ms after; taps that waited for a start: %d of %d\n",
                   "reader: the third of them", median("before BM_OpenBackToBack third_ms"),
                   median("after BM_OpenBackToBack third_ms"), sum_waits, 3 * count["after BM_OpenBackToBack"]
        }
        printf "\nthe tree after, in its own process (for reference): open 3,000 %.2f ms, open 30 %.2f ms, a chapter %.2f ms, 200 through %.2f ms\n",
               median("after BM_EpubOpen3000Chapters"), median("after BM_EpubOpen30Chapters"),
               median("after BM_EpubChapterAnywhere"), median("after BM_EpubReadThrough200Chapters")
    }
    $1 == "after" && $2 == "BM_OpenBackToBack" { for (i = 4; i <= NF; i++) if ($i ~ /^waits=/) { split($i, kv, "="); sum_waits += kv[2] } }
' "$out/all.txt" | tee "$out/goals.txt"
echo "runs kept in $out" >&2
