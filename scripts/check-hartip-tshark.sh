#!/usr/bin/env bash
# Checks a Termiva trace (termiva-cli --trace, or the window's TERMIVA_TRACE) against Debian's
# tshark: the HART-IP messages of the trace are written to a capture with text2pcap, tshark
# decodes them, and each message's version, type, id, sequence number, byte count and frame
# command must be what the trace's own decode line says.
# Usage: scripts/check-hartip-tshark.sh [--udp] TRACEFILE
#   --udp   the messages went over UDP (default TCP)
# Prints one table row per message. Exit 0 when tshark agrees on every message; 1 on any
# mismatch, or when the trace holds no HART-IP message or tshark decodes none; 2 on bad usage
# or a missing tool.
set -euo pipefail

udp=0
if [[ ${1:-} == --udp ]]; then
    udp=1
    shift
fi
if [[ $# -ne 1 || ! -r $1 ]]; then
    echo "usage: $0 [--udp] TRACEFILE" >&2
    exit 2
fi
trace=$1
for tool in tshark text2pcap; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is not installed (scripts/install-deps.sh --dev installs it)" >&2
        exit 2
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

type_number() {
    case $1 in
    request) echo 0 ;;
    response) echo 1 ;;
    publish) echo 2 ;;
    error) echo 3 ;;
    NAK) echo 15 ;;
    "unknown type "*) echo "${1#unknown type }" ;;
    *) echo "?" ;;
    esac
}

id_number() {
    case $1 in
    "Session Initiate") echo 0 ;;
    "Session Close") echo 1 ;;
    "Keep Alive") echo 2 ;;
    "Token-Passing PDU") echo 3 ;;
    "Direct PDU") echo 4 ;;
    "Read Audit Log") echo 5 ;;
    "unknown message id "*) echo "${1#unknown message id }" ;;
    *) echo "?" ;;
    esac
}

# A trace entry is two lines: "DATE TIME >> HEX" (sent) or "<<" (received), then the words
# indented. HART-IP messages are the entries whose words start with "HART-IP".
entry='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ (>>|<<) ([0-9A-F ]+)$'
words_re='^HART-IP v([0-9]+) (request|response|publish|error|NAK|unknown type [0-9]+) (Session Initiate|Session Close|Keep Alive|Token-Passing PDU|Direct PDU|Read Audit Log|unknown message id [0-9]+) status ([0-9]+)( \([^)]*\))? seq ([0-9]+) length ([0-9]+)'
carries_re=', carries command ([0-9]+) '

dir="" hex=""
count=0
: >"$work/dump.txt"
: >"$work/trace.tsv"
while IFS= read -r line || [[ -n $line ]]; do
    if [[ $line =~ $entry ]]; then
        dir=${BASH_REMATCH[1]}
        hex=${BASH_REMATCH[2]}
        continue
    fi
    if [[ -n $dir ]]; then
        words=${line#"${line%%[! ]*}"}
        if [[ $words == HART-IP* ]]; then
            count=$((count + 1))
            # text2pcap: with -T/-u 5094,50000, O goes from 50000 to 5094 (the program's side)
            # and I the other way.
            [[ $dir == ">>" ]] && io=O || io=I
            printf '%s %s\n' "$io" "${hex// /}" >>"$work/dump.txt"
            if [[ $words =~ $words_re ]]; then
                version=${BASH_REMATCH[1]}
                type=$(type_number "${BASH_REMATCH[2]}")
                id=$(id_number "${BASH_REMATCH[3]}")
                seq=${BASH_REMATCH[6]}
                length=${BASH_REMATCH[7]}
                command=-
                [[ $words =~ $carries_re ]] && command=${BASH_REMATCH[1]}
                printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$dir" "$version" "$type" "$id" "$seq" \
                    "$length" "$command" >>"$work/trace.tsv"
            else
                printf '%s\t?\t?\t?\t?\t?\t?\n' "$dir" >>"$work/trace.tsv"
            fi
        fi
    fi
    dir=""
done <"$trace"

if [[ $count -eq 0 ]]; then
    echo "$0: no HART-IP message in $trace" >&2
    exit 1
fi

if [[ $udp -eq 1 ]]; then
    transport=(-u "5094,50000")
else
    transport=(-T "5094,50000")
fi
text2pcap -q -D -r '^(?<dir>[IO]) (?<data>[0-9A-Fa-f]+)$' "${transport[@]}" \
    "$work/dump.txt" "$work/trace.pcapng" 2>"$work/text2pcap.log" || {
    cat "$work/text2pcap.log" >&2
    echo "$0: text2pcap failed" >&2
    exit 1
}
tshark -r "$work/trace.pcapng" -T fields -E separator=/t -E occurrence=f \
    -e hart_ip.version -e hart_ip.message_type -e hart_ip.message_id -e hart_ip.transaction_id \
    -e hart_ip.msg_length -e hart_ip.pt.command >"$work/tshark.tsv" 2>"$work/tshark.log" || {
    cat "$work/tshark.log" >&2
    echo "$0: tshark failed" >&2
    exit 1
}

decoded=$(grep -c '^[0-9]' "$work/tshark.tsv" || true)
printf '%4s %-3s %-30s %s\n' "#" "dir" "trace: ver type id seq len cmd" "tshark: ver type id seq len cmd"
bad=0
n=0
# One capture packet per message, in the trace's order.
while IFS=$'\t' read -r tdir tv tt ti ts tl tc sv st si ss sl sc; do
    n=$((n + 1))
    ours="$tv $tt $ti $ts $tl $tc"
    theirs="$sv $st $si $ss $sl $sc"
    verdict=ok
    if [[ $ours != "$theirs" ]]; then
        verdict=MISMATCH
        bad=$((bad + 1))
    fi
    printf '%4s %-3s %-30s %-30s %s\n' "$n" "$tdir" "$ours" "$theirs" "$verdict"
done < <(awk -F'\t' -v OFS='\t' '{ for (i = 1; i <= 6; i++) if ($i == "") $i = "-"; print }' \
    "$work/tshark.tsv" | paste "$work/trace.tsv" -)

if [[ $decoded -eq 0 ]]; then
    echo "$0: tshark decoded no HART-IP message of the $count in $trace" >&2
    exit 1
fi
if [[ $bad -gt 0 ]]; then
    echo "$0: $bad of $count messages differ between the trace and tshark" >&2
    exit 1
fi
echo "tshark agrees on all $count HART-IP messages"
