# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_engine_sources
  tiled/src/QzStatus.cpp
  tiled/src/QzCallbacks.cpp)
set(qzrestore_engine_tests)

vrk_add_test(qzrestore_engine_tests
  SOURCES tiled/tests/QzStatusTest.cpp tiled/tests/QzCallbacksTest.cpp
  LINKS qzrestore_objects LABELS unit)
