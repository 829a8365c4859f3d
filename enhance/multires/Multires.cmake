# Sources and tests of this part of qzrestore (paths relative to enhance/).
set(qzrestore_multires_sources)
set(qzrestore_multires_tests)
