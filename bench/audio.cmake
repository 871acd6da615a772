# The audio benchmark plays the shipped music and sounds of this tree.
target_link_libraries(${BENCH_TARGET} PRIVATE zk_audio)
target_compile_definitions(${BENCH_TARGET} PRIVATE ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
