# Sources and tests of the band restorations: the FUSE mask, the two-band and
# FUSE restorations, the latitude correction and the multi-band enhancement
# (paths relative to enhance/).
set(qzrestore_restorations_sources
  multires/src/MaskRegion.cpp
  multires/src/FuseMask.cpp
  multires/src/BandSplit.cpp
  multires/src/LatitudePyramid.cpp
  multires/src/LatitudeCorrect.cpp
  multires/src/TwoBandRestore.cpp
  multires/src/FuseRestore.cpp
  multires/src/MultiBandProgress.cpp
  multires/src/MultiBand.cpp)
set(qzrestore_restorations_tests
  multires/tests/FuseMaskTest.cpp
  multires/tests/BandSplitTest.cpp
  multires/tests/LatitudeCorrectTest.cpp
  multires/tests/BandRestoreTest.cpp
  multires/tests/MultiBandTest.cpp)

vrk_add_test(qzrestore_restorations_tests
  SOURCES ${qzrestore_restorations_tests}
  LINKS qzrestore_objects LABELS unit threaded)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_restorations_tests PRIVATE
    QZ_EXAMPLES_FILTER_DIR="${PROJECT_SOURCE_DIR}/examples/filter"
    QZ_LATITUDE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/multires/tests/data/")
endif()
