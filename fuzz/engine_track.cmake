# Track bytes handed to the MIDI library and played.
qvbx_add_pulsark_fuzz(engine_track ${CMAKE_CURRENT_SOURCE_DIR}/engine_track.cpp)
