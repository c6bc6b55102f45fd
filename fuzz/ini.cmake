# Settings files (the private profile reader and writer).
if(QVBX_FUZZ)
  qvbx_add_fuzz(ini ${CMAKE_CURRENT_SOURCE_DIR}/ini.cpp ${CMAKE_SOURCE_DIR}/platform/profile.cpp
                LIBS qvbx_platform)
  target_include_directories(fuzz_ini PRIVATE ${CMAKE_SOURCE_DIR})
else()
  qvbx_add_fuzz(ini ${CMAKE_CURRENT_SOURCE_DIR}/ini.cpp LIBS qvbx_platform)
  target_include_directories(fuzz_replay_ini PRIVATE ${CMAKE_SOURCE_DIR})
endif()
