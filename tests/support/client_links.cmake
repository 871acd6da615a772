# What a test folder of the client links: the client library with GL and
# stb, and Xlib, through which the program tests read the client's window
# back. Included by those folders' links.cmake.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ZK_GL PkgConfig::ZK_STB)
if(TARGET zk_client)
    target_link_libraries(${TEST_TARGET} PRIVATE zk_client)
endif()
pkg_check_modules(ZK_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ZK_X11)
target_compile_definitions(${TEST_TARGET} PRIVATE ZK_DEFAULT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
