#!/bin/sh
# Recognition mode next to the OCR library's own command line: 20 scanned
# A4 pages at 300 dpi (PNG, drawn with the CJK font of the system, Chinese
# and Latin lines with planted items), read with the same languages. The
# command line reads the pages one after the other; veilwright-cli --ocr
# runs with one worker and with two. Both sides run with OMP_THREAD_LIMIT=1,
# so that the library's own threads do not blur the comparison; the last
# line shows what they give the command line on top. Each figure is the
# median of ROUNDS runs (3 by default).
set -e
BUILD=${1:-build}
CLI="$BUILD/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-ocr}
LANGS=chi_sim+eng
FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
PAGES=${PAGES:-20}
rm -rf "$WORK" && mkdir -p "$WORK/in"
for i in $(seq "$PAGES"); do
  convert -size 2480x3508 xc:white -font "$FONT" -pointsize 42 -fill black \
    -annotate +200+300 "合同编号 HT-2026-$i 甲方联系人：张伟" \
    -annotate +200+420 "电话：1391234$(printf %04d "$i")  邮箱：user$i@example.com" \
    -annotate +200+540 "地址：上海市浦东新区世纪大道 $i 号，邮编 200120" \
    -annotate +200+660 "Payment to account holder Li Na, reference $i, server 10.0.$i.7" \
    -annotate +200+780 "本合同一式两份，双方各执一份，自签字之日起生效。" \
    -density 300 -units PixelsPerInch "$WORK/in/page$i.png"
done

ROUNDS=${ROUNDS:-3}
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

library() {
  s=$(now)
  for f in "$WORK"/in/*.png; do
    OMP_THREAD_LIMIT=$1 tesseract "$f" "$WORK/lib" -l "$LANGS" >/dev/null 2>&1
  done
  e=$(now)
  echo "$e - $s" | bc -l
}

ours() {
  rm -rf "$WORK/out"
  s=$(now)
  OMP_THREAD_LIMIT=1 "$CLI" -q --ocr -j "$1" -o "$WORK/out" "$WORK/in" >/dev/null
  e=$(now)
  echo "$e - $s" | bc -l
}

echo "load average before: $(load)"
lib=""; lib_threads=""; one=""; two=""
for _ in $(seq "$ROUNDS"); do
  lib="$lib $(library 1)"; one="$one $(ours 1)"; two="$two $(ours 2)"
  lib_threads="$lib_threads $(library "$(nproc)")"
done
echo "load average after: $(load)"
ml=$(median $lib); m1=$(median $one); m2=$(median $two); mt=$(median $lib_threads)
echo "$PAGES scanned pages at 300 dpi, languages $LANGS, $ROUNDS runs each, $(nproc) cores"
printf '  tesseract, one thread : %7.3f s\n' "$ml"
printf '  ours -j 1             : %7.3f s\n  ours -j 2             : %7.3f s\n' "$m1" "$m2"
printf '  tesseract, %s threads  : %7.3f s\n' "$(nproc)" "$mt"
awk -v a="$m1" -v b="$ml" 'BEGIN {printf "  ratio -j 1 / tesseract: %.2f (target <= 1.15)\n", a / b}'
awk -v a="$m2" -v b="$ml" 'BEGIN {printf "  ratio -j 2 / tesseract: %.2f (target <= 0.60)\n", a / b}'
awk -v a="$mt" -v b="$ml" 'BEGIN {printf "  the library'"'"'s own threads: %.2f of its one-thread time\n", a / b}'
rm -rf "$WORK"
