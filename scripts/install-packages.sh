# Sourced by the project's commands: installs the Debian packages they need that are missing,
# with apt-get, through sudo when not run as root.

install_packages() {
    local missing=() installed
    local package
    # One query for all of them (a query a package took a tenth of a second of every start). It
    # fails when any of them is unknown to dpkg, which under the callers' set -e would end them.
    installed=" $(dpkg-query -W -f='${Package}:${db:Status-Status} ' "$@" 2>/dev/null || true) "
    for package in "$@"; do
        [[ "$installed" == *" $package:installed "* ]] || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the project needs (all run-demo needs), and what its tests need besides.
BUILD_PACKAGES=(cmake make ninja-build g++ g++-multilib binutils libunicorn-dev libpopt-dev)
# librsvg2-bin: rsvg-convert, which renders the timeline's SVG in its test. libclang-rt-dev: clang's
# libFuzzer and sanitizer runtimes, for fuzz/run.sh. libcapstone-dev: the reference disassembler
# the debugger's own is checked against (tests/debugger/x86_decoder_test.cpp).
TEST_PACKAGES=(libgtest-dev python3 clang dosbox xvfb xdotool tmux chromium chromium-driver python3-selenium
    librsvg2-bin libclang-rt-dev libcapstone-dev)
# What the page's build and its server need (run-web; the tests build the page too).
# python3-markdown turns the guide (docs/) into the site's own pages; node-acorn is the parser of
# emscripten's optimizer, which minifies the module's glue after its link.
WEB_PACKAGES=(cmake make emscripten binaryen nodejs node-acorn python3 python3-markdown)
