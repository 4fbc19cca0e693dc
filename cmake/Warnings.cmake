# Warnings shared by every target of the project, on the INTERFACE target hexpeek_options.
# HEXPEEK_WERROR makes them errors; the ci preset sets it, so a warning fails the build there.
option(HEXPEEK_WERROR "Treat compiler warnings as errors" OFF)

add_library(hexpeek_options INTERFACE)
target_compile_options(hexpeek_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wnull-dereference -Wimplicit-fallthrough)
if(HEXPEEK_WERROR)
  target_compile_options(hexpeek_options INTERFACE -Werror)
endif()
