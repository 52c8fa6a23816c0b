#!/usr/bin/env bash
# Benchmark: conversion wall time against cp of the same file, and peak
# resident memory of the tiny and the largest module; the largest converted
# with -u against without; then 1000 tiny modules in one run against cp of
# them all, and its peak memory against one module's; then 8000 tiny modules
# named without their extension, found as s1.Mod, against the same as s1.mod;
# then a tree of 1000 tiny modules in 100 directories walked (-r) against the
# 1000 given by name, with its peak memory beside that of a tree of 10; then
# two songs that unroll or are refused while they are unrolled, each with -u
# against without, and the largest module written to standard output (-o -)
# against a file, for its peak memory; and, given a directory of modules, the
# whole collection in one run with -u against without.
# See bench/README.md.
#
#   bench/run.sh            21 runs of each command (RUNS=n for another count, at least 10)
#   bench/run.sh DIR        the same, and the modules in DIR as a real collection, 9 rounds
#
# Environment: BUILD_DIR (default build-bench), RUNS, BENCH_TMP (directory the
# temporary work directory is made in; default $TMPDIR or /tmp), and TOOL
# (a DOD2IZU binary to measure instead of building one in BUILD_DIR).
# Exit status: 0 if all the targets are met, 3 if one is missed, others on errors.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-21}
time_target=1.15     # largest conversion / cp, at most
rss_target_kib=64    # |peak RSS largest - peak RSS tiny|, at most
unroll_target=1.2    # largest conversion with -u / without, at most
many=1000            # modules in the collection run
many_target=2.0      # 1000 conversions in one run / cp of the 1000 files, at most
many_rss_target_kib=64  # |peak RSS of 1000 modules - peak RSS of 1|, at most
lookup=8000          # modules in the lookup run
lookup_target=2.0    # 8000 names found as s1.Mod (a lookup of the letter case) / the same as s1.mod, at most
walk_target=1.2      # a tree of 1000 modules walked (-r) / the 1000 given by name, at most
song_target=1.2      # a song that unrolls into about 60 positions, with -u / without, at most
refused_target=1.1   # a song refused as needing more than 256 positions, with -u / without, at most
stdout_rss_slack_kib=64  # peak RSS of -o - at most that of a file target + the target's size + this
real_target=1.2      # a real collection in one run, with -u / without (the median of 9 rounds' ratios), at most
real_rounds=9
real_dir=${1:-}
if [ -n "$real_dir" ]; then
  real_dir=$(realpath "$real_dir")
  real_modules=("$real_dir"/*)
  if [ ! -d "$real_dir" ] || [ ! -f "${real_modules[0]}" ]; then
    echo "$1: not a directory of modules" >&2
    exit 2
  fi
fi

if [ "$runs" -lt 10 ]; then
  echo "RUNS must be at least 10" >&2
  exit 2
fi

# --- build: the tool in Release, and the generator and the timer of this directory
config=(-DCMAKE_BUILD_TYPE=Release -DDOD2IZU_TESTS=OFF)
cmake -S "$root" -B "$build" "${config[@]}" >/dev/null
targets=(make_bench_module measure)
[ -n "${TOOL:-}" ] || targets+=(DOD2IZU)
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" >/dev/null
tool=$(realpath "${TOOL:-$build/DOD2IZU}")
measure=$build/bench/measure

# --- the modules, in a fresh directory; cp and the tool both write there
work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/dod2izu-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_bench_module" largest LARGEST.MOD largest.expected
"$build/bench/make_bench_module" tiny TINY.MOD tiny.expected
# The songs shaped as trackers write them: one that unrolls, one refused as needing more than 256 positions.
"$build/bench/make_bench_module" unrolls UNROLLS.MOD unrolls.expected
"$build/bench/make_bench_module" positions POSITIONS.MOD positions.expected
# The collection: copies of the tiny module, converted into OUT and copied into OUT2.
mkdir many OUT OUT2
for ((i = 1; i <= many; i++)); do cp TINY.MOD "$(printf 'many/c%04d.MOD' "$i")"; done
# The lookup: copies of the tiny module as cased/s1.Mod ... and plain/s1.mod ..., given as cased/s1 and
# plain/s1; both runs convert into OUT3.
mkdir cased plain OUT3
"$build/bench/make_bench_module" copies TINY.MOD cased "$lookup" .Mod
"$build/bench/make_bench_module" copies TINY.MOD plain "$lookup" .mod
# The tree: the same 1000 copies as tree/d0/e0/s1.MOD ... tree/d9/e9/s10.MOD, walked into OUT4; and a
# tree of the same depth with one directory of 10 (small/d0/e0/s1.MOD ...), whose walk takes the same
# steps, for its peak memory beside the large one's.
mkdir OUT4
for ((d = 0; d < 10; d++)); do
  for ((e = 0; e < 10; e++)); do
    mkdir -p "tree/d$d/e$e"
    "$build/bench/make_bench_module" copies TINY.MOD "tree/d$d/e$e" 10 .MOD
  done
done
mkdir -p small/d0/e0
"$build/bench/make_bench_module" copies TINY.MOD small/d0/e0 10 .MOD
cased_names=()
plain_names=()
for ((i = 1; i <= lookup; i++)); do cased_names+=("cased/s$i"); plain_names+=("plain/s$i"); done

# run <label> <command...>: appends "<ns> <kib>" to $work/<label>.txt; the
# target of each run is removed first and afterwards, so every run starts alike.
run() {
  local label=$1
  shift
  local result
  result=$("$measure" "$@")
  read -r ns kib status <<<"$result"
  if [ "$status" != 0 ]; then
    echo "$label: '$*' exited with status $status" >&2
    exit 1
  fi
  echo "$ns $kib" >>"$work/$label.txt"
}
fresh() { rm -f "$work"/*.VRN "$work"/copy-*.MOD; }
fresh_real() { find "$work/OUTR" -mindepth 1 -delete; }
fresh_many() { find "$work/OUT" "$work/OUT2" -mindepth 1 -delete; }
fresh_lookup() { find "$work/OUT3" -mindepth 1 -delete; }
fresh_walk() { find "$work/OUT4" -mindepth 1 -delete; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Warm-up (not counted): source files in the page cache, binaries loaded once.
fresh
for _ in 1 2; do
  "$tool" LARGEST >/dev/null; "$tool" TINY >/dev/null; cp LARGEST.MOD copy-warm.MOD; fresh
done
"$tool" LARGEST >/dev/null; "$tool" TINY >/dev/null
# A faster converter must still write the same bytes: the sample data at the
# end of each target against the rule worked out by the generator.
check_samples() {
  if ! tail -c "$(stat -c %s "$2")" "$1" | cmp -s - "$2"; then
    echo "$1: the sample data differs from the repeated-addition rule" >&2
    exit 1
  fi
}
check_samples LARGEST.VRN largest.expected
check_samples TINY.VRN tiny.expected
largest_vrn_bytes=$(stat -c %s LARGEST.VRN)
tiny_vrn_bytes=$(stat -c %s TINY.VRN)
fresh
"$tool" -u LARGEST >/dev/null
check_samples LARGEST.VRN largest.expected
fresh
# The songs: each the same samples with -u and without, one unrolled and one refused as it must be.
check_song() {
  local name=$1 expected=$2 line=$3
  for opts in "" "-u"; do
    # shellcheck disable=SC2086
    "$tool" -q $opts "$name" >/dev/null
    check_samples "$name.VRN" "$expected"
    fresh
  done
  if ! "$tool" -q -v -u --dry-run "$name" 2>&1 | grep -q "$line"; then
    echo "$name: -u does not give '$line'" >&2
    exit 1
  fi
}
check_song UNROLLS unrolls.expected "song unrolled: "
check_song POSITIONS positions.expected "song not unrolled: it needs more than 256 positions"
# Standard output's target must be the file's, byte for byte.
"$tool" -q LARGEST; "$tool" -q -o - LARGEST | cmp -s - LARGEST.VRN || { echo "-o - differs from the file target" >&2; exit 1; }
fresh
# The collection run must write every target, each the same as the tiny one alone.
"$tool" -q -t OUT many/*.MOD; cp -t OUT2 many/*.MOD
if [ "$(find OUT -type f | wc -l)" != "$many" ] || ! tail -c "$(stat -c %s tiny.expected)" OUT/c0001.VRN | cmp -s - tiny.expected; then
  echo "the collection run did not write its $many targets as the tiny module converts alone" >&2
  exit 1
fi
fresh_many
# And the lookup runs theirs, each the same as the tiny module alone.
check_lookup() {
  local label=$1
  shift
  "$tool" -q -t OUT3 "$@"
  if [ "$(find OUT3 -type f | wc -l)" != "$lookup" ] || ! tail -c "$(stat -c %s tiny.expected)" "OUT3/s$lookup.VRN" | cmp -s - tiny.expected; then
    echo "the lookup run on $label did not write its $lookup targets as the tiny module converts alone" >&2
    exit 1
  fi
  fresh_lookup
}
check_lookup cased "${cased_names[@]}"
check_lookup plain "${plain_names[@]}"
# The walk mirrors the tree into OUT4, each target as the tiny module converts alone.
"$tool" -q -r -t OUT4 tree
if [ "$(find OUT4 -type f | wc -l)" != "$many" ] || ! tail -c "$(stat -c %s tiny.expected)" OUT4/d9/e9/s10.VRN | cmp -s - tiny.expected; then
  echo "the walk did not write its $many targets as the tiny module converts alone" >&2
  exit 1
fi
fresh_walk

# In turn: each round runs cp and the conversion of the largest module (which
# one first alternates), then the tiny conversion and the floor.
for ((i = 1; i <= runs; i++)); do
  if ((i % 2)); then
    run cp cp LARGEST.MOD "copy-$i.MOD"; fresh
    run largest "$tool" LARGEST; fresh
  else
    run largest "$tool" LARGEST; fresh
    run cp cp LARGEST.MOD "copy-$i.MOD"; fresh
  fi
  run unroll "$tool" -u LARGEST; fresh
  run tiny "$tool" TINY; fresh
  run tinycp cp TINY.MOD "copy-$i.MOD"; fresh
  run floor true
  if ((i % 2)); then
    run manycp cp -t OUT2 many/*.MOD; fresh_many
    run many "$tool" -q -t OUT many/*.MOD; fresh_many
  else
    run many "$tool" -q -t OUT many/*.MOD; fresh_many
    run manycp cp -t OUT2 many/*.MOD; fresh_many
  fi
  run one "$tool" -q -t OUT many/c0001.MOD; fresh_many
  run walk "$tool" -q -r -t OUT4 tree; fresh_walk
  if ((i % 2)); then
    run song "$tool" UNROLLS; fresh; run songu "$tool" -u UNROLLS; fresh
    run refused "$tool" POSITIONS; fresh; run refusedu "$tool" -u POSITIONS; fresh
  else
    run songu "$tool" -u UNROLLS; fresh; run song "$tool" UNROLLS; fresh
    run refusedu "$tool" -u POSITIONS; fresh; run refused "$tool" POSITIONS; fresh
  fi
  run stdout "$tool" -o - LARGEST
  run walksmall "$tool" -q -r -t OUT4 small; fresh_walk
  if ((i % 2)); then
    run plain "$tool" -q -t OUT3 "${plain_names[@]}"; fresh_lookup
    run cased "$tool" -q -t OUT3 "${cased_names[@]}"; fresh_lookup
  else
    run cased "$tool" -q -t OUT3 "${cased_names[@]}"; fresh_lookup
    run plain "$tool" -q -t OUT3 "${plain_names[@]}"; fresh_lookup
  fi
done

# The real collection: -q -t OUTR over all its modules, -u and plain in turn (which one first
# alternates), 9 rounds; one that is no module fails both ways alike, so the status is not checked.
if [ -n "$real_dir" ]; then
  mkdir OUTR
  "$tool" -q -t OUTR "${real_modules[@]}" 2>/dev/null || true; plain_count=$(find OUTR -type f | wc -l); fresh_real
  "$tool" -q -u -t OUTR "${real_modules[@]}" 2>/dev/null || true; unroll_count=$(find OUTR -type f | wc -l); fresh_real
  if [ "$plain_count" != "$unroll_count" ] || [ "$plain_count" = 0 ]; then
    echo "the real collection gave $plain_count targets plain and $unroll_count with -u" >&2
    exit 1
  fi
  real_unrolled=$("$tool" -q -v -u --dry-run "${real_modules[@]}" 2>&1 | grep -c "song unrolled: " || true)
  for ((i = 1; i <= real_rounds; i++)); do
    if ((i % 2)); then
      p=$("$measure" "$tool" -q -t OUTR "${real_modules[@]}" | cut -d' ' -f1); fresh_real
      u=$("$measure" "$tool" -q -u -t OUTR "${real_modules[@]}" | cut -d' ' -f1); fresh_real
    else
      u=$("$measure" "$tool" -q -u -t OUTR "${real_modules[@]}" | cut -d' ' -f1); fresh_real
      p=$("$measure" "$tool" -q -t OUTR "${real_modules[@]}" | cut -d' ' -f1); fresh_real
    fi
    echo "$p $u" >>"$work/real.txt"
    awk -v u="$u" -v p="$p" 'BEGIN { printf "%.4f\n", u / p }' >>"$work/realratio.txt"
  done
fi

# median <label> <column>: column 1 is the time in ns, 2 the peak RSS in KiB.
median() {
  sort -n <(cut -d' ' -f"$2" "$work/$1.txt") | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.0f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
range() { cut -d' ' -f"$2" "$work/$1.txt" | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{ printf "%s..%s", $1, $2 }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e6 }'; }

# ratio_of <a> <b>: a / b to two places; at_most <value> <limit>: 1 if value <= limit, else 0.
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
at_most() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? 1 : 0 }'; }
verdict() { if [ "$1" = 1 ]; then echo "met"; else echo "MISSED"; fi; }

cp_ns=$(median cp 1)
largest_ns=$(median largest 1)
unroll_ns=$(median unroll 1)
tiny_ns=$(median tiny 1)
tinycp_ns=$(median tinycp 1)
many_ns=$(median many 1)
manycp_ns=$(median manycp 1)
ratio=$(ratio_of "$largest_ns" "$cp_ns")
tiny_ratio=$(ratio_of "$tiny_ns" "$tinycp_ns")
unroll_ratio=$(ratio_of "$unroll_ns" "$largest_ns")
many_ratio=$(ratio_of "$many_ns" "$manycp_ns")
cased_ns=$(median cased 1)
plain_ns=$(median plain 1)
lookup_ratio=$(ratio_of "$cased_ns" "$plain_ns")
walk_ns=$(median walk 1)
walk_ratio=$(ratio_of "$walk_ns" "$many_ns")
rss_walk=$(median walk 2)
rss_walksmall=$(median walksmall 2)
rss_tiny=$(median tiny 2)
rss_largest=$(median largest 2)
rss_floor=$(median floor 2)
rss_one=$(median one 2)
rss_many=$(median many 2)
# The peak RSS of the tool's run (the timer's own forked copy counts too, and is
# shown as "running true"); the medians of the timed runs are compared.
rss_diff=$((rss_largest - rss_tiny))
many_rss_diff=$((rss_many - rss_one))
time_ok=$(at_most "$ratio" "$time_target")
rss_ok=$(at_most "${rss_diff#-}" "$rss_target_kib")
unroll_ok=$(at_most "$unroll_ratio" "$unroll_target")
many_ok=$(at_most "$many_ratio" "$many_target")
many_rss_ok=$(at_most "${many_rss_diff#-}" "$many_rss_target_kib")
lookup_ok=$(at_most "$lookup_ratio" "$lookup_target")
walk_ok=$(at_most "$walk_ratio" "$walk_target")
song_ns=$(median song 1)
songu_ns=$(median songu 1)
song_ratio=$(ratio_of "$songu_ns" "$song_ns")
song_ok=$(at_most "$song_ratio" "$song_target")
refused_ns=$(median refused 1)
refusedu_ns=$(median refusedu 1)
refused_ratio=$(ratio_of "$refusedu_ns" "$refused_ns")
refused_ok=$(at_most "$refused_ratio" "$refused_target")
rss_stdout=$(median stdout 2)
largest_vrn_kib=$(((largest_vrn_bytes + 1023) / 1024))
stdout_rss_limit=$((rss_largest + largest_vrn_kib + stdout_rss_slack_kib))
stdout_ok=$(at_most "$rss_stdout" "$stdout_rss_limit")
real_ok=1
if [ -n "$real_dir" ]; then
  real_ratio=$(median realratio 1 | awk '{ printf "%.2f", $1 }')
  real_ok=$(at_most "$real_ratio" "$real_target")
fi

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
fs=$(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 " (" $7 ")" }')
echo "DOD2IZU benchmark, $runs runs of each, in turn (medians; min..max in brackets)"
echo "machine : $(nproc) CPUs, ${cpu:-unknown CPU}, $(uname -sr)"
echo "work dir: $work, $fs"
if [ -z "${TOOL:-}" ]; then
  echo "tool    : $tool ($(cmake -L -N "$build" 2>/dev/null | sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p'))"
else
  echo "tool    : $tool"
fi
echo "load    : $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after (other work on the machine widens the ranges)"
echo
printf '%-9s %10s %10s | %12s %12s %6s\n' module "MOD bytes" "VRN bytes" "cp ms" "DOD2IZU ms" ratio
printf '%-9s %10s %10s | %12s %12s %6s\n' largest "$(stat -c %s LARGEST.MOD)" "$largest_vrn_bytes" \
  "$(ms "$cp_ns")" "$(ms "$largest_ns")" "$ratio"
printf '%-9s %10s %10s | %12s %12s %6s\n' tiny "$(stat -c %s TINY.MOD)" "$tiny_vrn_bytes" \
  "$(ms "$tinycp_ns")" "$(ms "$tiny_ns")" "$tiny_ratio"
printf '%-9s %10s %10s | %12s %12s %6s\n' "$many tiny" "$((many * $(stat -c %s TINY.MOD)))" \
  "$((many * tiny_vrn_bytes))" "$(ms "$manycp_ns")" "$(ms "$many_ns")" "$many_ratio"
echo "  ranges (ns): cp largest [$(range cp 1)]  DOD2IZU largest [$(range largest 1)]"
echo "               cp tiny [$(range tinycp 1)]  DOD2IZU tiny [$(range tiny 1)]"
echo "               cp -t OUT2 [$(range manycp 1)]  DOD2IZU -q -t OUT [$(range many 1)]"
echo "largest with -u: $(ms "$unroll_ns") ms against $(ms "$largest_ns") ms without, ${unroll_ratio}x [$(range unroll 1)]," \
  "peak RSS $(median unroll 2) KiB"
echo "$lookup tiny as cased/s1 (s1.Mod): $(ms "$cased_ns") ms against $(ms "$plain_ns") ms as plain/s1 (s1.mod)," \
  "${lookup_ratio}x [$(range cased 1) against $(range plain 1)], peak RSS $(median cased 2) / $(median plain 2) KiB"
echo "$many tiny walked in a tree of 100 directories (-r -t OUT4 tree): $(ms "$walk_ns") ms against $(ms "$many_ns") ms" \
  "given by name, ${walk_ratio}x [$(range walk 1)]; peak RSS $rss_walk KiB [$(range walk 2)], a tree of 10:" \
  "$rss_walksmall KiB [$(range walksmall 2)]"
echo "a song that unrolls ($(stat -c %s UNROLLS.MOD) bytes) with -u: $(ms "$songu_ns") ms against $(ms "$song_ns") ms without," \
  "${song_ratio}x [$(range songu 1) against $(range song 1)]"
echo "a song refused as needing more than 256 positions ($(stat -c %s POSITIONS.MOD) bytes) with -u: $(ms "$refusedu_ns") ms" \
  "against $(ms "$refused_ns") ms without, ${refused_ratio}x [$(range refusedu 1) against $(range refused 1)]"
echo "largest to standard output (-o -): peak RSS $rss_stdout KiB [$(range stdout 2)], against $rss_largest KiB to a file" \
  "and a target of $largest_vrn_kib KiB"
if [ -n "$real_dir" ]; then
  echo "a real collection ($real_dir, ${#real_modules[@]} files, $plain_count converted, $real_unrolled unrolled)," \
    "$real_rounds rounds: -u against plain, median of the ratios ${real_ratio}x; plain $(ms "$(median real 1)") ms," \
    "-u $(ms "$(median real 2)") ms (medians)"
fi
echo
printf 'peak RSS, the timed runs: tiny %s KiB [%s], largest %s KiB [%s], difference %+d KiB\n' \
  "$rss_tiny" "$(range tiny 2)" "$rss_largest" "$(range largest 2)" "$((rss_largest - rss_tiny))"
printf 'peak RSS, -q -t OUT: 1 module %s KiB [%s], %s modules %s KiB [%s], difference %+d KiB\n' \
  "$rss_one" "$(range one 2)" "$many" "$rss_many" "$(range many 2)" "$many_rss_diff"
echo "          (the timer alone, running true: $rss_floor KiB)"
if [ -x /usr/bin/time ]; then
  peak() { { /usr/bin/time -v "$tool" "$1" >/dev/null; } 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p'; fresh; }
  echo "          /usr/bin/time -v, once each: tiny $(peak TINY) KiB, largest $(peak LARGEST) KiB"
fi
echo
echo "target: largest conversion <= ${time_target}x cp: ${ratio}x, $(verdict "$time_ok")"
echo "target: peak RSS difference <= ${rss_target_kib} KiB: ${rss_diff#-} KiB, $(verdict "$rss_ok")"
echo "target: largest conversion with -u <= ${unroll_target}x without: ${unroll_ratio}x, $(verdict "$unroll_ok")"
echo "target: $many modules in one run <= ${many_target}x cp: ${many_ratio}x, $(verdict "$many_ok")"
echo "target: peak RSS, $many modules against 1 <= ${many_rss_target_kib} KiB: ${many_rss_diff#-} KiB, $(verdict "$many_rss_ok")"
echo "target: $lookup names found as s1.Mod <= ${lookup_target}x as s1.mod: ${lookup_ratio}x, $(verdict "$lookup_ok")"
echo "target: a tree of $many walked <= ${walk_target}x the $many by name: ${walk_ratio}x, $(verdict "$walk_ok")"
echo "target: a song that unrolls, with -u <= ${song_target}x without: ${song_ratio}x, $(verdict "$song_ok")"
echo "target: a song refused for its positions, with -u <= ${refused_target}x without: ${refused_ratio}x, $(verdict "$refused_ok")"
echo "target: peak RSS of -o - <= a file target's + the target + ${stdout_rss_slack_kib} KiB ($stdout_rss_limit KiB):" \
  "$rss_stdout KiB, $(verdict "$stdout_ok")"
if [ -n "$real_dir" ]; then
  echo "target: a real collection in one run, with -u <= ${real_target}x without: ${real_ratio}x, $(verdict "$real_ok")"
fi
[ "$time_ok" = 1 ] && [ "$rss_ok" = 1 ] && [ "$unroll_ok" = 1 ] && [ "$many_ok" = 1 ] && [ "$many_rss_ok" = 1 ] &&
  [ "$lookup_ok" = 1 ] && [ "$walk_ok" = 1 ] && [ "$song_ok" = 1 ] && [ "$refused_ok" = 1 ] && [ "$stdout_ok" = 1 ] &&
  [ "$real_ok" = 1 ] || exit 3
