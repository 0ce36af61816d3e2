# Sourced by the commands that build before they run: the build's percentages on one line of the
# terminal, as "NAME: WHAT… 42%", from Make's "[ 42%]" or Ninja's "[21/50]".
show_progress() {
    local line shown=0 percent
    while IFS= read -r line; do
        if [[ "$line" =~ ^\[\ *([0-9]+)%\] ]]; then
            percent="${BASH_REMATCH[1]}"
        elif [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] && [ "${BASH_REMATCH[2]}" -gt 0 ]; then
            percent=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
        else
            continue
        fi
        if [ "$percent" -gt "$shown" ]; then
            shown="$percent"
            printf '\r%s: %s… %s%%' "$name" "$1" "$shown" >&2
        fi
    done
}
