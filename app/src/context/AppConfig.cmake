# Reads the application configuration (app/pellora.json) when the build is configured, fills
# its "@PROJECT_VERSION@" (the project's version, CMakeLists.txt, the one place that names it),
# "@SERVICE_ORIGIN@" and "@UPDATE_PUBKEY@" placeholders from the build settings, checks it,
# and writes the generated header pellora/app_config.h that compiles it into the program.
#
# Sets PELLORA_PAGES_DIR: the built-in pages directory, resolved against app/.
set(_config_file "${CMAKE_SOURCE_DIR}/app/pellora.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_config_file}")
file(READ "${_config_file}" _config)
string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" _config "${_config}")
string(REPLACE "@SERVICE_ORIGIN@" "https://${PELLORA_SERVICE_HOST}" _config "${_config}")
string(REPLACE "@UPDATE_PUBKEY@" "${PELLORA_EFFECTIVE_PUBKEY}" _config "${_config}")
if(_config MATCHES "@[A-Z0-9_]+@")
  message(FATAL_ERROR "app/pellora.json: placeholder ${CMAKE_MATCH_0} has no value")
endif()

# A raw string literal of the text, refusing a text that would end it early.
function(_pellora_config_literal out text)
  string(FIND "${text}" ")pellora\"" _end)
  if(NOT _end EQUAL -1)
    message(FATAL_ERROR "app/pellora.json: a value contains ')pellora\"'")
  endif()
  set(${out} "R\"pellora(${text})pellora\"" PARENT_SCOPE)
endfunction()

function(_pellora_config_string out)
  string(JSON _type ERROR_VARIABLE _error TYPE "${_config}" ${ARGN})
  if(_error OR NOT _type STREQUAL "STRING")
    string(REPLACE ";" "." _path "${ARGN}")
    message(FATAL_ERROR "app/pellora.json: ${_path} must be a string")
  endif()
  string(JSON _value GET "${_config}" ${ARGN})
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

_pellora_config_string(_product_name identity productName)
_pellora_config_string(_version identity version)
_pellora_config_string(_identifier identity identifier)
_pellora_config_string(_pages_directory build pagesDirectory)

string(JSON _icon_count ERROR_VARIABLE _error LENGTH "${_config}" bundle icons)
if(_error)
  message(FATAL_ERROR "app/pellora.json: bundle.icons must be an array")
endif()
set(_icons "")
if(_icon_count GREATER 0)
  math(EXPR _last "${_icon_count} - 1")
  foreach(i RANGE ${_last})
    _pellora_config_string(_icon bundle icons ${i})
    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/app/${_icon}")
      message(FATAL_ERROR "app/pellora.json: bundle icon app/${_icon} does not exist")
    endif()
    _pellora_config_literal(_literal "${_icon}")
    string(APPEND _icons "    ${_literal},\n")
  endforeach()
endif()

string(JSON _plugins_type ERROR_VARIABLE _error TYPE "${_config}" plugins)
if(_error OR NOT _plugins_type STREQUAL "OBJECT")
  message(FATAL_ERROR "app/pellora.json: plugins must be an object")
endif()
string(JSON _plugins GET "${_config}" plugins)

_pellora_config_literal(PELLORA_CONFIG_PRODUCT_NAME "${_product_name}")
_pellora_config_literal(PELLORA_CONFIG_VERSION "${_version}")
_pellora_config_literal(PELLORA_CONFIG_IDENTIFIER "${_identifier}")
_pellora_config_literal(PELLORA_CONFIG_PAGES_DIRECTORY "${_pages_directory}")
_pellora_config_literal(PELLORA_CONFIG_PLUGINS "${_plugins}")
set(PELLORA_CONFIG_ICON_COUNT "${_icon_count}")
set(PELLORA_CONFIG_ICONS "${_icons}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/app_config.h.in"
               "${PELLORA_GENERATED_DIR}/pellora/app_config.h" @ONLY)

get_filename_component(PELLORA_PAGES_DIR "${_pages_directory}" ABSOLUTE
                       BASE_DIR "${CMAKE_SOURCE_DIR}/app")
