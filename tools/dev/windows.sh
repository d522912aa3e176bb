#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Builds the library, tovi-cli and the reference server for Windows x86-64 and runs the suite under
# wine64:
#     windows.sh [BUILD_DIR [CTEST_ARGUMENTS...]]        (default build-windows/)
# Everything comes from Debian: the mingw-w64 cross compiler (posix threads: the win32 model has no
# std::mutex), wine64, and the source packages of Qt 5 and Thrift, cross-built once into a cache
# folder named by their versions (TOVI_WINDOWS_CACHE, else under XDG_CACHE_HOME) and rebuilt
# only when that folder is absent. TOVI_JOBS sets the compile and test jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
[ $# -gt 0 ] && shift
jobs=${TOVI_JOBS:-$(nproc)}

qt_version=5.15.8
thrift_version=0.17.0
# Raised whenever the way the toolchain is built changes, so that an old cache is not reused.
recipe=1
triplet=x86_64-w64-mingw32

say() { echo "== $*"; }

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive

install_packages() {
    bash "$here/deps.sh"
    local packages=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev xz-utils) missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    say "installing ${missing[*]}"
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# apt-get source needs a deb-src entry: one beside each deb entry of the machine's own sources.
ensure_deb_src() {
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    say "adding deb-src entries beside the machine's apt sources"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        sed -e 's/^Types: deb$/Types: deb-src/' "$f" | $SUDO tee "${f%.sources}-src.sources" >/dev/null
    done
    if [ -s /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/toviclient-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
}

install_packages
cxx=$(command -v $triplet-g++-posix)
gcc_version=$($cxx -dumpversion)
cache=${TOVI_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/toviclient/windows-qt$qt_version-thrift$thrift_version-gcc$gcc_version-r$recipe}

# The Windows SDK headers of mingw-w64 are lower case; Thrift includes some as Windows.h,
# Shlwapi.h, ... Links of those names, searched after everything else, serve.
make_lowercase_links() {
    local dir=$1 name
    mkdir -p "$dir"
    for name in Windows.h Shlwapi.h AccCtrl.h Aclapi.h WS2tcpip.h Winsock2.h; do
        ln -sf "/usr/share/mingw-w64/include/${name,,}" "$dir/$name"
    done
}

build_qt() {
    local src=$1 prefix=$2
    say "cross-building Qt $qt_version (Core, Network, Concurrent, Test)"
    (cd "$src" && ./configure -xplatform win32-g++ -device-option CROSS_COMPILE="$cache/bin/$triplet-" \
        -prefix "$prefix" -opensource -confirm-license -release -shared -strip \
        -nomake examples -nomake tests -no-compile-examples \
        -no-gui -no-widgets -no-opengl -no-dbus -no-icu -no-openssl -no-feature-sql -no-feature-xml \
        -qt-zlib -qt-pcre -no-feature-testlib_selfcover -silent >"$cache/qt-configure.log" 2>&1) ||
        { tail -40 "$cache/qt-configure.log"; exit 1; }
    make -C "$src" -s -j"$jobs" >"$cache/qt-build.log" 2>&1 || { tail -40 "$cache/qt-build.log"; exit 1; }
    make -C "$src" -s install >/dev/null
}

# Thrift's C++ library, the part the library uses (protocols, buffers, the asynchronous
# processor), as a static library with a pkg-config file.
build_thrift() {
    local src=$1/lib/cpp/src prefix=$2 obj=$1/obj f
    say "cross-building Thrift $thrift_version's C++ library"
    mkdir -p "$obj" "$prefix/lib/pkgconfig" "$prefix/include"
    cat >"$src/thrift/config.h" <<EOF
#ifndef CONFIG_H
#define CONFIG_H
#define PACKAGE_VERSION "$thrift_version"
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_FCNTL_H 1
#define HAVE_SIGNAL_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TIME_H 1
#endif
EOF
    local sources=(TApplicationException.cpp TOutput.cpp async/TAsyncChannel.cpp async/TAsyncProtocolProcessor.cpp
        async/TConcurrentClientSyncInfo.cpp concurrency/Monitor.cpp concurrency/Mutex.cpp protocol/TProtocol.cpp transport/TTransportException.cpp transport/TBufferTransports.cpp
        windows/GetTimeOfDay.cpp windows/TWinsockSingleton.cpp windows/WinFcntl.cpp windows/SocketPair.cpp)
    for f in "${sources[@]}"; do
        "$cxx" -std=c++17 -O2 -w -DNDEBUG -DTHRIFT_STATIC_DEFINE -I"$src" -isystem "$cache/boost" \
            -idirafter "$cache/lowercase" -c "$src/thrift/$f" -o "$obj/$(basename "$f" .cpp).o" &
    done
    wait
    rm -f "$prefix/lib/libthrift.a"
    $triplet-ar rcs "$prefix/lib/libthrift.a" "$obj"/*.o
    (cd "$src" && find thrift \( -name "*.h" -o -name "*.tcc" \) -exec cp --parents {} "$prefix/include" \;)
    # What Thrift's headers include besides themselves, beside them: Boost's headers (portable,
    # the host's), and the lower-case Windows headers under the names Thrift spells.
    ln -sfn /usr/include/boost "$prefix/include/boost"
    make_lowercase_links "$prefix/include"
    cat >"$prefix/lib/pkgconfig/thrift.pc" <<EOF
prefix=$prefix
Name: Thrift
Description: Thrift C++ library, cross-built for Windows
Version: $thrift_version
Libs: -L\${prefix}/lib -lthrift -lws2_32
Cflags: -I\${prefix}/include -DTHRIFT_STATIC_DEFINE
EOF
}

# Qt and Thrift each once: a part is rebuilt only when its folder in the cache is incomplete.
build_toolchain() {
    local work=$cache.work packages=() f
    [ -e "$cache/qt/complete" ] || packages+=(qtbase-opensource-src)
    [ -e "$cache/thrift/complete" ] || packages+=(thrift)
    [ ${#packages[@]} -eq 0 ] && return
    local start=$SECONDS
    ensure_deb_src
    rm -rf "$work"
    mkdir -p "$work" "$cache/bin"
    # The compiler of the posix thread model under the plain names Qt's mkspec for win32-g++ uses.
    for f in gcc g++; do ln -sf "$(command -v $triplet-$f-posix)" "$cache/bin/$triplet-$f"; done
    for f in ar ranlib strip windres objcopy nm; do ln -sf "$(command -v $triplet-$f)" "$cache/bin/$triplet-$f"; done
    make_lowercase_links "$cache/lowercase"
    mkdir -p "$cache/boost" && ln -sfn /usr/include/boost "$cache/boost/boost"
    (cd "$work" && apt-get source -qq --download-only "${packages[@]}" >/dev/null 2>&1) ||
        { echo "apt-get source failed: is there a deb-src entry for Debian 12?" >&2; exit 1; }
    # The upstream sources as Debian ships them, without Debian's own patches (made for Linux).
    if [[ " ${packages[*]} " == *" thrift "* ]]; then
        [ -e "$work/thrift_$thrift_version.orig.tar.gz" ] ||
            { echo "Debian's Thrift is not $thrift_version: $(ls "$work")" >&2; exit 1; }
        tar -C "$work" -xf "$work/thrift_$thrift_version.orig.tar.gz"
        rm -rf "$cache/thrift"
        build_thrift "$work/thrift-$thrift_version" "$cache/thrift"
        touch "$cache/thrift/complete"
    fi
    if [[ " ${packages[*]} " == *" qtbase-opensource-src "* ]]; then
        ls "$work"/qtbase-opensource-src_"$qt_version"+*.orig.tar.xz >/dev/null 2>&1 ||
            { echo "Debian's Qt is not $qt_version: $(ls "$work")" >&2; exit 1; }
        tar -C "$work" -xf "$work"/qtbase-opensource-src_"$qt_version"+*.orig.tar.xz
        rm -rf "$cache/qt"
        build_qt "$work/qtbase-everywhere-src-$qt_version" "$cache/qt"
        touch "$cache/qt/complete"
    fi
    rm -rf "$work"
    say "toolchain ready in $cache ($((SECONDS - start)) s)"
}
build_toolchain

# The project, cross-built: Qt and Thrift from the cache, the host's Thrift compiler and lrelease
# (they run at build time), no debug information (a lean leg).
mkdir -p "$build"
cat >"$build/mingw-toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cache/bin/$triplet-gcc)
set(CMAKE_CXX_COMPILER $cache/bin/$triplet-g++)
set(CMAKE_RC_COMPILER $cache/bin/$triplet-windres)
set(CMAKE_FIND_ROOT_PATH $cache/qt $cache/thrift /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR $build/wine-run)
EOF

export WINEPREFIX=$build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Where the programs find Qt's and the compiler's run-time libraries.
runtime_dirs=("$build/bin" "$cache/qt/bin" "$(dirname "$($cxx -print-file-name=libstdc++-6.dll)")" "/usr/$triplet/lib")
WINEPATH=$(for d in "${runtime_dirs[@]}"; do printf 'Z:%s;' "${d//\//\\}"; done)
export WINEPATH
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Runs one program under wine with the run-time libraries found (also by hand: build-windows/wine-run
# build-windows/bin/tovi-cli.exe --help). For the tests, Qt Test writes to the debugger channel when the program has
# no console, so each test writes its log to a file (named after the program) that is printed
# once it ends.
cat >"$build/wine-run" <<EOF
#!/usr/bin/env bash
export WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES' WINEPATH='$WINEPATH'
program=\$1
shift
case "\$program" in
*test.exe) ;;
*) exec "$wine" "\$program" "\$@" ;;
esac
log=\$(basename "\$program" .exe).testlog
rm -f "\$log"
"$wine" "\$program" -o "\$log,txt" "\$@"
rc=\$?
[ -f "\$log" ] && tr -d '\r' <"\$log"
exit \$rc
EOF
chmod +x "$build/wine-run"

say "configuring $build"
PKG_CONFIG_LIBDIR=$cache/thrift/lib/pkgconfig cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$build/mingw-toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$cache/qt" -DQt5LinguistTools_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools \
    -DTOVI_BUILD_BENCH=OFF >"$build/configure.log" || { cat "$build/configure.log"; exit 1; }
say "building"
cmake --build "$build" --parallel "$jobs"

# The library exports its seven functions, undecorated, and nothing else.
exported=$($triplet-objdump -p "$build/bin/toviclient.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
expected="CreateCopilotMsgHistoryChannel CreateCopilotRequestChannel CreateCopilotSessionChannel CreateInstructionCenterChannel DestroyCopilotChannel GetErrorMessage InitErrorMessageResource "
if [ "$exported" != "$expected" ]; then
    echo "toviclient.dll exports: $exported" >&2
    echo "expected:               $expected" >&2
    exit 1
fi
say "toviclient.dll exports the seven functions: $exported"

# One wine server for the whole run, ended with it: each program then starts in a fraction of a
# second.
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# wineboot creates the prefix the first time and starts wine's own services, which stay with the
# server: started by the first test instead, they would hold its output open and CTest would wait
# for them.
[ -e "$WINEPREFIX/system.reg" ] || say "creating the wine prefix"
"$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
say "running the suite under wine64"
start=$SECONDS
(cd "$build" && ctest --output-on-failure --parallel "$jobs" -LE soak "$@")
say "suite passed under wine64 in $((SECONDS - start)) s"
