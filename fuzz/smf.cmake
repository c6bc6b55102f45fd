# MIDI files and clipboard images into the song. The fuzzing build compiles the song sources
# into the target so that they are instrumented too.
get_property(song_sources GLOBAL PROPERTY QVBX_SONG_SOURCES)
if(QVBX_FUZZ)
  qvbx_add_fuzz(smf ${CMAKE_SOURCE_DIR}/tests/song/smf_fuzz_target.cpp ${song_sources}
                LIBS qvbx_platform)
else()
  qvbx_add_fuzz(smf ${CMAKE_SOURCE_DIR}/tests/song/smf_fuzz_target.cpp LIBS qvbx_song)
endif()
