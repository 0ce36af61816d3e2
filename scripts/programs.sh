# Sourced by the commands: the demonstration programs, from the project's one list of them
# (DEMONSTRATION_PROGRAMS in the top-level CMakeLists.txt), into the array `programs`; and the
# name of each one's .COM file, without ".COM": its first eight letters in capitals, as the build
# names it (cmake/demonstration_program.cmake).
read_programs() {
    read -r -a programs <<<"$(sed -n 's/^set(DEMONSTRATION_PROGRAMS \(.*\))$/\1/p' "$1/CMakeLists.txt")"
}

dos_file_name() {
    local upper="${1^^}"
    printf '%s' "${upper:0:8}"
}
