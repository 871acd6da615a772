# The load benchmark runs the real server, with its bot client from tests/,
# on the data and scripts of this tree.
target_link_libraries(${BENCH_TARGET} PRIVATE zk_server)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
