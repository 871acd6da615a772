# The server benchmark drives the server library with the test bots.
target_link_libraries(${BENCH_TARGET} PRIVATE zk_server)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
