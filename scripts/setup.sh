#!/bin/bash
# Installs what building and running need, skipping what is present.
# Sourced or run; needs root (or sudo) only when something is missing.
set -euo pipefail

lv_missing_packages() {
    local missing=()
    command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686-posix)
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v wine >/dev/null 2>&1 || missing+=(wine wine64)
    dpkg -s wine32:i386 >/dev/null 2>&1 || missing+=(wine32:i386)
    command -v Xvfb >/dev/null 2>&1 || missing+=(xvfb)
    command -v xauth >/dev/null 2>&1 || missing+=(xauth)
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
    command -v python3 >/dev/null 2>&1 || missing+=(python3)
    command -v localedef >/dev/null 2>&1 || missing+=(locales)
    echo "${missing[@]:-}"
}

lv_setup() {
    local missing
    missing=$(lv_missing_packages)
    [ -z "$missing" ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "setup: installing $missing" >&2
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# The double-byte code page tests run Wine under a Japanese locale.
lv_locale() {
    locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

lv_setup
lv_locale
