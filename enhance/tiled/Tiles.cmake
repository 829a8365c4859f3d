# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_tiles_sources
  tiled/src/FilterOptionSwitches.cpp
  tiled/src/ImageBuffer.cpp
  tiled/src/PackedPath.cpp
  tiled/src/QzRect.cpp
  tiled/src/TileScheme.cpp
  tiled/src/TileTransfer.cpp)
set(qzrestore_tiles_tests
  tiled/tests/ImageBufferTest.cpp
  tiled/tests/TileSchemeTest.cpp
  tiled/tests/TileTransferTest.cpp)

vrk_add_test(qzrestore_tiles_tests
  SOURCES ${qzrestore_tiles_tests}
  LINKS qzrestore_objects LABELS unit)
if(VRK_BUILD_TESTS)
  # The tests reach the engine's internal records.
  target_include_directories(qzrestore_tiles_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tiled/src)
endif()
