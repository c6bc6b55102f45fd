# ROL song files into the song.
get_property(song_sources GLOBAL PROPERTY QVBX_SONG_SOURCES)
get_property(import_sources GLOBAL PROPERTY QVBX_IMPORT_SOURCES)
if(QVBX_FUZZ)
  qvbx_add_fuzz(rol ${CMAKE_CURRENT_SOURCE_DIR}/rol.cpp ${import_sources}
                ${song_sources} LIBS qvbx_platform)
else()
  qvbx_add_fuzz(rol ${CMAKE_CURRENT_SOURCE_DIR}/rol.cpp LIBS qvbx_import)
endif()
