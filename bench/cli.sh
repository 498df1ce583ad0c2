#!/usr/bin/env bash
# End-to-end benchmark of the native command-line program: a generated file
# (256 MiB unless DASHTAB_BENCH_MIB says otherwise) converted both ways,
# timed against cp of the same file and sed doing the same replacement, all
# in this one run; then the same table in UTF-8 converted as utf-8 and as
# dbcs, and in UTF-16 of both byte orders, files of the same size; and a
# spreadsheet's numeric table (a TAB every 3.8 bytes) converted both ways,
# each against cp of a file the size of its result. Prints
# the best and the median wall time of seven runs, the ratios, and the peak
# memory (maximum resident set) against the file size. Then the batch: many
# small GBK files (10,000 unless DASHTAB_BENCH_FILES says otherwise)
# converted in place, against sed -i, perl -pi and sd where installed, in
# the same rounds. DASHTAB_PROGRAM names another build of the program to
# measure in its place (a copy of an earlier one, for a comparison in the
# same session).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mib=${DASHTAB_BENCH_MIB:-256}
files=${DASHTAB_BENCH_FILES:-10000}
runs=7

if [ ! -x /usr/bin/time ]; then
  echo "bench/cli.sh: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi
cmake --preset native >/dev/null
cmake --build --preset native --target dashtab_cli convert_file >/dev/null
program=${DASHTAB_PROGRAM:-$root/build/native/src/cli/dashtab}
generate=$root/build/native/bench/convert_file

work=$(mktemp -d "${TMPDIR:-/tmp}/dashtab-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Table-like text with runs of dashes and TABs, a few GBK characters and
# CRLF line ends: whole lines up to 1 MiB, repeated, cut to the size.
line=$'id-0042----\xc3\xfb\xb3\xc6----3.14159\tcomment with a few words\t--- not three\r\n'
for _ in $(seq 16384); do printf '%s' "$line"; done >"$work/mib"
for _ in $(seq "$mib"); do cat "$work/mib"; done >"$work/input"
truncate -s $((mib << 20)) "$work/input"
# The same table in UTF-8 and in UTF-16, cut to the same size (an even one).
for encoding in UTF-8 UTF-16LE UTF-16BE; do
  iconv -f GBK -t "$encoding" "$work/mib" >"$work/mib-$encoding"
  for _ in $(seq "$mib"); do cat "$work/mib-$encoding"; done >"$work/input-$encoding"
  truncate -s $((mib << 20)) "$work/input-$encoding"
  rm "$work/mib-$encoding"
done
rm "$work/mib"
# The numeric table, with TABs and with "----" between its cells.
"$generate" generate numeric "$mib" tab "$work/numeric-tab"
"$generate" generate numeric "$mib" dashes "$work/numeric-dashes"
# The batch: GBK table files of 0.5-4 KB, whole lines of about 68 bytes.
mkdir "$work/batch-source"
LC_ALL=C awk -v n="$files" -v dir="$work/batch-source" 'BEGIN {
  srand(21)
  for (i = 0; i < n; i++) {
    name = sprintf("%s/%05d.txt", dir, i)
    lines = 8 + int(rand() * 53)
    for (j = 1; j <= lines; j++)
      printf "id-%05d----\303\373\263\306----%d.%03d\tcomment with a few words\t--- not three\r\n", i, j, int(rand() * 1000) >name
    close(name)
  }
}'
batch_bytes=$(cat "$work"/batch-source/*.txt | wc -c)
bytes=$(stat -c %s "$work/input")
cat "$work"/input* >/dev/null  # into the page cache for every contender alike

# TAB into dashes writes more than it reads: no converter can write its
# result faster than cp copies a file of that size, the cp_dashes row.
"$program" to-dashes "$work/input" -o "$work/dashes"
dashes_bytes=$(stat -c %s "$work/dashes")
# And the numeric table's results, for cp of files of their sizes.
"$program" to-dashes "$work/numeric-tab" -o "$work/numeric-dashed"
"$program" to-tab "$work/numeric-dashes" -o "$work/numeric-tabbed"
utf8=$work/input-UTF-8

# The contenders, each run by its name. cat passes every byte through user
# space, as any converter must; cp may copy inside the kernel
# (copy_file_range) and never touch the bytes. The UTF-8 file is converted
# as utf-8 and also as dbcs, the rule that utf-8 must be no slower than.
contenders=(cp cat cp_dashes sed_tab sed_dashes to_tab to_dashes to_tab_stdout in_place
  u8_tab u8_dbcs_tab u8_dashes u8_dbcs_dashes u16le_tab u16le_dashes u16be_tab u16be_dashes
  cp_num_dashed num_dashes cp_num_tabbed num_tab
  batch_sed batch_perl batch_dashtab)
if command -v sd >/dev/null; then contenders+=(batch_sd); fi
# command_of NAME: the contender's command, in the array cmd. The ones that
# write to their standard output go through sh, as a script would run them.
command_of() {
  local in=$work/input out=$work/output
  case $1 in
    cp) cmd=(cp "$in" "$out") ;;
    cat) cmd=(sh -c 'cat "$1" >"$2"' sh "$in" "$out") ;;
    cp_dashes) cmd=(cp "$work/dashes" "$out") ;;
    sed_tab) cmd=(sh -c 'sed "s/----/\t/g" "$1" >"$2"' sh "$in" "$out") ;;
    sed_dashes) cmd=(sh -c 'sed "s/\t/----/g" "$1" >"$2"' sh "$in" "$out") ;;
    to_tab) cmd=("$program" to-tab "$in" -o "$out") ;;
    to_dashes) cmd=("$program" to-dashes "$in" -o "$out") ;;
    to_tab_stdout) cmd=(sh -c '"$1" to-tab "$2" >"$3"' sh "$program" "$in" "$out") ;;
    # Replacing a file waits until the new copy is on the disk (fsync).
    in_place) cmd=("$program" to-tab --in-place "$out") ;;
    u8_tab) cmd=("$program" to-tab --encoding utf-8 "$utf8" -o "$out") ;;
    u8_dbcs_tab) cmd=("$program" to-tab --encoding dbcs "$utf8" -o "$out") ;;
    u8_dashes) cmd=("$program" to-dashes --encoding utf-8 "$utf8" -o "$out") ;;
    u8_dbcs_dashes) cmd=("$program" to-dashes --encoding dbcs "$utf8" -o "$out") ;;
    u16le_tab) cmd=("$program" to-tab --encoding utf-16le "$in-UTF-16LE" -o "$out") ;;
    u16le_dashes) cmd=("$program" to-dashes --encoding utf-16le "$in-UTF-16LE" -o "$out") ;;
    u16be_tab) cmd=("$program" to-tab --encoding utf-16be "$in-UTF-16BE" -o "$out") ;;
    u16be_dashes) cmd=("$program" to-dashes --encoding utf-16be "$in-UTF-16BE" -o "$out") ;;
    cp_num_dashed) cmd=(cp "$work/numeric-dashed" "$out") ;;
    num_dashes) cmd=("$program" to-dashes "$work/numeric-tab" -o "$out") ;;
    cp_num_tabbed) cmd=(cp "$work/numeric-tabbed" "$out") ;;
    num_tab) cmd=("$program" to-tab "$work/numeric-dashes" -o "$out") ;;
    # Every file of the batch replaced in place, named as a shell's glob
    # names them; sd flushes each file to the disk, as dashtab does.
    batch_sed) cmd=(sh -c 'cd "$1" && exec sed -i "s/----/\t/g" ./*.txt' sh "$work/batch") ;;
    batch_perl) cmd=(sh -c 'cd "$1" && exec perl -pi -e "s/----/\t/g" ./*.txt' sh "$work/batch") ;;
    batch_sd) cmd=(sh -c 'cd "$1" && exec sd -s -- ---- "$(printf "\t")" ./*.txt' sh "$work/batch") ;;
    batch_dashtab)
      cmd=(sh -c 'cd "$2" && exec "$1" to-tab --in-place ./*.txt' sh "$program" "$work/batch")
      ;;
  esac
}

# Each converter of the batch gives the same bytes as sed (the first of them).
for name in "${contenders[@]}"; do
  case $name in batch_*) ;; *) continue ;; esac
  rm -rf "$work/batch" && cp -r "$work/batch-source" "$work/batch"
  command_of "$name"
  "${cmd[@]}"
  cat "$work"/batch/*.txt >"$work/batch-$name"
  if ! cmp -s "$work/batch-batch_sed" "$work/batch-$name"; then
    echo "bench/cli.sh: $name gives other bytes than sed -i" >&2
    exit 1
  fi
done
rm -f "$work"/batch-batch_*

# Every contender runs once a round, in an order shuffled each round, so
# that a machine busier for a while slows them all alike, and none always
# follows the same other. Before each run the output is removed (for
# in_place: made a fresh copy of the input) and what the runs before left
# for the disk is written out, so that no run pays for another's. Each run
# adds its wall time and processor time (user + system; the difference
# shows the waiting for a busy machine) to runs_NAME, and its peak
# resident set in KiB to rss_NAME when larger.
for _ in $(seq "$runs"); do
  for name in $(shuf -e "${contenders[@]}"); do
    rm -f "$work/output"
    if [ "$name" = in_place ]; then cp "$work/input" "$work/output"; fi
    case $name in batch_*) rm -rf "$work/batch" && cp -r "$work/batch-source" "$work/batch" ;; esac
    sync
    command_of "$name"
    start=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$work/time" "${cmd[@]}"
    end=$(date +%s%N)
    read -r m u s <"$work/time"
    seen=runs_$name rss=rss_$name
    printf -v "$seen" '%s%s\n' "${!seen:-}" \
      "$(awk -v b="$start" -v e="$end" -v u="$u" -v s="$s" 'BEGIN { printf "%.3f %.2f", (e - b) / 1e9, u + s }')"
    if [ "$m" -gt "${!rss:-0}" ]; then printf -v "$rss" '%s' "$m"; fi
  done
done
rm "$work/dashes"
num_dashed_bytes=$(stat -c %s "$work/numeric-dashed")
num_tabbed_bytes=$(stat -c %s "$work/numeric-tabbed")
# The best and the median run of each: best_NAME, time_NAME and cpu_NAME
# (of the median run). The best shows what the work itself costs, the
# median how it fares on a machine shared with others.
for name in "${contenders[@]}"; do
  seen=runs_$name
  sorted=$(printf '%s' "${!seen}" | sort -n)
  median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
  printf -v "best_$name" '%s' "$(head -n 1 <<<"$sorted" | cut -d ' ' -f 1)"
  printf -v "time_$name" '%s' "${median% *}"
  printf -v "cpu_$name" '%s' "${median#* }"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
memory() { awk -v k="$1" -v n="$bytes" 'BEGIN { printf "%.2f", k * 1024 / n }'; }

echo "dashtab command line, end to end: $mib MiB file ($bytes bytes), $runs runs each"
row() { printf '%-38s %7s %7s %6s %7s %7s %9s %6s\n' "$@"; }
row "" "best s" "median" "cpu s" "best" "median" "sed / it" "peak"
row "" "" "s" "" "/ cp" "/ cp" "(median)" "/ file"
# contender_row LABEL NAME [SED]: a contender against cp and, for the
# program, against the sed run of the same direction.
contender_row() {
  local best=best_$2 time=time_$2 cpu=cpu_$2 rss=rss_$2 sed="" peak=""
  if [ -n "${3:-}" ]; then
    sed=time_$3
    sed=$(ratio "${!sed}" "${!time}")
    peak=$(memory "${!rss}")
  fi
  row "$1" "${!best}" "${!time}" "${!cpu}" "$(ratio "${!best}" "$best_cp")" \
    "$(ratio "${!time}" "$time_cp")" "$sed" "$peak"
}
contender_row "cp" cp
contender_row "cat > file" cat
contender_row "cp of the to-dashes result ($(ratio "$dashes_bytes" "$bytes") x)" cp_dashes
contender_row "sed 's/----/\t/g'" sed_tab
contender_row "sed 's/\t/----/g'" sed_dashes
contender_row "dashtab to-tab -o new-file" to_tab sed_tab
contender_row "dashtab to-dashes -o new-file" to_dashes sed_dashes
contender_row "dashtab to-tab > file" to_tab_stdout sed_tab
contender_row "dashtab to-tab --in-place (fsync)" in_place sed_tab
contender_row "utf-8 file: to-tab --encoding utf-8" u8_tab sed_tab
contender_row "utf-8 file: to-tab --encoding dbcs" u8_dbcs_tab sed_tab
contender_row "utf-8 file: to-dashes --encoding utf-8" u8_dashes sed_dashes
contender_row "utf-8 file: to-dashes --encoding dbcs" u8_dbcs_dashes sed_dashes
contender_row "utf-16le file: to-tab" u16le_tab sed_tab
contender_row "utf-16le file: to-dashes" u16le_dashes sed_dashes
contender_row "utf-16be file: to-tab" u16be_tab sed_tab
contender_row "utf-16be file: to-dashes" u16be_dashes sed_dashes
# The numeric table against cp of a file the size of each result.
# num_row LABEL NAME CP: the program against cp of its result's size (in
# the / cp columns).
num_row() {
  local best=best_$2 time=time_$2 cpu=cpu_$2 cbest=best_$3 ctime=time_$3
  row "$1" "${!best}" "${!time}" "${!cpu}" "$(ratio "${!best}" "${!cbest}")" \
    "$(ratio "${!time}" "${!ctime}")" "" ""
}
num_row "numeric: cp of the to-dashes result ($(ratio "$num_dashed_bytes" "$bytes") x)" cp_num_dashed cp_num_dashed
num_row "numeric: to-dashes (/ cp of result)" num_dashes cp_num_dashed
num_row "numeric: cp of the to-tab result ($(ratio "$num_tabbed_bytes" "$bytes") x)" cp_num_tabbed cp_num_tabbed
num_row "numeric: to-tab (/ cp of result)" num_tab cp_num_tabbed
echo "cp and sed write a new file and do not wait for the disk; neither does any row but --in-place"
echo "targets: at most 1.1 x cp, at least 10 x faster than sed, peak at most 2.2 x the file;"
echo "utf-8 no slower than dbcs on the same file; utf-16 at most 1.5 x cp (sed / it: the"
echo "sed run on the GBK file of the same size); the numeric table at most 1.1 x cp of its result"

echo
echo "the batch: $files GBK files of 0.5-4 KB ($batch_bytes bytes), to-tab in place, $runs runs each"
batch_row() { printf '%-38s %7s %7s %6s %7s %7s\n' "$@"; }
batch_row "" "best s" "median" "cpu s" "best" "median"
batch_row "" "" "s" "" "/ sed" "/ sed"
# batch_contender LABEL NAME: a contender against sed -i, best to best and
# median to median.
batch_contender() {
  local best=best_$2 time=time_$2 cpu=cpu_$2
  batch_row "$1" "${!best}" "${!time}" "${!cpu}" "$(ratio "${!best}" "$best_batch_sed")" \
    "$(ratio "${!time}" "$time_batch_sed")"
}
batch_contender "sed -i 's/----/\t/g'" batch_sed
batch_contender "perl -pi -e 's/----/\t/g'" batch_perl
if [ -n "${runs_batch_sd:-}" ]; then
  batch_contender "sd -s -- '----' TAB (fsync)" batch_sd
else
  echo "sd                                     (not installed)"
fi
batch_contender "dashtab to-tab --in-place (flushed)" batch_dashtab
echo "sed and perl do not wait for the disk; dashtab flushes the batch's new files before it moves them"
echo "into place (a crash leaves each file old or new). target: dashtab at most 1.0 x sed -i"
