# The content checks decode the shipped pictures, sounds and font with the
# libraries the client uses for them.
pkg_check_modules(ZK_CONTENT_DEPS REQUIRED IMPORTED_TARGET vorbisfile freetype2 stb)
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ZK_CONTENT_DEPS)
