# Sources and tests of the restore driver and the W filter (paths relative
# to enhance/).
set(qzrestore_restore_sources
  tiled/src/BorderBlend.cpp
  tiled/src/EnhanceTile.cpp
  tiled/src/KeptSlotBlocks.cpp
  tiled/src/RestoreDriver.cpp
  tiled/src/SourceCopy.cpp
  tiled/src/TileLoop.cpp
  tiled/src/ValueRange.cpp
  tiled/src/WPartII.cpp
  tiled/src/WRestore.cpp
  tiled/src/WStage.cpp
  tiled/src/WorkerSlots.cpp)
set(qzrestore_restore_tests
  tiled/tests/KeptSlotBlocksTest.cpp
  tiled/tests/PlainPathDifferentialTest.cpp
  tiled/tests/RestoreDriverTest.cpp
  tiled/tests/RestoreSwitchesThreadedTest.cpp)

vrk_add_test(qzrestore_restore_tests
  SOURCES ${qzrestore_restore_tests}
  LINKS qzrestore_objects LABELS unit threaded)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_restore_tests PRIVATE
    QZ_EXAMPLES_FILTER_DIR="${PROJECT_SOURCE_DIR}/examples/filter")
endif()

# The many-tile restores against single-tile crops, in every border mode.
vrk_add_test(qzrestore_tile_geometry_tests
  SOURCES tiled/tests/TileGeometryTest.cpp
  LINKS qzrestore_objects LABELS unit threaded slow)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_tile_geometry_tests PRIVATE
    QZ_EXAMPLES_FILTER_DIR="${PROJECT_SOURCE_DIR}/examples/filter")
endif()

# The W filter's second part against its independent model.
vrk_add_test(qzrestore_w_part_ii_tests
  SOURCES tiled/tests/WPartIITest.cpp
  LINKS qzrestore_objects LABELS unit)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_w_part_ii_tests PRIVATE
    QZ_W_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tiled/tests/data/")
endif()
