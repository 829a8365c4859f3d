# Sources and tests of the pre-enhancement and enhancement stages (paths
# relative to enhance/).
set(qzrestore_stages_sources
  tiled/src/EnhFigures.cpp
  tiled/src/EnhFormAvx2.cpp
  tiled/src/EnhPortable.cpp
  tiled/src/EnhSimd.cpp
  tiled/src/EnhTransfer.cpp
  tiled/src/Enhance.cpp
  tiled/src/PreEnhance.cpp)
# The eight-lane forms: only this unit is built for AVX2, and it runs only
# where the processor has it.
vrk_instruction_set_sources(avx2 tiled/src/EnhFormAvx2.cpp)
set(qzrestore_stages_tests
  tiled/tests/EnhPartIITest.cpp
  tiled/tests/EnhReference.cpp
  tiled/tests/EnhanceStageTest.cpp)

vrk_add_test(qzrestore_stages_tests
  SOURCES ${qzrestore_stages_tests}
  LINKS qzrestore_objects LABELS unit)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_stages_tests
    PRIVATE QZ_ENH_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tiled/tests/data/")
endif()

# Std restores of lines in four directions: the orientation and enhancement
# kernel sets agree on the handedness of the double angle.
vrk_add_test(qzrestore_steering_tests
  SOURCES tiled/tests/LineSteeringTest.cpp
  LINKS qzrestore_objects LABELS unit)
