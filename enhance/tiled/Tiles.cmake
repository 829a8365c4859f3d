# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_tiles_sources
  tiled/src/ConvGlue.cpp
  tiled/src/ConvolutionTimes.cpp
  tiled/src/FilterObject.cpp
  tiled/src/ImageBuffer.cpp
  tiled/src/KernelLoading.cpp
  tiled/src/PackedPath.cpp
  tiled/src/QzRect.cpp
  tiled/src/TileConvolution.cpp
  tiled/src/TileScheme.cpp
  tiled/src/TileTransfer.cpp
  tiled/src/WKernels.cpp)
set(qzrestore_tiles_tests
  tiled/tests/ImageBufferTest.cpp
  tiled/tests/KernelLoadingTest.cpp
  tiled/tests/TileSchemeTest.cpp
  tiled/tests/TileTransferTest.cpp
  tiled/tests/WKernelsTest.cpp)

vrk_add_test(qzrestore_tiles_tests
  SOURCES ${qzrestore_tiles_tests}
  LINKS qzrestore_objects LABELS unit)
vrk_add_test(qzrestore_tiles_threaded_tests
  SOURCES tiled/tests/ConvGlueThreadedTest.cpp
  LINKS qzrestore_objects LABELS unit threaded)
if(VRK_BUILD_TESTS)
  # The tests reach the engine's internal records.
  target_include_directories(qzrestore_tiles_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tiled/src)
  target_include_directories(qzrestore_tiles_threaded_tests
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tiled/src)
endif()
