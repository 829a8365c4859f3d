# Sources and tests of the orientation stage (paths relative to enhance/).
set(qzrestore_orientation_sources)
set(qzrestore_orientation_tests)
