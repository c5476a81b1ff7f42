# debian_mirror [APT_DIR]: prints the URI of the first Debian archive that
# apt's sources under APT_DIR (default /etc/apt) name for a release itself
# (bookworm, stable; not its -updates, -security or -backports), read in
# apt's order: sources.list, then the files of sources.list.d. Sources come
# one a line ("deb [OPTIONS] URI SUITE COMPONENT...", as debootstrap and
# the installer write them) or as deb822 stanzas ("Types:", "URIs:",
# "Suites:", as in debian.sources). Prints nothing when none is named.
# Safe under set -euo pipefail; meant to be sourced.

debian_mirror() {
    local apt_dir=${1:-/etc/apt} file mirror
    for file in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*; do
        [ -f "$file" ] || continue
        case $file in
        *.sources) mirror=$(awk "$debian_mirror_of_stanzas" "$file") ;;
        */sources.list | *.list) mirror=$(awk "$debian_mirror_of_lines" "$file") ;;
        *) continue ;;
        esac
        if [ -n "$mirror" ]; then
            echo "$mirror"
            return 0
        fi
    done
}

# A suite with "-" or "/" is a release's updates, security or backports.
debian_mirror_of_lines='
$1 == "deb" {
    i = 2
    if ($i ~ /^\[/) {
        while ($i !~ /\]$/ && i < NF) i++
        i++
    }
    if ($(i + 1) !~ /[-\/]/) { print $i; exit }
}'

debian_mirror_of_stanzas='
function take_stanza(    count, k, suite, uri) {
    if (enabled && types ~ /(^| )deb( |$)/ && uris != "") {
        count = split(suites, suite, " ")
        for (k = 1; k <= count; k++) {
            if (suite[k] !~ /[-\/]/) {
                split(uris, uri, " ")
                print uri[1]
                found = 1
                exit
            }
        }
    }
    types = uris = suites = ""
    enabled = 1
}
BEGIN { enabled = 1 }
/^[ \t]*#/ { next }
/^[ \t]*$/ { take_stanza(); next }
/^[ \t]/ { next }
{
    field = tolower(substr($0, 1, index($0, ":") - 1))
    value = substr($0, index($0, ":") + 1)
    gsub(/^[ \t]+|[ \t]+$/, "", value)
    if (field == "types") types = value
    else if (field == "uris") uris = value
    else if (field == "suites") suites = value
    else if (field == "enabled") enabled = tolower(value) != "no"
}
END { if (!found) take_stanza() }'
