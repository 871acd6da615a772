# The dispatch is client code; it runs here on a game without a window.
if(TARGET zk_client)
    target_link_libraries(${FUZZ_TARGET} PRIVATE zk_client)
endif()
target_include_directories(${FUZZ_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${FUZZ_TARGET} PRIVATE ZK_DEFAULT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
