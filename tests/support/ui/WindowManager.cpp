#include "support/ui/WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdk.h>

// Xlib's macros (None, True, Status...) clash with C++ names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace nuvex::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kOpenbox = "/usr/bin/openbox";

Display* xDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

// Whether a window manager announces itself on the root window, through a window that still
// exists: one that was killed leaves its announcement behind.
bool announced(Display* x) {
    GdkDisplay* display = gdk_display_get_default();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    ::Window child = 0;
    if (data && count == 1 && format == 32) child = *reinterpret_cast<::Window*>(data);
    if (data) XFree(data);
    if (!child) return false;
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes{};
    const bool exists = XGetWindowAttributes(x, child, &attributes) != 0;
    return gdk_x11_display_error_trap_pop(display) == 0 && exists;
}

}  // namespace

DisplayWindowManager::DisplayWindowManager(const std::filesystem::path& workDir) {
    Display* x = xDisplay();
    if (!x || announced(x) || ::access(kOpenbox, X_OK) != 0) return;

    // Everything the child needs is made before the fork: between fork and exec it may only make
    // system calls.
    const std::string display = std::string("DISPLAY=") + DisplayString(x);
    const std::string home = "HOME=" + workDir.string();
    const std::string path = "PATH=/usr/bin:/bin";
    std::vector<char*> env{const_cast<char*>(display.c_str()), const_cast<char*>(home.c_str()),
                           const_cast<char*>(path.c_str())};
    // A server that asks for authorization (as xvfb-run starts one) takes the test's own cookie.
    const char* cookie = std::getenv("XAUTHORITY");
    const std::string authority = std::string("XAUTHORITY=") + (cookie ? cookie : "");
    if (cookie) env.push_back(const_cast<char*>(authority.c_str()));
    env.push_back(nullptr);
    std::vector<char*> args{const_cast<char*>(kOpenbox), const_cast<char*>("--sm-disable"), nullptr};
    const int out = ::open((workDir / "openbox-out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that crashes takes its window manager with it, so no later test finds it there.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) return;
    pid_ = pid;
    // It manages the screen once it announces itself.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !announced(x)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

DisplayWindowManager::~DisplayWindowManager() {
    if (pid_ <= 0) return;
    // Asked to end, it gives the windows back to the display as they were; one that does not end
    // is killed.
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

bool DisplayWindowManager::managed() const {
    Display* x = xDisplay();
    return x && announced(x);
}

}  // namespace nuvex::test
