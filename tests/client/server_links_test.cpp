// The dedicated server must run on machines with no display or sound: its
// program may not link any graphics, window or audio library.

#include <gtest/gtest.h>

#include "support/x_display.h"

#include <cstdio>
#include <filesystem>
#include <string>

TEST(ServerProgram, LinksNoGraphicsWindowOrAudioLibrary) {
    std::string server = test_support::binary_dir() + "/zk-server";
    ASSERT_TRUE(std::filesystem::exists(server)) << server;
    std::string libraries;
    FILE* ldd = popen(("ldd '" + server + "' 2>&1").c_str(), "r");
    ASSERT_NE(ldd, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), ldd)) > 0)
        libraries.append(buffer, n);
    ASSERT_EQ(pclose(ldd), 0) << libraries;
    // ldd did list the server's own libraries.
    ASSERT_NE(libraries.find("libenet"), std::string::npos) << libraries;
    for (const char* name : {"libGL", "libOpenGL", "libEGL", "libglfw", "libGLEW", "libopenal",
                             "libvorbis", "libX11", "libfreetype"})
        EXPECT_EQ(libraries.find(name), std::string::npos) << name << " in\n" << libraries;
}
