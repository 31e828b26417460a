# Cross build of vorn for Linux on arm64 with Debian's aarch64 toolchain and the arm64 libraries
# of Debian's multiarch (scripts/build-arm64.sh):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORN_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VORN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_CROSS_TRIPLE}-g++)
set(CMAKE_STRIP /usr/bin/${VORN_CROSS_TRIPLE}-strip)

# The arm64 libraries and CMake packages sit in /usr/lib/aarch64-linux-gnu of this very system,
# beside the host's; the compiler already searches /usr/include/aarch64-linux-gnu and /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE ${VORN_CROSS_TRIPLE})
# pkg-config reads only the arm64 and the architecture-free .pc files: the host's would bring
# /usr/include/x86_64-linux-gnu, whose headers break the arm64 build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VORN_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# Programs built here (tests, the documentation writer) run under qemu-user with multiarch's
# arm64 loader, /lib/ld-linux-aarch64.so.1, which loads the arm64 libraries of its own C
# library. (Not `-L /usr/aarch64-linux-gnu`: the cross toolchain's loader there lags behind
# the C library's security updates, and a mismatched pair hangs in the first pthread_create.)
find_program(VORN_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(VORN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU})
endif()
