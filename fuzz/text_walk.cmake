# The text walk is client code; it runs here through a font that needs no GL.
if(TARGET zk_client)
    target_link_libraries(${FUZZ_TARGET} PRIVATE zk_client)
endif()
target_include_directories(${FUZZ_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${FUZZ_TARGET} PRIVATE ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
