# The test, fuzz and benchmark programs link with lld where it is installed: they
# link the same large static libraries many times over, and lld does it in about a
# third of the time (and on several threads). The programs and modules we ship
# keep the toolchain's default linker.
set(VQC_TEST_LINK_OPTIONS "")
find_program(VQC_LLD ld.lld)
if(VQC_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VQC_HAVE_FUSE_LD_LLD)
  if(VQC_HAVE_FUSE_LD_LLD)
    set(VQC_TEST_LINK_OPTIONS -fuse-ld=lld)
  endif()
endif()
