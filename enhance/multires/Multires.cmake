# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_multires_sources
  multires/src/SimdSupport.cpp
  multires/src/ResampleCubic.cpp
  multires/src/ResampleCubicBytesAvx2.cpp
  multires/src/GaussFilter.cpp
  multires/src/GaussFilterAvx2.cpp
  multires/src/GaussFilterAvx512.cpp
  multires/src/LowPass12321.cpp
  multires/src/BandWorkers.cpp
  multires/src/ResampleLinear.cpp
  multires/src/LimitBand.cpp
  multires/src/LimitBandAvx2.cpp
  multires/src/ReduceExpand.cpp
  multires/src/ReduceExpandAvx2.cpp
  multires/src/ImageArithmetic.cpp)
set(qzrestore_multires_tests)

vrk_add_test(qzrestore_multires_tests
  SOURCES
    multires/tests/ResampleCubicTest.cpp
    multires/tests/GaussFilterTest.cpp
    multires/tests/LowPass12321Test.cpp
    multires/tests/BandFilterTest.cpp
    multires/tests/BandWorkersTest.cpp
    multires/tests/ImageArithmeticTest.cpp
    multires/tests/MultiresReference.cpp
  LINKS qzrestore_objects LABELS unit threaded)
# The band operations as a client links them: through the shared library.
vrk_add_test(qzrestore_multires_public_tests
  SOURCES multires/tests/BandOperationsPublicTest.cpp
  LINKS qzrestore LABELS unit)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_multires_tests
    PRIVATE QZ_MULTIRES_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/multires/tests/data/")
endif()
