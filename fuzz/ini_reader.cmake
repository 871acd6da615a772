target_link_libraries(${FUZZ_TARGET} PRIVATE zk_client)
