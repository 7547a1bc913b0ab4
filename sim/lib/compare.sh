# What sim/simulate compares a run with its scenario by, in one place: the
# run's transcript (standard output with each text where it started), the
# texts named as the tests' copy names them, where a section first differs,
# and whether the system's kext was kept. Sourced by sim/simulate, after
# lib/settings.sh (filled); uses its $W, $work, $project and $oracle.

# The tool starts in the administrator's home; a scenario's transcript names
# a working folder only where it changes.
start_folder=/Users/admin

transcript() { # transcript RUN-DIR: stdout (or terminal) with "$ TEXT" lines where each text started,
    # each text's working folder in a "% in FOLDER" line before it where it differs from the last
    local run=$1 output folders=() texts=() positions=() i from=0 at folder=$start_folder
    output=$run/stdout
    [[ -f $run/terminal ]] && output=$run/terminal
    mapfile -t folders < <(cut -f 1 "$run/commands")
    mapfile -t texts < <(cut -f 2- "$run/commands")
    mapfile -t positions <"$run/positions"
    for ((i = 0; i < ${#texts[@]}; i++)); do
        at=${positions[i]-}
        if [[ ! $at =~ ^[0-9]+$ ]]; then
            echo "simulate: no output position for text $((i + 1)); standard output was not a file" >&2
            return 1
        fi
        segment "$output" "$from" "$at"
        if [[ ${folders[i]} != "$folder" ]]; then
            folder=${folders[i]}
            printf '%% in %s\n' "$folder"
        fi
        printf '$ %s\n' "${texts[i]}"
        from=$at
    done
    tail -c +"$((from + 1))" "$output"
}

segment() { # segment FILE FROM TO: its bytes [FROM, TO), ended by a line end if they have none
    local length=$(($3 - $2))
    ((length > 0)) || return 0
    tail -c +"$(($2 + 1))" "$1" | head -c "$length" >"$W/segment"
    cat "$W/segment"
    [[ $(tail -c 1 "$W/segment" | od -An -c | tr -d ' ') == '\n' ]] || echo
}

# A transcript names each text ("$ NAME") as the tests' copy of the texts,
# tests/oracle.texts, does, and is compared with the copy's text, byte for
# byte (every_text_kernel_* reach each of them).
oracle=$project/tests/oracle.texts
# The copy as NAME<tab>TEXT lines, its receipts' lines made for the build's
# receipts (tests/oracle_lines says how).
# Made once a run (cache_oracle, once the build's receipts are known): a
# Python start for each use cost more than the simulated Mac itself.
oracle_cache=""
oracle_lines() {
    if [[ -n $oracle_cache ]]; then printf '%s\n' "$oracle_cache"
    else python3 "$project/tests/oracle_lines" "$oracle" "${receipt_names[*]}"; fi
}
cache_oracle() { [[ -n $oracle_cache ]] || oracle_cache=$(oracle_lines); }
oracle_texts() { oracle_lines | filled; } # NAME<tab>TEXT, the build's identifiers in
named_texts() { # the transcript's "$ NAME" lines, as "$ TEXT"
    awk -F '\t' 'NR == FNR {text[$1] = substr($0, length($1) + 2); next}
        /^== [a-z-]+ ==$/ {transcript = ($0 == "== transcript ==")}
        transcript && /^\$ [a-z0-9_]+$/ && (substr($0, 3) in text) {print "$ " text[substr($0, 3)]; next}
        {print}' <(oracle_texts) -
}
text_names() { # the reverse, for --expected: each "$ TEXT" of the copy as "$ NAME"
    awk -F '\t' 'NR == FNR {name[substr($0, length($1) + 2)] = $1; next}
        /^\$ / && (substr($0, 3) in name) {print "$ " name[substr($0, 3)]; next}
        {print}' <(oracle_texts) - | each_receipt_probe
}
# A text that the product (the build's product.texts) has otherwise than the
# tests' copy is compared as the copy's: one test, OracleTexts.AreTheProducts,
# says where the two differ, and a scenario says only that it ran it.
changed_texts() { # NAME<tab>PRODUCT'S<tab>COPY'S, each text that differs
    [[ -f ${settings_product_texts-} ]] || return 0
    awk -F '\t' 'NR == FNR {copy[$1] = substr($0, length($1) + 2); next}
        ($1 in copy) && substr($0, length($1) + 2) != copy[$1] {print $1 "\t" substr($0, length($1) + 2) "\t" copy[$1]}' \
        <(oracle_texts) "$settings_product_texts"
}
see_through_changed() { # see_through_changed FILE NAMES: each "$ TEXT" the product changed as the copy's; NAMES those that ran
    local changed
    changed=$(changed_texts)
    if [[ -z $changed ]]; then : >"$2" && return 0; fi
    awk -F '\t' -v ran="$2" 'NR == FNR {copy["$ " $2] = "$ " $3; name["$ " $2] = $1; next}
        ($0 in copy) {if (!(name[$0] in said)) {said[name[$0]]; print name[$0] >ran}; print copy[$0]; next}
        {print}' <(printf '%s\n' "$changed") "$1" >"$1.seen"
    # awk ends every line; a transcript that ended without one still does.
    [[ -z $(tail -c 1 "$1") ]] || truncate -s -1 "$1.seen"
    mv -f "$1.seen" "$1"
    touch "$2"
}
changed_ran_said() { # changed_ran_said NAMES: what a run that ran them says, once
    echo "$me: the run ran the product's text of $(paste -sd ' ' "$1" | sed 's/ /, /g'), which the tests' copy has otherwise;"
    echo "  compared as if it ran the copy's. Where each is: ctest --test-dir BUILD-DIR -R OracleTexts --output-on-failure"
}

# The receipt probes that found nothing, as "$ each receipt_probe".
each_receipt_probe() {
    awk '{print NR "\t" $0}' | awk -F '\t' -v names="${receipt_names[*]}" -v file=--expected -v mode=group \
        -f "$here/lib/each_receipt.awk" | cut -f 2-
}

# A scenario states the check's lines that matter to it: the "kernel:",
# "protection:", "ok:" and "verdict:" lines are compared only where it states
# one of that kind (the verdict is the exit status's word, which the last
# line gives; the kernel, the release the scenario lays).
check_lines_stated() { # check_lines_stated EXPECTED <ACTUAL: the actual check, but the kinds EXPECTED leaves out
    local kind kinds=()
    for kind in kernel protection ok note verdict; do
        grep -q "^$kind: " "$1" || kinds+=("$kind")
    done
    if ((${#kinds[@]})); then grep -vE "^($(IFS='|'; echo "${kinds[*]}")): " || true; else cat; fi | pins_named
}

# pins_named: a typed line's folder identity (its device and inode, which
# differ from one Mac to the next) as DEVICE:INODE
pins_named() { sed -E "s/ = '[0-9]+:[0-9]+' \] \&\& / = 'DEVICE:INODE' ] \&\& /g"; }

first_difference() { # first_difference SECTION EXPECTED ACTUAL: the scenario's line where they part
    local start n=1 expected=() actual=()
    start=$(awk -v s="$1" '$1 == s {print $2}' "$work/expected/.starts")
    mapfile -t expected <"$2"
    mapfile -t actual <"$3"
    while ((n <= ${#expected[@]})) && [[ ${expected[n - 1]} == "${actual[n - 1]-}" ]]; do ((n += 1)); done
    ((n <= ${#expected[@]} + 1)) || n=$((${#expected[@]} + 1))
    echo $((start + n))
}

system_kext_kept() { # the system's own kext is in PlugIns, or still parked (perhaps relocated)
    grep -qE '^d [0-7]+ (/System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns|/tovi_temp|/Users/Shared/Relocated Items/Security/tovi_temp)/AppleUSBEthernet.kext( \(owner [0-9:]+\))?$' "$1"
}

