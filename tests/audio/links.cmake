# The audio tests run on OpenAL Soft's null device and write their own Ogg
# Vorbis files.
pkg_check_modules(ZK_AUDIO_TEST_DEPS REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(${TEST_TARGET} PRIVATE zk_audio PkgConfig::ZK_AUDIO_TEST_DEPS)
# The manager's tests read a real config.txt.
if(TARGET zk_client)
    target_link_libraries(${TEST_TARGET} PRIVATE zk_client)
endif()
