# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_engine_sources
  tiled/src/AngleTables.cpp
  tiled/src/ConvolutionLock.cpp
  tiled/src/ConvolverThread.cpp
  tiled/src/CpuDetection.cpp
  tiled/src/EngineStartup.cpp
  tiled/src/QzCallbacks.cpp
  tiled/src/QzStatus.cpp)
set(qzrestore_engine_tests)

vrk_add_test(qzrestore_engine_tests
  SOURCES
    tiled/tests/EngineStartupTest.cpp
    tiled/tests/QzCallbacksTest.cpp
    tiled/tests/QzStatusTest.cpp
  LINKS qzrestore_objects LABELS unit)
vrk_add_test(qzrestore_engine_threaded_tests
  SOURCES tiled/tests/EngineStartupThreadedTest.cpp
  LINKS qzrestore_objects LABELS unit threaded)
