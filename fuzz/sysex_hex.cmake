# Hexadecimal System Exclusive text (clipboard, request list) into bytes and back.
if(QVBX_FUZZ)
  qvbx_add_fuzz(sysex_hex ${CMAKE_SOURCE_DIR}/tests/sysex/sysex_hex_fuzz_target.cpp
                ${CMAKE_SOURCE_DIR}/editor/sysex/hex_text.cpp LIBS qvbx_platform)
else()
  qvbx_add_fuzz(sysex_hex ${CMAKE_SOURCE_DIR}/tests/sysex/sysex_hex_fuzz_target.cpp
                LIBS qvbx_sysex)
endif()
