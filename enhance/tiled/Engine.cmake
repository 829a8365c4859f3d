# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_engine_sources
  tiled/src/AngleTables.cpp
  tiled/src/ConvolutionLock.cpp
  tiled/src/ConvolverThread.cpp
  tiled/src/EngineStartup.cpp
  tiled/src/ResultFormats.cpp
  tiled/src/RowBands.cpp)
set(qzrestore_engine_tests)

vrk_add_test(qzrestore_engine_tests
  SOURCES tiled/tests/EngineStartupTest.cpp
  LINKS qzrestore_objects LABELS unit)
vrk_add_test(qzrestore_engine_threaded_tests
  SOURCES tiled/tests/EngineStartupThreadedTest.cpp tiled/tests/RowBandsTest.cpp
  LINKS qzrestore_objects LABELS unit threaded)
# The exported entry points through the shared library.
vrk_add_test(qzrestore_engine_public_tests
  SOURCES tiled/tests/EnginePublicInterfaceTest.cpp
  LINKS qzrestore LABELS unit)
# Loads and unloads the shared library itself.
vrk_add_test(qzrestore_engine_unload_tests
  SOURCES tiled/tests/EngineUnloadTest.cpp
  LINKS ${CMAKE_DL_LIBS} LABELS unit threaded)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_engine_public_tests PRIVATE
    QZ_EXAMPLES_FILTER_DIR="${PROJECT_SOURCE_DIR}/examples/filter")
  target_include_directories(qzrestore_engine_unload_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/tiled/tests)
  target_compile_definitions(qzrestore_engine_unload_tests PRIVATE
    QZ_RESTORE_LIBRARY="$<TARGET_FILE:qzrestore>")
  add_dependencies(qzrestore_engine_unload_tests qzrestore)
endif()
