# Hexadecimal System Exclusive text (clipboard, request list) into bytes and back.
if(QVBX_FUZZ)
  qvbx_add_fuzz(sysex_hex ${CMAKE_CURRENT_SOURCE_DIR}/sysex_hex.cpp
                ${CMAKE_SOURCE_DIR}/editor/sysex/hex_text.cpp LIBS qvbx_platform)
else()
  qvbx_add_fuzz(sysex_hex ${CMAKE_CURRENT_SOURCE_DIR}/sysex_hex.cpp
                LIBS qvbx_sysex)
endif()
