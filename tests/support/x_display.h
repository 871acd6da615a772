#pragma once

// A private X server and child processes for tests and benchmarks that run
// the real client: each gets its own Xvfb, so synthetic key presses never
// reach another test's window. Window pixels are read back through Xlib.
// Header-only; users link X11.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test_support {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Polls `done` every few milliseconds until it holds or `timeout` seconds
// have passed; the result says which.
inline bool wait_until(const std::function<bool()>& done, double timeout) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (seconds_since(start) > timeout)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A program run with the caller's environment plus `extra` ("NAME=value"
// entries win over inherited ones), in `directory`, its output in files.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    bool start(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
               const std::string& directory = ".", const std::string& out_path = "/dev/null",
               const std::string& err_path = "/dev/null") {
        // Everything the child needs is made before fork: a parent with
        // threads may hold the allocator's lock at that moment.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; e++) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& x : extra)
                replaced = replaced || x.substr(0, x.find('=')) == name;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp, argv;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::vector<std::string> arguments = args;
        for (std::string& a : arguments)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            return false;
        pid = fork();
        if (pid == 0) {
            if (chdir(directory.c_str()) != 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out);
        close(err);
        return pid > 0;
    }

    bool running() {
        if (pid <= 0)
            return false;
        int result = 0;
        pid_t got = waitpid(pid, &result, WNOHANG);
        if (got == pid) {
            status = result;
            pid = -1;
            return false;
        }
        return got == 0;
    }

    // Waits up to `timeout` seconds for the process to end.
    bool wait_exit(double timeout) {
        return wait_until([this] { return !running(); }, timeout);
    }

    // Exit status of an ended process, -1 when it did not exit normally.
    int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (!wait_exit(5.0)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
            }
        }
    }

    pid_t pid = -1;
    int status = 0;
};

// Runs a program to its end (at most `timeout` seconds); its exit code, or
// -1 when it did not end normally in time.
inline int run_program(const std::vector<std::string>& args,
                       const std::vector<std::string>& extra = {}, double timeout = 30.0) {
    ChildProcess child;
    if (!child.start(args, extra))
        return -1;
    if (!child.wait_exit(timeout))
        return -1;
    return child.exit_code();
}

// Where the programs were built: ZK_BINARY_DIR, else beside this program.
inline std::string binary_dir() {
    const char* dir = std::getenv("ZK_BINARY_DIR");
    if (dir != nullptr)
        return dir;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return ".";
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/'));
}

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private Xvfb; Xvfb picks a free display number itself (-displayfd),
// so parallel tests never race for one.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::vector<std::string>& extra_args = {}) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                         "-screen",       "0",          "1280x1024x24",
                                         "-nolisten",     "tcp"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        close(null);
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        auto start = std::chrono::steady_clock::now();
        while (number.find('\n') == std::string::npos && seconds_since(start) < 30.0) {
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c[16];
            ssize_t n = read(fds[0], c, sizeof(c));
            if (n <= 0)
                break;
            number.append(c, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos)
            name = ":" + number.substr(0, number.find('\n'));
    }
    ~PrivateDisplay() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ok() const { return !name.empty(); }
    std::string env() const { return "DISPLAY=" + name; }

    std::string name;
    pid_t pid = -1;
};

// An Xlib connection that looks at other processes' windows.
class XClient {
public:
    explicit XClient(const std::string& display_name) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(display_name.c_str());
    }
    ~XClient() {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The viewable top-level window of process `pid`, or 0.
    Window find_window(pid_t pid) {
        if (display == nullptr)
            return 0;
        Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
        if (pid_atom == None)
            return 0;
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, root, &root, &parent, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; i++) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data != nullptr && items == 1 && format == 32) {
                XWindowAttributes attributes;
                if (pid_t(*reinterpret_cast<unsigned long*>(data)) == pid &&
                    XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (data != nullptr)
                XFree(data);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // The colour at window pixel (x, y), top-left origin, as 0xRRGGBB; -1
    // when it cannot be read.
    long pixel(Window window, int x, int y) {
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        long value = long(XGetPixel(image, 0, 0) & 0xffffff);
        XDestroyImage(image);
        return value;
    }

    // A rectangle of window pixels, rows from the top, as 0xRRGGBB; empty
    // when it cannot be read.
    std::vector<long> pixels(Window window, int x, int y, int width, int height) {
        std::vector<long> result;
        XImage* image =
            XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return result;
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
                result.push_back(long(XGetPixel(image, i, j) & 0xffffff));
        XDestroyImage(image);
        return result;
    }

    Display* display = nullptr;
};

} // namespace test_support
