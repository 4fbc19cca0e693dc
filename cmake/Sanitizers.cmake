# Sanitizer builds, added to hexpeek_options so that every library and program is instrumented alike.
# HEXPEEK_SANITIZE: "address" (AddressSanitizer with UndefinedBehaviorSanitizer) or "thread"
# (ThreadSanitizer); empty for none. The two cannot be combined in one build.
set(HEXPEEK_SANITIZE "" CACHE STRING "Sanitizers to build with: address, thread, or empty")
set_property(CACHE HEXPEEK_SANITIZE PROPERTY STRINGS "" address thread)

if(HEXPEEK_SANITIZE STREQUAL "address")
  target_compile_options(hexpeek_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(hexpeek_options INTERFACE -fsanitize=address,undefined)
elseif(HEXPEEK_SANITIZE STREQUAL "thread")
  target_compile_options(hexpeek_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(hexpeek_options INTERFACE -fsanitize=thread)
elseif(NOT HEXPEEK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HEXPEEK_SANITIZE must be address, thread or empty, not '${HEXPEEK_SANITIZE}'")
endif()
