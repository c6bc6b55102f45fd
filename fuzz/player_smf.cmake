# MIDI files through the player's own loader and playing-time scan.
if(QVBX_FUZZ)
  qvbx_add_fuzz(player_smf ${CMAKE_CURRENT_SOURCE_DIR}/player_smf.cpp
                ${CMAKE_SOURCE_DIR}/player/prompts.cpp ${CMAKE_SOURCE_DIR}/player/regular_file.cpp
                ${CMAKE_SOURCE_DIR}/player/song_loader.cpp ${CMAKE_SOURCE_DIR}/player/song_duration.cpp
                LIBS qvbx_platform)
else()
  qvbx_add_fuzz(player_smf ${CMAKE_CURRENT_SOURCE_DIR}/player_smf.cpp LIBS qvbx_player)
endif()
