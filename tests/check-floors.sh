#!/usr/bin/env bash
# Every include of a product file stays on its own folder or runs down to a
# lower floor. The floors are read from the layout table of README.md, the one
# place that describes them: rows of the form "| <floor> | `<folder>/` | ...".
# A folder of the tree that is not in the table, or a product include of a
# folder that is not in it, fails the check too, so that a new folder cannot
# slip past it.
#   tests/check-floors.sh SOURCE_DIR
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A floor
while IFS='|' read -r _ number folder _; do
  number=${number// /}
  folder=${folder//[ \`\/]/}
  [[ $number =~ ^[0-9]+$ && -n $folder ]] && floor[$folder]=$number
done < <(grep -E '^\| *[0-9]+ *\| *`[a-z_]+/` *\|' "$root/README.md")
[ "${#floor[@]}" -gt 0 ] || { echo "no floor table in $root/README.md"; exit 1; }

status=0
# Every folder holding a sources.cmake at the top of the tree is a product folder.
for listing in "$root"/*/sources.cmake; do
  folder=$(basename "$(dirname "$listing")")
  if [ -z "${floor[$folder]:-}" ]; then
    echo "$folder/: a product folder that the README's floor table does not place"
    status=1
  fi
done
for folder in "${!floor[@]}"; do
  [ -d "$root/$folder" ] || { echo "$folder/: in the README's floor table but not in the tree"; status=1; continue; }
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$folder" ] && continue
    target_floor=${floor[$target]:-}
    if [ -z "$target_floor" ]; then
      # The unit tests beside the code may use the test helpers.
      [[ $target = tests && $file = *_test.cpp ]] && continue
      echo "${file#"$root"/}:$line: includes $target/, which is no product folder"
      status=1
    elif [ "$target_floor" -ge "${floor[$folder]}" ]; then
      echo "${file#"$root"/}:$line: $folder/ (floor ${floor[$folder]}) includes $target/ (floor $target_floor)"
      status=1
    fi
  done < <(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$root/$folder" || true)
done
if [ "$status" -eq 0 ]; then
  echo "every product include stays on its folder or runs down a floor (${#floor[@]} folders)"
fi
exit "$status"
