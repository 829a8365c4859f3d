# VRK_BUILD_FUZZ instruments the whole tree for libFuzzer: coverage feedback
# in every library, AddressSanitizer and UndefinedBehaviorSanitizer with no
# recovery, so that the first fault ends the run with its report.
if(VRK_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VRK_BUILD_FUZZ needs clang (CC=clang CXX=clang++ in a fresh build directory)")
  endif()
  if(VRK_SANITIZE)
    message(FATAL_ERROR "VRK_BUILD_FUZZ brings its own sanitizers; leave VRK_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
