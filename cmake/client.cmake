# The game client. Audio is its own library so that it stays free of GL;
# everything else the client draws with lives in zk_client, and main.cpp
# alone makes the program, so tests drive the same code as the player.
pkg_check_modules(ZK_GL REQUIRED IMPORTED_TARGET glfw3 glew gl glu)
pkg_check_modules(ZK_AL REQUIRED IMPORTED_TARGET openal vorbisfile)
pkg_check_modules(ZK_FT REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(ZK_STB REQUIRED IMPORTED_TARGET stb)

file(GLOB ZK_AUDIO_SOURCES CONFIGURE_DEPENDS src/audio/*.cpp)
if(ZK_AUDIO_SOURCES)
    add_library(zk_audio STATIC ${ZK_AUDIO_SOURCES})
    target_link_libraries(zk_audio PUBLIC zk_common PkgConfig::ZK_AL Threads::Threads)
endif()

file(GLOB ZK_CLIENT_SOURCES CONFIGURE_DEPENDS
     src/client/*.cpp src/text/*.cpp src/gui/*.cpp src/game/*.cpp
     src/editor/*.cpp)
list(REMOVE_ITEM ZK_CLIENT_SOURCES ${CMAKE_SOURCE_DIR}/src/client/main.cpp)
if(ZK_CLIENT_SOURCES)
    add_library(zk_client STATIC ${ZK_CLIENT_SOURCES})
    target_link_libraries(zk_client
        PUBLIC zk_common PkgConfig::ZK_GL PkgConfig::ZK_FT PkgConfig::ZK_STB)
    if(TARGET zk_audio)
        target_link_libraries(zk_client PUBLIC zk_audio)
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/src/client/main.cpp)
        add_executable(zk-client src/client/main.cpp)
        target_link_libraries(zk-client PRIVATE zk_client)
    endif()
endif()
