include(${CMAKE_SOURCE_DIR}/tests/support/client_links.cmake)
