# Links with lld where it is installed: the test programs link the same large
# static libraries many times over, and lld does it in a fraction of the time of
# the default linker (and on several threads). Without lld the default linker is used.
find_program(VQC_LLD ld.lld)
if(VQC_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VQC_HAVE_FUSE_LD_LLD)
  if(VQC_HAVE_FUSE_LD_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
