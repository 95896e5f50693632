# Every folder with a CMakeLists.txt below a root is one component: it adds its own target and
# registers it, so that work on one component never has to touch another's build file.
#
# pellora_add_components(<root> <property>): add_subdirectory for each component folder.
# pellora_register_component(<property> <target>): record a component target.
function(pellora_add_components root)
  file(GLOB _children LIST_DIRECTORIES true "${root}/*")
  list(SORT _children)
  foreach(child ${_children})
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

function(pellora_register_component property target)
  set_property(GLOBAL APPEND PROPERTY ${property} ${target})
endfunction()

# pellora_test(<name> LABEL <label> SOURCES ... LIBS ...): one GoogleTest program, its cases
# registered with ctest under the label.
function(pellora_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/shell/src")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock_main pellora_warnings)
  target_compile_definitions(${name} PRIVATE
    PELLORA_CONFORMANCE_DIR="${CMAKE_SOURCE_DIR}/../shared/conformance"
    PELLORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PELLORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 120)
endfunction()
