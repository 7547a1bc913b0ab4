# Whether the system's own kext was kept: every file of each copy that stood
# somewhere before still stands, with the same bytes, in one copy after.
# Reads the system-kext-files that sim/lib/inside.sh dumps ("PLACE<tab>SHA
#  ./PATH" lines). Sourced by sim/simulate and tests/e2e/interrupted_runs.
#
#   copy_files DUMP PLACE    the files of the copy at PLACE, but the four
#                            signature entries of Contents, which the
#                            repair replaces with links
#   kept_whole FILES DUMP    some copy in DUMP holds every one of FILES
#   all_kept BEFORE AFTER    kept_whole for each copy of BEFORE; prints
#                            the places whose copy was lost

copy_files() {
    awk -F '\t' -v p="$2" '$1 == p {print $2}' "$1/system-kext-files" |
        grep -vE ' \./Contents/Code(Directory|Requirements|Resources|Signature)$' | LC_ALL=C sort || true
}

kept_whole() {
    [[ -s $1 ]] || return 0
    local place
    while IFS= read -r place; do
        if [[ -z $(LC_ALL=C comm -23 "$1" <(awk -F '\t' -v p="$place" '$1 == p {print $2}' "$2/system-kext-files" | LC_ALL=C sort)) ]]; then
            return 0
        fi
    done < <(cut -f 1 "$2/system-kext-files" | sort -u)
    return 1
}

all_kept() {
    local place files lost=0
    files=$(mktemp)
    while IFS= read -r place; do
        copy_files "$1" "$place" >"$files"
        kept_whole "$files" "$2" || { echo "$place"; lost=1; }
    done < <(cut -f 1 "$1/system-kext-files" | sort -u)
    rm -f "$files"
    return "$lost"
}
