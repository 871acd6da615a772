# The train runs on the demo map of this tree.
target_compile_definitions(${BENCH_TARGET} PRIVATE ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
