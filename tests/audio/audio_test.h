#pragma once

// What the device and manager tests share: OpenAL Soft's null device, a
// temporary directory and waits bounded by what is observed.

#include "audio/audio.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace audio_test {

// Polls until `done` holds; false after `seconds`.
template <class Done> bool wait_until(Done done, double seconds = 10.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline ALint source_int(ALuint source, ALenum what) {
    ALint value = -1;
    alGetSourcei(source, what, &value);
    return value;
}

// Runs this test binary again with `environment` prepended, limited to
// `filter`; returns its exit status and puts its output in `output`.
inline int run_self(const std::string& environment, const std::string& filter,
                    std::string& output) {
    std::error_code error;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    std::string command = environment + " '" + self + "' --gtest_filter='" + filter + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    return pclose(pipe);
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

// A test with the device open; OpenAL Soft's null device unless the
// environment names another.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        testing::internal::CaptureStdout();
        open_audio();
        opened = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(global_device->is_open());
    }
    void TearDown() override { close_audio(); }

    test_support::TempDir dir;
    std::string opened;
};

} // namespace audio_test
