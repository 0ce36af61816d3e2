# Sourced by the commands that build before they run: the build's percentages on one line of the
# terminal, as "NAME: WHAT… 42%".
show_progress() {
    local line shown=0
    while IFS= read -r line; do
        if [[ "$line" =~ ^\[\ *([0-9]+)%\] ]] && [ "${BASH_REMATCH[1]}" -gt "$shown" ]; then
            shown="${BASH_REMATCH[1]}"
            printf '\r%s: %s… %s%%' "$name" "$1" "$shown" >&2
        fi
    done
}
