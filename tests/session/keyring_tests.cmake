# The credential-store tests against a real Secret Service in a private keyring.
if(TARGET session_tests)
  add_test(NAME session.keyring
    COMMAND ${CMAKE_SOURCE_DIR}/tests/session/run-with-keyring.sh
      $<TARGET_FILE:session_tests> --gtest_filter=CredentialStoreKeyring.*)
  set_tests_properties(session.keyring PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
