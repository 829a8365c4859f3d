# VRK_SANITIZE selects one sanitizer build for the whole tree.
if(VRK_SANITIZE)
  if(NOT VRK_SANITIZE MATCHES "^(address,undefined|address|undefined|thread)$")
    message(FATAL_ERROR "VRK_SANITIZE must be 'address,undefined' or 'thread', not '${VRK_SANITIZE}'")
  endif()
  add_compile_options(-fsanitize=${VRK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VRK_SANITIZE})
endif()
