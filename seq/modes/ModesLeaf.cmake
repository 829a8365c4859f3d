# Compression lookup tables, focus cache files and the host test harness.
# Paths are relative to seq/. Test files ending in BoardTest.cpp run on the simulated board.
set(seq_modes_leaf_sources
  modes/src/CompressionLut.cpp
  modes/src/FocusCacheFile.cpp
)
set(seq_modes_leaf_tests
  modes/tests/CompressionLutTest.cpp
  modes/tests/FocusCacheFileTest.cpp
  modes/tests/RaylineDecoderTest.cpp
)
