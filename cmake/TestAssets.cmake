# Test builds get a certificate authority, a localhost server certificate and an update-signing
# key pair of their own, made once into the build tree. None of it is ever committed.
set(PELLORA_TEST_PKI_DIR "${CMAKE_BINARY_DIR}/test-pki")
set(PELLORA_TEST_KEY_DIR "${CMAKE_BINARY_DIR}/test-keys")
if(PELLORA_TEST_BUILD)
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/make-test-assets" "${PELLORA_TEST_PKI_DIR}" "${PELLORA_TEST_KEY_DIR}"
    RESULT_VARIABLE _assets_result)
  if(NOT _assets_result EQUAL 0)
    message(FATAL_ERROR "scripts/make-test-assets failed (${_assets_result})")
  endif()
endif()
