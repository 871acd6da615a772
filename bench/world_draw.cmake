# The world drawing benchmark draws in a real window (the tests' GL window)
# through the client library, on the data of this tree.
target_link_libraries(${BENCH_TARGET} PRIVATE zk_client)
target_include_directories(${BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
