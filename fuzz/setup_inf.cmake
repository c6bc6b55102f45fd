# The script reader's source is compiled into the target itself, so that libFuzzer's coverage
# instrumentation reaches it.
qvbx_add_fuzz(setup_inf ${CMAKE_CURRENT_SOURCE_DIR}/setup_inf.cpp ${CMAKE_SOURCE_DIR}/setup/setup_script.cpp)
if(TARGET fuzz_setup_inf)
  target_include_directories(fuzz_setup_inf PRIVATE ${CMAKE_SOURCE_DIR})
else()
  target_include_directories(fuzz_replay_setup_inf PRIVATE ${CMAKE_SOURCE_DIR})
endif()
