# Sources and tests of the base every other storey stands on: status texts,
# callbacks, element types, parameter-set records, processor detection and
# the filter names of a band record (paths relative to enhance/).
set(qzrestore_core_sources
  core/src/CpuDetection.cpp
  core/src/ElementTypes.cpp
  core/src/EnhancementRun.cpp
  core/src/FilterNames.cpp
  core/src/FilterOptionSwitches.cpp
  core/src/PhasedProgress.cpp
  core/src/QzCallbacks.cpp
  core/src/QzStatus.cpp)

vrk_add_test(qzrestore_core_tests
  SOURCES
    core/tests/ElementTypeDispatchTest.cpp
    core/tests/ElementTypesTest.cpp
    core/tests/FilterNamesTest.cpp
    core/tests/PhasedProgressTest.cpp
    core/tests/QzCallbacksTest.cpp
    core/tests/QzStatusTest.cpp
  LINKS qzrestore_objects LABELS unit)
