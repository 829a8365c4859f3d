# Sources and tests of the parameter text and the parameter files (paths
# relative to enhance/).
set(qzrestore_params_sources
  params/src/BlockScanner.cpp
  params/src/ParameterFileText.cpp
  params/src/ParameterFileWriter.cpp
  params/src/ParameterFiles.cpp
  params/src/ParameterKinds.cpp
  params/src/ParameterText.cpp)

vrk_add_test(qzrestore_params_tests
  SOURCES params/tests/ParameterTextTest.cpp
  LINKS qzrestore_objects LABELS unit)
if(VRK_BUILD_TESTS)
  # The shipped sample parameter files.
  target_compile_definitions(qzrestore_params_tests PRIVATE
    QZ_EXAMPLES_FILTER_DIR="${PROJECT_SOURCE_DIR}/examples/filter")
endif()
