# The system libraries the subsystems call, all from Debian packages (scripts/deps.sh).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# 7.68: the gateway transport's poll and its wake-up (curl_multi_poll, curl_multi_wakeup).
find_package(CURL 7.68 REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(ZLIB REQUIRED)
# Boost.Regex from its archive: the shared library brings ICU's i18n library and
# their relocations into every program's start-up, for one host-name pattern.
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost 1.74 REQUIRED COMPONENTS regex)
# Boost's property-tree JSON reader includes the old bind header, which prints a
# deprecation notice in every file that reads JSON unless the placeholders' place
# is chosen.
add_compile_definitions(BOOST_BIND_GLOBAL_PLACEHOLDERS)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
if(VQC_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VQC_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
