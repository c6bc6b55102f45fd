# Bytes arriving at a MIDI input, split into messages and System Exclusive runs. The parser's
# source is compiled into the target, so the fuzzing build instruments it.
qvbx_add_fuzz(input_stream ${CMAKE_CURRENT_SOURCE_DIR}/input_stream.cpp
              ${CMAKE_SOURCE_DIR}/platform/mmsystem/stream_parser.cpp)
if(QVBX_FUZZ)
  target_include_directories(fuzz_input_stream PRIVATE ${CMAKE_SOURCE_DIR})
else()
  target_include_directories(fuzz_replay_input_stream PRIVATE ${CMAKE_SOURCE_DIR})
endif()
