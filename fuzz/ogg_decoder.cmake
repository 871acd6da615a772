# The decoders and whole-file samples live in the audio library.
target_link_libraries(${FUZZ_TARGET} PRIVATE zk_audio)
