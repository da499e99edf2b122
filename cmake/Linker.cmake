# The test, fuzz and benchmark programs link with lld where it is installed: they
# link the same large static libraries many times over, and lld does it in about a
# third of the time (and on several threads). The programs and modules we ship
# keep the toolchain's default linker (vqc_shipped_program).
set(VQC_TEST_LINK_OPTIONS "")
find_program(VQC_LLD ld.lld)
include(CheckLinkerFlag)
if(VQC_LLD)
  check_linker_flag(CXX "-fuse-ld=lld" VQC_HAVE_FUSE_LD_LLD)
  if(VQC_HAVE_FUSE_LD_LLD)
    set(VQC_TEST_LINK_OPTIONS -fuse-ld=lld)
  endif()
endif()

# Optimised builds put every function and object in a section of its own, so that
# a program or module we ship can leave out at link time what it never calls: the
# libraries are shared by many programs and tests, and each uses a part of them.
# Less code is mapped and touched at start.
add_compile_options($<$<CONFIG:RelWithDebInfo,Release>:-ffunction-sections> $<$<CONFIG:RelWithDebInfo,Release>:-fdata-sections>)

# vqc_shipped_program(TARGET [TEXT_ORDER SCRIPT]): links a program or module we
# ship without the code it never calls, and with its relative relocations packed
# (DT_RELR) where the linker can: a few kilobytes for the loader to read at start
# instead of some two hundred.
#
# With TEXT_ORDER, an optimised build also places the functions that SCRIPT names
# (a linker script from scripts/gen_text_order.sh) together at the front of the
# text. The kernel maps a program's code around each page it faults in, so code a
# run executes that is scattered over the whole text makes all of it resident;
# gathered, a run maps a fraction of it. A name the program no longer has matches
# nothing and a function the script does not name lies after the others, so a
# stale script costs only memory; without the file the program links as before.
#
# A sanitizer build's copies of them are not shipped but run by the tests alone:
# they link with lld like the tests (the default linker takes three times as long
# over their instrumented objects), without the packed relocations, which lld 14
# does not know.
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" VQC_HAVE_PACK_RELATIVE_RELOCS)
function(vqc_shipped_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEXT_ORDER" "")
  target_link_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:LINKER:--gc-sections>)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=" AND VQC_TEST_LINK_OPTIONS)
    target_link_options(${target} PRIVATE ${VQC_TEST_LINK_OPTIONS})
  elseif(VQC_HAVE_PACK_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
  if(arg_TEXT_ORDER AND EXISTS "${arg_TEXT_ORDER}")
    target_link_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:LINKER:-T,${arg_TEXT_ORDER}>")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${arg_TEXT_ORDER}")
  endif()
endfunction()
