# The dedicated server: everything under src/server but main.cpp is a
# library, so the tests drive the same code as the program.
file(GLOB ZK_SERVER_SOURCES CONFIGURE_DEPENDS src/server/*.cpp)
list(REMOVE_ITEM ZK_SERVER_SOURCES ${CMAKE_SOURCE_DIR}/src/server/main.cpp)
if(ZK_SERVER_SOURCES)
    pkg_check_modules(PYTHON3 REQUIRED IMPORTED_TARGET python3-embed)
    add_library(zk_server STATIC ${ZK_SERVER_SOURCES})
    target_link_libraries(zk_server PUBLIC zk_common PkgConfig::PYTHON3)
    if(EXISTS ${CMAKE_SOURCE_DIR}/src/server/main.cpp)
        add_executable(zk-server src/server/main.cpp)
        target_link_libraries(zk-server PRIVATE zk_server)
    endif()
endif()
