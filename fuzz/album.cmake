# Album files into song names.
if(QVBX_FUZZ)
  qvbx_add_fuzz(album ${CMAKE_CURRENT_SOURCE_DIR}/album.cpp
                ${CMAKE_SOURCE_DIR}/player/album.cpp ${CMAKE_SOURCE_DIR}/player/prompts.cpp
                ${CMAKE_SOURCE_DIR}/player/regular_file.cpp ${CMAKE_SOURCE_DIR}/player/song_loader.cpp
                ${CMAKE_SOURCE_DIR}/player/song_duration.cpp LIBS qvbx_platform)
else()
  qvbx_add_fuzz(album ${CMAKE_CURRENT_SOURCE_DIR}/album.cpp LIBS qvbx_player)
endif()
