# The HUD benchmark draws the game screen in a real window through the client
# library, with the tests' stand-ins for a server.
pkg_check_modules(ZK_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${BENCH_TARGET} PRIVATE zk_client PkgConfig::ZK_X11)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZK_DEFAULT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
