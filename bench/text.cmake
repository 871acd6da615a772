# Text measuring and drawing: client code, drawn in the GL test window.
target_link_libraries(${BENCH_TARGET} PRIVATE zk_client PkgConfig::ZK_GL PkgConfig::ZK_STB)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
