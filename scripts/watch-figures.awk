# The figures of one km7420t-cli watch, from its summary (standard output) and, with --trace, its trace
# (standard error): the one reading of them that the benchmarks and the suite's check share, so a change
# of either format breaks the check at once. Give it both files, in any order, or the two streams merged:
#   awk -f scripts/watch-figures.awk summary trace
# It prints
#   total POLLS REPLIES LATENCY
#   station N POLLS REPLIES        (one line a station, when the watch polled several)
# LATENCY is the median time in ms from a request sent (->) to the verdict on its answer (<- ... ok),
# "nan" without a trace. Without a summary it prints nothing and exits 1.
#
# The lines it reads, after the "km7420t-cli: " the command puts before every message on standard error:
#   polls 58: 58 replies, 0 misses                     one station
#   rounds 20, polls 80: 76 replies, 4 misses (...)    several: the totals, then
#   station 3: polls 20: 16 replies, 4 misses (...)    each station's own
#   15.19 <- 01 03 26 ... 72 F9  ok                    a trace line: ms since the start, direction, bytes, verdict
# "1 reply" and "1 miss" are counted alike.

# The number before `word` in "polls 58: 58 replies"; -1 when the line has no such count.
function count_before(line, word,    n, parts, i) {
    n = split(line, parts, /[ :,]+/)
    for (i = 2; i <= n; ++i)
        if (parts[i] == word && parts[i - 1] ~ /^[0-9]+$/)
            return parts[i - 1] + 0
    return -1
}

# The number after `word`: "polls 58" gives 58.
function count_after(line, word,    n, parts, i) {
    n = split(line, parts, /[ :,]+/)
    for (i = 1; i < n; ++i)
        if (parts[i] == word && parts[i + 1] ~ /^[0-9]+$/)
            return parts[i + 1] + 0
    return -1
}

function replies_of(line,    r) {
    r = count_before(line, "replies")
    return r >= 0 ? r : count_before(line, "reply")
}

# Insertion into a sorted list keeps mawk, which has no sort of its own, at a few thousand polls a run.
function insert_sorted(value,    i) {
    for (i = ++latencies; i > 1 && sorted[i - 1] > value; --i)
        sorted[i] = sorted[i - 1]
    sorted[i] = value
}

{
    line = $0
    sub(/^km7420t-cli: +/, "", line)
}

line ~ /^(rounds [0-9]+, )?polls [0-9]+: [0-9]+ repl(y|ies), / {
    total_polls = count_after(line, "polls")
    total_replies = replies_of(line)
    have_total = 1
    next
}

line ~ /^station [0-9]+: polls [0-9]+: [0-9]+ repl(y|ies), / {
    station = count_after(line, "station")
    if (!(station in station_polls))
        order[++stations] = station
    station_polls[station] = count_after(line, "polls")
    station_replies[station] = replies_of(line)
    next
}

# Trace lines: the time, then the direction.
{
    n = split(line, field, / +/)
    if (n < 3 || field[1] !~ /^[0-9]+(\.[0-9]+)?$/)
        next
    if (field[2] == "->") {
        sent = field[1] + 0
        have_sent = 1
    } else if (field[2] == "<-" && field[n] == "ok" && have_sent) {
        insert_sorted(field[1] - sent)
        have_sent = 0
    }
}

END {
    if (!have_total)
        exit 1
    if (latencies == 0)
        latency = "nan"
    else if (latencies % 2)
        latency = sorted[(latencies + 1) / 2]
    else
        latency = (sorted[latencies / 2] + sorted[latencies / 2 + 1]) / 2
    print "total", total_polls, total_replies, latency
    for (i = 1; i <= stations; ++i)
        print "station", order[i], station_polls[order[i]], station_replies[order[i]]
}
