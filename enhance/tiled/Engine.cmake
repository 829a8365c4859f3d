# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_engine_sources)
set(qzrestore_engine_tests)
