# Sources and tests of the orientation stage (paths relative to enhance/).
set(qzrestore_orientation_sources
  tiled/src/Orientation.cpp
  tiled/src/OrientFigures.cpp
  tiled/src/OrientFormAvx2.cpp
  tiled/src/OrientPortable.cpp
  tiled/src/OrientSimd.cpp)
# The eight-lane forms: only this unit is built for AVX2, and it runs only
# where the processor has it.
vrk_instruction_set_sources(avx2 tiled/src/OrientFormAvx2.cpp)
set(qzrestore_orientation_tests
  tiled/tests/OrientPartIITest.cpp
  tiled/tests/OrientReference.cpp
  tiled/tests/OrientStageTest.cpp)

vrk_add_test(qzrestore_orientation_tests
  SOURCES ${qzrestore_orientation_tests}
  LINKS qzrestore_objects LABELS unit threaded)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_orientation_tests
    PRIVATE QZ_ORIENT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tiled/tests/data/")
endif()
