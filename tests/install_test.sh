#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a C consumer against
# it twice: through pkg-config and through find_package(xps2spdl). The
# installed library exports exactly the eight entry points; the installed
# programs find it.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR LIBDIR C_COMPILER WORKDIR
set -euo pipefail
cmake=$1 build=$2 source=$3 libdir=$4 cc=$5 work=$6
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install"
for f in "$libdir/libxps2spdl.so" include/xps2spdl.h "$libdir/pkgconfig/xps2spdl.pc" \
         "$libdir/cmake/xps2spdl/xps2spdlConfig.cmake" bin/xps2spdl bin/spdl-dump bin/spdl-render; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
soname=$(readelf -d "$prefix/$libdir/libxps2spdl.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ "$soname" == libxps2spdl.so.[0-9]* ]] || fail "no versioned SONAME (got '$soname')"
sh "$source/tests/check_exports.sh" "$prefix/$libdir/libxps2spdl.so" || fail "installed exports"
"$prefix/bin/xps2spdl" --help >/dev/null || fail "the installed xps2spdl does not start"

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -Wall -Werror -o "$work/consumer-pc" "$source/tests/install/consumer.c" \
  $(pkg-config --cflags --libs xps2spdl) || fail "pkg-config consumer does not build"
LD_LIBRARY_PATH=$prefix/$libdir "$work/consumer-pc" || fail "pkg-config consumer"

"$cmake" -S "$source/tests/install" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >"$work/consumer-cmake.log" || fail "find_package(xps2spdl)"
"$cmake" --build "$work/consumer-cmake" >>"$work/consumer-cmake.log" || fail "CMake consumer does not build"
"$work/consumer-cmake/consumer" || fail "CMake consumer"
echo "install: ok"
