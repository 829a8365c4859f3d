# M-mode and RF capture sequencers.
# Paths are relative to seq/. Test files ending in BoardTest.cpp run on the simulated board.
set(seq_modes_mrf_sources
  modes/src/SequencerBAndRF.cpp
  modes/src/SequencerBRfLine.cpp
  modes/src/SequencerM.cpp
  modes/src/SequencerMSequencing.cpp
  modes/src/SequencerRF.cpp
)
set(seq_modes_mrf_tests
  modes/tests/SequencerMAndRFBoardTest.cpp
  modes/tests/SequencerMAndRFTest.cpp
)
