# PortConfigString from the settings file, taken apart and handed to the MIDI library.
qvbx_add_pulsark_fuzz(port_config ${CMAKE_CURRENT_SOURCE_DIR}/port_config.cpp)
