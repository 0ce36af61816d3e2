#!/bin/sh
# Builds the fuzz targets (clang++, -DPCSIM_FUZZ=ON) and runs each: first over its seeds (a
# finding there fails at once), then for SECONDS (default 30) of new inputs, all targets at
# once. Fails on the first finding, the input left as crash-*/leak-*/timeout-* in the target's
# folder under the build. PCSIM_FUZZ_BUILD names the build folder (default build-fuzz beside the
# sources); PCSIM_DOS_BUILD a DOS build's folder whose .COM and .elf files join the seeds.
#   fuzz/run.sh [SECONDS]
set -eu
seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${PCSIM_FUZZ_BUILD:-$source_dir/build-fuzz}
jobs=$(nproc)

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DPCSIM_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$jobs"

# target, its seeds' folder, its dictionary (none: -)
targets="fuzz_key_script key_script key_script
fuzz_key_replay key_script key_script
fuzz_debug_command debug_command debug_command
fuzz_options options options
fuzz_page_arguments page_arguments page_arguments
fuzz_elf_symbols elf_symbols elf_symbols
fuzz_elf_line_table elf_line_table elf_line_table
fuzz_disassembly disassembly -
fuzz_com_run com_run -
fuzz_interpreter interpreter -"

# A leak is a finding too; the .COM target's forked runs end without freeing, as a run's process does.
# A sanitizer's report ends the process with its exit status (fuzz_com_run.cpp tells them apart).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
while read -r target seeds dictionary; do
  work="$build/fuzz/$target.run"
  mkdir -p "$work/corpus"
  rm -f "$work/status"
  cp -n "$here/corpus/$seeds"/* "$work/corpus/" 2>/dev/null || true
  if [ -n "${PCSIM_DOS_BUILD:-}" ]; then
    case $target in
      fuzz_elf_symbols | fuzz_elf_line_table) cp -n "$PCSIM_DOS_BUILD"/*.elf "$work/corpus/" 2>/dev/null || true ;;
      fuzz_com_run | fuzz_disassembly) cp -n "$PCSIM_DOS_BUILD"/*.COM "$work/corpus/" 2>/dev/null || true ;;
    esac
  fi
  options="-max_total_time=$seconds -timeout=10 -rss_limit_mb=4096 -print_final_stats=1"
  [ "$dictionary" = - ] || options="$options -dict=$here/dictionaries/$dictionary.dict"
  # The seeds alone first, then new inputs from them (the corpus grows in the build, not here).
  (cd "$work" && "$build/fuzz/$target" -runs=0 "$here/corpus/$seeds" >seeds.log 2>&1 &&
     "$build/fuzz/$target" $options corpus >fuzz.log 2>&1 </dev/null;
   echo $? >"$work/status") &
done <<END
$targets
END
wait
for work in "$build"/fuzz/*.run; do
  target=$(basename "$work" .run)
  rc=$(cat "$work/status" 2>/dev/null || echo 1)
  stats=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$work/fuzz.log" 2>/dev/null | tail -1)
  echo "$target: exit $rc  $stats"
  if [ "$rc" != 0 ]; then
    status=1
    tail -40 "$work/seeds.log" "$work/fuzz.log" 2>/dev/null || true
  fi
done
exit $status
