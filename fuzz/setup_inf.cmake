qvbx_add_fuzz(setup_inf ${CMAKE_CURRENT_SOURCE_DIR}/setup_inf.cpp LIBS setup_core)
