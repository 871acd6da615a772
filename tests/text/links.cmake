target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ZK_GL PkgConfig::ZK_STB PkgConfig::ZK_FT)
if(TARGET zk_client)
    target_link_libraries(${TEST_TARGET} PRIVATE zk_client)
endif()
