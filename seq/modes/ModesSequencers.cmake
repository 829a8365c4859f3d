# Named variables, the B-mode sequencer, its tables and timing, the mode factory.
# Paths are relative to seq/. Test files ending in BoardTest.cpp run on the simulated board.
set(seq_modes_sequencer_sources)
set(seq_modes_sequencer_tests)
