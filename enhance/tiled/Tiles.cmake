# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_tiles_sources)
set(qzrestore_tiles_tests)
