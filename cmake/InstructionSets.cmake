# vrk_instruction_set_sources(<instruction set> <source>...)
#
# Compiles the listed sources for one instruction set above the x86-64
# baseline (avx2), in the directory that lists them. Such a unit runs only
# where vrk::simdLevel (<vrk_utils/SimdLevel.h>) answers that set or higher,
# and everything it compiles must have internal linkage (the lane operations
# of <vrk_utils/SimdLanes.h> and the kernels written over them do): an inline
# function it shared with other units could be kept in its wide form and run
# on a processor without the instructions.
function(vrk_instruction_set_sources instruction_set)
  if(instruction_set STREQUAL "avx2")
    set(options -mavx2)
  else()
    message(FATAL_ERROR "vrk_instruction_set_sources: no flags for '${instruction_set}'")
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
