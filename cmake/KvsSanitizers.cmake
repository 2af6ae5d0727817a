# Sanitizer variants are whole-build settings: every target of the tree is instrumented alike.
if(KVS_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KVS_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KVS_SANITIZE STREQUAL "fuzz")
  # Everything instrumented for coverage-guided fuzzing; only the fuzz programs link the driver.
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT KVS_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KVS_SANITIZE must be '', 'address', 'thread' or 'fuzz'")
endif()
