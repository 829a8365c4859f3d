# Colour-flow sequencers: colour, colour RF, dual colour and triplex.
# Paths are relative to seq/. Test files ending in BoardTest.cpp run on the simulated board.
set(seq_modes_color_sources
  modes/src/SequencerColor.cpp
  modes/src/SequencerColorRF.cpp
  modes/src/SequencerColorSequencing.cpp
  modes/src/SequencerColorTables.cpp
  modes/src/SequencerDualColor.cpp
  modes/src/SequencerTriplex.cpp
)
set(seq_modes_color_tests
  modes/tests/SequencerColorBoardTest.cpp
  modes/tests/SequencerColorTest.cpp
)
