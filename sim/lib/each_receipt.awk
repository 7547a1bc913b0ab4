# A scenario's lines that stand for one line a receipt, filled in; its lines
# are "LINE<tab>TEXT" (LINE: where the text stands in the scenario's file).
#   awk -F '\t' [-v me=DRIVER] -v names="DRIVER PKG_10_8 ..." -v file=FILE \
#       [-v mode=group] -f each_receipt.awk
# A run of "%each receipt LINE" lines, in any section, is the run once for
# each receipt.
# "$ each receipt_probe" stands among a transcript's run of receipt texts
# ("$ NAME_receipt_probe" and "$ NAME_receipt_forget", each with the lines
# it printed): the run is given out in the build's order, the receipts it
# names as written, every other one as its probe alone, at the group line's
# number; a run without it, as it is. With mode=group, the reverse of the
# group line, for --expected: a run that names every receipt in the build's
# order gives the probes that found nothing as the group line, where the
# first of them stood.
BEGIN {
    count = split(names, name, " ")
    for (k = 1; k <= count; k++) {
        name[k] = tolower(name[k])
        index_of[name[k]] = k
        order = order (k > 1 ? ", " : "") name[k]
    }
    held = 0
}
function text_of(line) { return substr(line, index(line, "\t") + 1) }
# The receipt a text belongs to ("" when it is none of theirs): probe or forget.
function receipt_of(text,   r) {
    if (text !~ /^\$ [a-z0-9_]+_receipt_(probe|forget)$/) return ""
    r = substr(text, 3)
    sub(/_receipt_(probe|forget)$/, "", r)
    return (r in index_of) ? r : ""
}
function fail(at, why) {
    printf "%s: %s:%s: %s\n", (me == "" ? "simulate" : me), file, at, why > "/dev/stderr"
    failed = 1
    exit 1
}
function flush(   i, k, r, at, group_at, current, last, bare, grouped) {
    if (!held) return
    group_at = ""
    current = ""
    last = 0
    for (i = 1; i <= held; i++) {
        at = block[i]
        sub(/\t.*/, "", at)
        if (text_of(block[i]) == "$ each receipt_probe") {
            if (group_at != "") fail(at, "a second \"$ each receipt_probe\" among the same receipt texts")
            group_at = at
            current = ""
            continue
        }
        r = receipt_of(text_of(block[i]))
        if (r != "" && text_of(block[i]) ~ /_probe$/) {
            if (index_of[r] <= last)
                fail(at, "the receipt texts stand out of the build's order (" order ")")
            last = index_of[r]
            current = r
            lines[r] = block[i]
            continue
        }
        if (current == "")
            fail(at, "a line after \"$ each receipt_probe\" that belongs to no receipt's probe")
        lines[current] = lines[current] "\n" block[i]
    }
    if (mode == "group") {
        bare = 0
        for (k = 1; k <= count; k++) {
            if (!(name[k] in lines)) { bare = -1; break }
            if (lines[name[k]] !~ /\n/) bare++
        }
        if (group_at != "" || bare <= 0) {
            for (i = 1; i <= held; i++) print block[i]
        } else {
            grouped = 0
            for (k = 1; k <= count; k++) {
                if (lines[name[k]] ~ /\n/) print lines[name[k]]
                else if (!grouped++) print "0\t$ each receipt_probe"
            }
        }
    } else if (group_at == "") {
        for (i = 1; i <= held; i++) print block[i]
    } else {
        for (k = 1; k <= count; k++) {
            if (name[k] in lines) print lines[name[k]]
            else print group_at "\t$ " name[k] "_receipt_probe"
        }
    }
    for (k = 1; k <= count; k++) delete lines[name[k]]
    held = 0
}
{
    # A run of "%each receipt LINE" lines, in any section: the run once for
    # each receipt, in the build's order, @RECEIPT@ in it the receipt's
    # placeholder and @name@ its name.
    if (mode != "group" && substr(text_of($0), 1, 14) == "%each receipt ") {
        each_line[++eaches] = $0
        next
    }
    current = $0
    spill()
    $0 = current
    text = text_of($0)
    handle()
}
function spill(   k, j, at, line) {
    for (k = 1; k <= count; k++) {
        for (j = 1; j <= eaches; j++) {
            at = each_line[j]
            sub(/\t.*/, "", at)
            line = substr(text_of(each_line[j]), 15)
            gsub(/@RECEIPT@/, "@" toupper(name[k]) "@", line)
            gsub(/@name@/, name[k], line)
            $0 = at "\t" line
            text = line
            handle()
        }
    }
    eaches = 0
}
function handle() {
    # A run of receipt texts goes on through the lines they print, and ends
    # at a text of another kind or a section's heading.
    if (text == "$ each receipt_probe" || receipt_of(text) != "" || (held && text !~ /^(\$ |% in |== )/)) {
        block[++held] = $0
        return
    }
    flush()
    print
}
END {
    spill()
    if (!failed) flush()
}
