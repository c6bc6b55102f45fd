# MIDI files and clipboard images into the song. The fuzzing build compiles the song sources
# into the target so that they are instrumented too.
get_property(song_sources GLOBAL PROPERTY QVBX_SONG_SOURCES)
if(QVBX_FUZZ)
  qvbx_add_fuzz(smf ${CMAKE_CURRENT_SOURCE_DIR}/smf.cpp ${song_sources}
                LIBS qvbx_platform)
else()
  qvbx_add_fuzz(smf ${CMAKE_CURRENT_SOURCE_DIR}/smf.cpp LIBS qvbx_song)
endif()
