# Safe output and input checks: replacing files, encoding into memory,
# interrupt clean-up, memory budget, input paths. POSIX only (fork, resource
# limits, signals); the encoder's tests use OpenImageIO, which the thread
# sanitizer build leaves out.
if(NOT WIN32)
  set(_file_safety_tests replace_file_test.cpp interrupt_cleanup_test.cpp memory_budget_test.cpp input_file_test.cpp)
  if(NOT "thread" IN_LIST TRELLISANT_SANITIZE)
    list(APPEND _file_safety_tests image_encode_test.cpp)
  endif()
  add_executable(offline_host_file_tests ${_file_safety_tests})
  trellisant_target_defaults(offline_host_file_tests)
  target_link_libraries(offline_host_file_tests PRIVATE trellisant_command_line OpenImageIO::OpenImageIO
                                                        GTest::gtest_main)
  gtest_discover_tests(offline_host_file_tests DISCOVERY_MODE PRE_TEST)
endif()
