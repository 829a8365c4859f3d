# Dual and quad B, BX and dual BX sequencers.
# Paths are relative to seq/. Test files ending in BoardTest.cpp run on the simulated board.
set(seq_modes_multiview_sources
  modes/src/DisplayRectangles.cpp
  modes/src/SequencerBX.cpp
  modes/src/SequencerDualB.cpp
  modes/src/SequencerDualBX.cpp
  modes/src/SequencerQuadB.cpp
)
set(seq_modes_multiview_tests
  modes/tests/SequencerMultiViewBoardTest.cpp
  modes/tests/SequencerMultiViewTest.cpp
)
