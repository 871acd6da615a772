# The particle benchmark runs a headless game of the client library (the
# tests' fixture) and draws it in the tests' GL window.
target_link_libraries(${BENCH_TARGET} PRIVATE zk_client)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZK_DEFAULT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
