# Sources and tests of the enhancement objects, their parameter files and the
# enhancement dispatch (paths relative to enhance/).
set(qzrestore_ieobject_sources
  objects/src/EnhancementDispatch.cpp
  objects/src/IEObject.cpp
  objects/src/IEObjectEnhance.cpp
  objects/src/IEObjectMask.cpp
  objects/src/ObjectParameterFiles.cpp
  objects/src/ObjectRegistry.cpp
  objects/src/SpeedTable.cpp
  objects/src/TextScrambler.cpp)
set(qzrestore_ieobject_tests
  objects/tests/CallbackReentryTest.cpp
  objects/tests/EnhancementDispatchTest.cpp
  objects/tests/EntryOrderTest.cpp
  objects/tests/FuseBoundsTest.cpp
  objects/tests/HandleLifetimeTest.cpp
  objects/tests/IEObjectTest.cpp
  objects/tests/ObjectFileBoundTest.cpp
  objects/tests/ObjectParameterFilesTest.cpp
  objects/tests/OptionLetterRefusalTest.cpp
  objects/tests/ParameterRoundTripTest.cpp
  objects/tests/RefusedCallOutputTest.cpp
  objects/tests/StoppedCallOutputTest.cpp)

vrk_add_test(qzrestore_ieobject_tests
  SOURCES ${qzrestore_ieobject_tests}
  LINKS qzrestore_objects LABELS unit threaded)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_ieobject_tests PRIVATE
    QZ_EXAMPLES_FILTER_DIR="${PROJECT_SOURCE_DIR}/examples/filter"
    QZ_FUZZ_CORPUS_DIR="${PROJECT_SOURCE_DIR}/fuzz/corpus")
  # The fields of the parameter sets, shared with the parameter fuzz target.
  target_include_directories(qzrestore_ieobject_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/params/tests)
endif()
