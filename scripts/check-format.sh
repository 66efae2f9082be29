#!/usr/bin/env bash
# Checks the layout of every C++ file (*.h, *.cpp) under src, tests, bench, fuzz, tools and native-host against
# .clang-format: lists the files clang-format would change and exits 1 if there are any, 0 if there are none.
# `check-format.sh --fix` formats those files in place instead (and exits 0).
# Files are the ones git knows of plus new ones it does not ignore; third_party is never touched, nor the layer
# check's fixture trees (their odd include lines are the point).
# The layout is pinned to Debian 12's clang-format 14 (another version lays some code out differently);
# CLANG_FORMAT names another binary. Exits 2 when clang-format is missing or crashes on a file.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
case ${1:-} in
  --fix) fix=true ;;
  "") ;;
  *)
    echo "usage: $0 [--fix]" >&2
    exit 2
    ;;
esac

formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter not found (apt-get install clang-format)" >&2
  exit 2
fi
version=$("$formatter" --version)
if [[ $version != *"version 14."* ]]; then
  echo "check-format: warning: .clang-format is tuned for clang-format 14, this is: $version" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git ls-files --cached --others --exclude-standard -z -- src tests bench fuzz tools native-host |
  tr '\0' '\n' | grep -E '\.(h|cpp)$' | grep -v -E '(^|/)third_party/|^tests/layers/fixture-' | sort -u >"$work/files" || true
if [[ ! -s $work/files ]]; then
  echo "check-format: no files found" >&2
  exit 2
fi

# clang-format takes a good part of a second to start, so files go in batches, one batch per processor.
jobs=${VESKA_JOBS:-$(nproc)}
mkdir "$work/batches"
split -n "l/$jobs" "$work/files" "$work/batches/"
for batch in "$work"/batches/*; do
  (
    status=0
    xargs -d '\n' "$formatter" --style=file --dry-run -Werror --ferror-limit=1 <"$batch" >"$batch.out" 2>&1 ||
      status=$?
    echo "$status" >"$batch.status"
  ) &
done
wait

# xargs exits 123 when clang-format found files to change, 125 when it crashed: a batch that crashed tells
# nothing of the files after the crash, so it is checked again one file at a time.
: >"$work/differ"
for batch in "$work"/batches/*; do
  [[ $batch == *.out || $batch == *.status ]] && continue
  status=$(<"$batch.status")
  if ((status == 0 || status == 123)); then
    grep -oE '^[^:]+\.(h|cpp):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted' "$batch.out" |
      cut -d: -f1 >>"$work/differ" || true
    continue
  fi
  while IFS= read -r file; do
    status=0
    "$formatter" --style=file --dry-run -Werror --ferror-limit=1 "$file" >/dev/null 2>&1 || status=$?
    if ((status == 1)); then
      echo "$file" >>"$work/differ"
    elif ((status != 0)); then
      echo "check-format: $formatter failed on $file (status $status)" >&2
      exit 2
    fi
  done <"$batch"
done
sort -u "$work/differ" -o "$work/differ"

count=$(wc -l <"$work/differ")
total=$(wc -l <"$work/files")
if ((count == 0)); then
  echo "check-format: all $total files match .clang-format"
  exit 0
fi

if $fix; then
  xargs -d '\n' -P "$jobs" -n 40 "$formatter" --style=file -i <"$work/differ"
  echo "check-format: formatted $count of $total files"
  exit 0
fi

cat "$work/differ"
echo "check-format: $count of $total files differ from .clang-format (scripts/check-format.sh --fix formats them)" >&2
exit 1
