# Spectral (PW) and CW Doppler sequencers and the CW aperture geometry.
# Paths are relative to seq/. Test files ending in BoardTest.cpp run on the simulated board.
set(seq_modes_doppler_sources
  modes/src/DopplerApertureGeometry.cpp
  modes/src/SequencerDoppler.cpp
  modes/src/SequencerDopplerCW.cpp
  modes/src/SequencerDopplerSequencing.cpp
)
set(seq_modes_doppler_tests
  modes/tests/DopplerApertureGeometryTest.cpp
  modes/tests/SequencerDopplerBoardTest.cpp
  modes/tests/SequencerDopplerTest.cpp
)
