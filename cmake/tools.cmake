# Content generators (tools/): they write the committed files under data/.
# `make content` builds and runs them; they are built with everything else
# so that a change to the file formats they use breaks the build at once.
pkg_check_modules(ZK_TOOLS_STB REQUIRED IMPORTED_TARGET stb)

add_executable(make_images tools/make_images.cpp)
target_link_libraries(make_images PRIVATE PkgConfig::ZK_TOOLS_STB)

add_executable(make_models tools/make_models.cpp)
target_link_libraries(make_models PRIVATE zk_common)

add_executable(make_maps tools/make_maps.cpp)
target_link_libraries(make_maps PRIVATE zk_common)
