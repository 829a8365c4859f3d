# Named variables, the B-mode sequencer, its tables and timing, the mode factory.
# Paths are relative to seq/. Test files ending in BoardTest.cpp run on the simulated board.
set(seq_modes_sequencer_sources
  modes/src/SequencerB.cpp
  modes/src/SequencerBSequencing.cpp
  modes/src/SequencerBTables.cpp
  modes/src/SequencerBVariables.cpp
  modes/src/SequencerFactory.cpp
)
set(seq_modes_sequencer_tests
  modes/tests/FetchCallbackCallsBoardTest.cpp
  modes/tests/FocusCacheUpdateTest.cpp
  modes/tests/MemoryStateCallsBoardTest.cpp
  modes/tests/OffProbeSettingsBoardTest.cpp
  modes/tests/RefusalMessageBoardTest.cpp
  modes/tests/RefusedPullBoardTest.cpp
  modes/tests/SharedDriverBoardTest.cpp
  modes/tests/SequencerBBoardTest.cpp
  modes/tests/SequencerBTest.cpp
)
