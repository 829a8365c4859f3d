# Sources and tests of the enhancement objects, their parameter files and the
# enhancement dispatch (paths relative to enhance/).
set(qzrestore_ieobject_sources
  tiled/src/EnhancementDispatch.cpp
  tiled/src/IEObject.cpp
  tiled/src/IEObjectEnhance.cpp
  tiled/src/IEObjectMask.cpp
  tiled/src/ObjectParameterFiles.cpp
  tiled/src/ObjectRegistry.cpp
  tiled/src/ParameterFileText.cpp
  tiled/src/SpeedTable.cpp
  tiled/src/TextScrambler.cpp)
set(qzrestore_ieobject_tests
  tiled/tests/EnhancementDispatchTest.cpp
  tiled/tests/IEObjectTest.cpp
  tiled/tests/ObjectParameterFilesTest.cpp)

vrk_add_test(qzrestore_ieobject_tests
  SOURCES ${qzrestore_ieobject_tests}
  LINKS qzrestore_objects LABELS unit threaded)
if(VRK_BUILD_TESTS)
  target_compile_definitions(qzrestore_ieobject_tests PRIVATE
    QZ_EXAMPLES_FILTER_DIR="${PROJECT_SOURCE_DIR}/examples/filter")
endif()
