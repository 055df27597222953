#!/usr/bin/env bash
# Prints the Debian archive this machine installs bookworm from, so that bookworm-backports comes from the same
# mirror (a local one stays local): scripts/debian_mirror.sh [APT_FOLDER] (default /etc/apt). Reads the first
# enabled "deb" source for the suite "bookworm": deb822 files (sources.list.d/*.sources) first, then the one-line
# sources.list and sources.list.d/*.list. Prints its address on the first line and the keyring its Signed-By names
# (a file path; empty when it names none) on the second. Fails when no such source is configured.
set -euo pipefail
apt_dir=${1:-/etc/apt}
own_file=bookworm-backports.sources

# One stanza per paragraph; keys are case-insensitive; continuation lines (an inline key) are skipped.
deb822_source() {
    awk 'BEGIN { RS = ""; FS = "\n" }
        function has_word(list, word,    n, parts, i) {
            n = split(list, parts, /[ \t]+/)
            for (i = 1; i <= n; i++) if (parts[i] == word) return 1
            return 0
        }
        {
            types = ""; uris = ""; suites = ""; enabled = "yes"; signed = ""
            for (i = 1; i <= NF; i++) {
                line = $i
                if (line ~ /^[ \t]*#/ || line ~ /^[ \t]/ || index(line, ":") == 0) continue
                key = tolower(substr(line, 1, index(line, ":") - 1))
                value = substr(line, index(line, ":") + 1)
                gsub(/^[ \t]+|[ \t]+$/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "enabled") enabled = tolower(value)
                else if (key == "signed-by" && value ~ /^\//) signed = value
            }
            split(uris, uri, /[ \t]+/)
            if (enabled != "no" && has_word(types, "deb") && has_word(suites, "bookworm") && uri[1] != "" &&
                uri[1] !~ /^cdrom:/) {
                print uri[1]; print signed; exit
            }
        }' "$1"
}

# "deb [option=value ...] URI SUITE COMPONENT..."
one_line_source() {
    awk '$1 == "deb" {
            i = 2; signed = ""
            if ($i ~ /^\[/) {
                for (; i <= NF; i++) {
                    option = $i
                    gsub(/[\[\]]/, "", option)
                    if (option ~ /^signed-by=\//) signed = substr(option, 11)
                    if ($i ~ /\]$/) break
                }
                i++
            }
            if ($(i + 1) == "bookworm" && $i !~ /^cdrom:/) { print $i; print signed; exit }
        }' "$1"
}

shopt -s nullglob
for file in "$apt_dir"/sources.list.d/*.sources; do
    [ "$(basename "$file")" != "$own_file" ] || continue
    found=$(deb822_source "$file")
    if [ -n "$found" ]; then
        echo "$found"
        exit 0
    fi
done
for file in "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    found=$(one_line_source "$file")
    if [ -n "$found" ]; then
        echo "$found"
        exit 0
    fi
done
echo "no enabled Debian source for bookworm in $apt_dir" >&2
exit 1
