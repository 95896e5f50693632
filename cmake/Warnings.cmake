# Warnings for the project's own targets; third-party headers come in as system includes.
add_library(pellora_warnings INTERFACE)
target_compile_options(pellora_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion
  -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(pellora_warnings INTERFACE -Wduplicated-cond -Wlogical-op -Wuseless-cast)
endif()
option(PELLORA_WERROR "Treat warnings as errors" ON)
if(PELLORA_WERROR)
  target_compile_options(pellora_warnings INTERFACE -Werror)
endif()
