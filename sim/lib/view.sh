# The simulated Mac's views of a run, for sim/simulate on the host: the
# demo's before/after view, which fits 80 columns, and what sim/advice found.


# The tree of a dump, one entry a line ("TYPE MODE [OWNER] /PATH[ -> TARGET]"),
# as the demo shows it: a heading for each top folder, each kext once with its
# path below that folder, the entries of a kext relative to it.
tree_tops=(/System/Library/Extensions /Library/Extensions /tovi_temp "/Users/Shared/Relocated Items")

# fold80 [WIDTH [commands]]: lines folded to WIDTH columns (80) at spaces,
# and never at a space inside a path ("/Users/Shared/Relocated Items/..."),
# a space between two words that both hold a "/" (but in a command's words,
# with "commands", where each path is a word of its own); a word or a path
# longer than the room is cut after a "/", its rest on the next line. A
# folded line's rest keeps its indentation. Nothing it prints is wider than
# WIDTH but a word with no "/" that is.
fold80() {
    awk -v width="${1:-80}" -v commands="${2-}" '
        {
            match($0, /^ */); indent = substr($0, 1, RLENGTH); rest = substr($0, RLENGTH + 1)
            n = split(rest, word, " ")
            units = 0
            for (i = 1; i <= n; i++) {
                if (commands == "" && units > 0 && index(unit[units], "/") && index(word[i], "/") && unit[units] !~ /[,:;)]$/)
                    unit[units] = unit[units] " " word[i]
                else unit[++units] = word[i]
            }
            line = indent
            for (i = 1; i <= units; i++) {
                if (line != indent && length(line) + 1 + length(unit[i]) > width) { print line; line = indent }
                piece = unit[i]
                # Too long for a line of its own: cut after the last "/" that fits.
                while (length(line) + (line == indent ? 0 : 1) + length(piece) > width) {
                    room = width - length(line) - (line == indent ? 0 : 1)
                    cut = 0
                    for (k = room; k > 1; k--) if (substr(piece, k, 1) == "/") { cut = k; break }
                    if (cut == 0) break
                    print line (line == indent ? "" : " ") substr(piece, 1, cut)
                    line = indent; piece = substr(piece, cut + 1)
                }
                line = line (line == indent ? "" : " ") piece
            }
            print line
        }'
}

show_tree() { # show_tree BEFORE AFTER
    local top marked
    marked=$W/tree-diff
    diff --unchanged-line-format='  %L' --old-line-format='- %L' --new-line-format='+ %L' "$1" "$2" >"$marked" || true
    for top in "${tree_tops[@]}"; do
        echo "  $top:"
        LC_ALL=C awk -v top="$top" '
            {
                mark = substr($0, 1, 1); line = substr($0, 3)
                path_at = index(line, " /")
                head = substr(line, 1, path_at - 1); path = substr(line, path_at + 1)
                if (index(path, top "/") != 1) next
                owner = ""
                if (match(path, / \(owner [0-9:]+\)$/)) { owner = substr(path, RSTART); path = substr(path, 1, RSTART - 1) }
                rel = substr(path, length(top) + 2)
                kext = "" # the innermost kext that holds the entry, or the entry itself
                if (match(rel, /^.*\.kext(\/|$)/)) { kext = substr(rel, 1, RLENGTH); sub(/\/$/, "", kext) }
                if (kext == "" || rel == kext) printf "  %s %s %s%s\n", mark, head, rel, owner
                else printf "  %s     %s %s%s\n", mark, head, substr(rel, length(kext) + 2), owner
                any = 1
            }
            END { if (!any) print "      (none)" }' "$marked"
    done
}

show_set() { # show_set BEFORE AFTER: a sorted list, "-"/"+" marking what changed
    if [[ ! -s $1 && ! -s $2 ]]; then echo "      (none)"; return; fi
    diff --unchanged-line-format='      %L' --old-line-format='    - %L' --new-line-format='    + %L' "$1" "$2" || true
}

show_commands() { # show_commands COMMANDS: each text under the folder it ran in, folded
    if [[ ! -s $1 ]]; then echo "      (none)"; return; fi
    local folder text last=""
    while IFS=$'\t' read -r folder text; do
        if [[ $folder != "$last" ]]; then
            printf '    in %s:\n' "$folder" | fold80
            last=$folder
        fi
        printf '%s\n' "$text" | fold80 70 commands | sed '1s/^/      /; 2,$s/^/          /'
    done <"$1"
}

summary() { # summary BEFORE-DIR AFTER-DIR: one sentence of what the run changed
    local gone came path parts=() moved loaded unloaded forgotten
    kexts() { grep -oE '^d [0-7]+ /.*\.kext( \(owner [0-9:]+\))?$' "$1/tree" | sed -E 's/^d [0-7]+ //; s/ \(owner [0-9:]+\)$//' | LC_ALL=C sort; }
    gone=$(LC_ALL=C comm -23 <(kexts "$1") <(kexts "$2"))
    came=$(LC_ALL=C comm -13 <(kexts "$1") <(kexts "$2"))
    while IFS= read -r path; do
        [[ -n $path ]] || continue
        moved=$(grep -F "/$(basename "$path")" <<<"$came" | head -n 1 || true)
        if [[ -n $moved ]]; then parts+=("$(basename "$path") put back from $(dirname "$path") into $(dirname "$moved")")
        else parts+=("$(basename "$path") removed from $(dirname "$path")"); fi
    done <<<"$gone"
    unloaded=$(grep -c '^unload ' "$2/kernel-log" || true)
    loaded=$(grep -c '^load ' "$2/kernel-log" || true)
    forgotten=$(LC_ALL=C comm -23 <(grep '\.plist$' "$1/receipts") <(grep '\.plist$' "$2/receipts") | grep -c . || true)
    parts+=("$unloaded kext(s) unloaded, $loaded loaded" "$forgotten receipt(s) forgotten")
    local IFS=';'
    printf 'What changed: %s.\n' "${parts[*]}" | sed 's/;/; /g' | fold80
}

show_run() { # show_run NAME TITLE: the demo's view of $W/before and $W/actual
    local run=$W/actual
    printf '== %s: %s\n' "$1" "$2" | fold80
    if [[ -n ${settings_release_archive-} && -z ${tool_given-} ]]; then
        echo "(the release archive's Mach-O, $(basename "$settings_release_archive"), started by the simulated Mac's loader)" | fold80
    fi
    echo
    echo "Before the run, the check says what a run would do:"
    show_check "$run/check-before"
    echo
    echo "admin\$ ./$tool_name"
    # Where the scenario kept the run's output and its errors apart (no
    # "output combined"), their order on a terminal is not known: the errors
    # come after, and say so.
    if [[ -f $run/terminal ]]; then fold80 <"$run/terminal"
    else
        fold80 <"$run/stdout"
        if [[ -s $run/stderr ]]; then
            echo "(its standard error, which a terminal shows among the lines above:)"
            fold80 <"$run/stderr"
        fi
        cat "$run/stdout" "$run/stderr" >"$run/terminal"
    fi
    [[ ! -s $run/terminal || $(tail -c 1 "$run/terminal" | od -An -c | tr -d ' ') == '\n' ]] || echo
    echo "(exit status $(cat "$run/exit"))"
    echo
    echo "The simulated Mac, before and after ('-' only before, '+' only after):"
    show_tree "$W/before/tree" "$run/tree"
    echo "  loaded kexts:"
    show_set "$W/before/loaded" "$run/loaded"
    echo "  receipt database (/var/db/receipts):"
    show_set "$W/before/receipts" "$run/receipts"
    echo "  kexts loaded and unloaded during the run, in order:"
    if [[ -s $run/kernel-log ]]; then sed 's/^/      /' "$run/kernel-log"; else echo "      (none)"; fi
    echo "  commands the tool ran, in the folder each ran in:"
    show_commands "$run/commands"
    echo
    summary "$W/before" "$run"
    echo
    echo "After the run, the check again:"
    show_check "$run/check-after"
}

show_check() { # show_check OUTPUT: the check as the administrator types it, and what it said
    echo "admin\$ /bin/sh -p ./tv55310-check; echo \"status \$?\""
    # Findings folded to 80 columns; the commands to type kept whole, to copy.
    local line
    while IFS= read -r line; do
        case $line in
            '(exit status '*) ;;
            '    '*) printf '%s\n' "$line" ;;
            *) printf '%s\n' "$line" | fold80 ;;
        esac
    done <"$1"
    echo "status $(sed -n 's/^(exit status \([0-9]*\))$/\1/p' "$1")"
}

show_advice() { # show_advice WORK: what sim/advice found, for a person and for tests/e2e/check_advice
    local w=$1/advice
    echo "== the check as the administrator"
    cat "$w/admin"
    echo "== the check as root"
    cat "$w/root"
    echo "== seconds of the check at the start"
    local longest
    longest=$(sort -n "$w/admin.us" "$w/root.us" | tail -n 1)
    echo $(((longest + 999999) / 1000000))
    echo "== typed"
    cat "$w/typed" 2>/dev/null || true
    echo "== verdicts"
    paste -sd ' ' "$w/verdicts"
    echo "== repeated"
    if [[ -f $w/repeated ]]; then echo "round $(cat "$w/repeated") printed the commands of the round before"; else echo none; fi
    echo "== foreign"
    if [[ -s $w/foreign ]]; then cat "$w/foreign"; else echo none; fi
    echo "== in PlugIns"
    cat "$w/plugins"
    echo "== in PlugIns before"
    cat "$w/plugins-before" 2>/dev/null || echo nothing
    echo "== secret"
    cat "$w/secret" 2>/dev/null || echo none
    echo "== kept"
    local lost
    if lost=$(all_kept "$1/before" "$1/after"); then echo "every copy"; else echo "lost: $lost"; fi
}
