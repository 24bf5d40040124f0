/*
 * Starts a private Xvfb server on its own display number, optionally an openbox window manager on
 * it, and opens an Xlib connection through which tests find, focus, type into and sample a
 * process's windows. The constructor fails quietly: a failed step leaves the members empty, and
 * windowOf, pressKeys and colourAt check x_ and answer 0, false or nothing. windowOf searches the
 * window tree by _NET_WM_PID. pressKeys first brings the window to focus through activate.
 * colourAt reads the root window's pixels, so it reports whatever covers the window.
 */
#include "support/ui/OwnDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "support/Process.h"

namespace nuvex::test {

namespace {

using Clock = std::chrono::steady_clock;

// One CARDINAL or WINDOW value of a window property; none when it is not set.
std::optional<unsigned long> property(Display* x, ::Window window, const char* name, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for a single 32-bit unit of the given type; a property of another type yields no items
    // and so no value.
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1, False, type, &actualType, &format, &count,
                           &after, &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> value;
    // Xlib hands format-32 data back as C longs, so the one item is read as unsigned long even
    // where long is 64 bits.
    if (data && count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

// A mapped window of `pid` at or under `window`, depth first; 0 when none. A window manager puts
// each client window inside a frame of its own.
::Window findWindowOf(Display* x, ::Window window, unsigned long pid) {
    XWindowAttributes attributes{};
    // An unset _NET_WM_PID is an empty optional and never equals pid, so the search goes on into
    // the children; an unmapped window of the process is passed over too.
    if (property(x, window, "_NET_WM_PID", XA_CARDINAL) == pid && XGetWindowAttributes(x, window, &attributes) &&
        attributes.map_state == IsViewable)
        return window;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // A window destroyed during the walk fails here and counts as not found.
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    // Stops at the first match, depth first in XQueryTree's child order.
    for (unsigned int i = 0; i < count && !found; ++i) found = findWindowOf(x, children[i], pid);
    if (children) XFree(children);
    return found;
}

// The X error handler is the process's own; the one before is given back with the display.
XErrorHandler previousHandler = nullptr;

// A failed request about a window that went away meanwhile is no reason to end the test.
int ignoreErrors(Display*, XErrorEvent*) {
    // Returning 0 drops the error, leaving the failed call's own result for its caller to check.
    return 0;
}

}  // namespace

OwnDisplay::OwnDisplay(const std::filesystem::path& workDir, int width, int height) {
    const char* server = "/usr/bin/Xvfb";
    // Without Xvfb nothing starts and x_ stays null, so windowOf answers 0.
    if (::access(server, X_OK) != 0) return;
    // The server takes the first free display number and writes it to this pipe once it listens.
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}};
    server_ = std::make_unique<StartedProcess>(
        std::vector<std::string>{server, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                                 "-noreset"},
        env, workDir, workDir / "xvfb-out.txt", workDir / "xvfb-err.txt");
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Reads one byte at a time up to the newline: a server writing "7\n" gives the display name
    // ":7".
    while (Clock::now() < deadline && (number.empty() || number.back() != '\n')) {
        pollfd ready{fds[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            // A quiet 100 ms is a chance to check on the server; once its poll is true, waiting
            // ends.
            if (server_->poll()) break;
            continue;
        }
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(fds[0]);
    // A timeout, an early exit or a number without its newline leaves no display: the server is
    // stopped and x_ stays null.
    if (number.empty() || number.back() != '\n') {
        server_.reset();
        return;
    }
    number.pop_back();
    name_ = ":" + number;
    x_ = XOpenDisplay(name_.c_str());
    if (!x_) {
        server_.reset();
        return;
    }
    // The handler is process-wide, so the one before is kept to hand back on failure or in the
    // destructor.
    previousHandler = XSetErrorHandler(ignoreErrors);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // pressKeys fakes key events through XTest, so a server without it is given up entirely.
    if (!XTestQueryExtension(x_, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(x_);
        XSetErrorHandler(previousHandler);
        x_ = nullptr;
        server_.reset();
        return;
    }

    const char* wm = "/usr/bin/openbox";
    // A missing window manager still leaves a usable display; manager_ stays empty and activate
    // sets the focus itself.
    if (::access(wm, X_OK) != 0) return;
    manager_ = std::make_unique<StartedProcess>(
        std::vector<std::string>{wm, "--sm-disable"},
        std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"DISPLAY", name_},
                                           {"HOME", workDir.string()}},
        workDir, workDir / "wm-out.txt", workDir / "wm-err.txt");
    // A window manager announces itself on the root window once it manages the screen.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until &&
           !property(x_, DefaultRootWindow(x_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
        // A manager that exits before announcing itself is dropped, so activate takes its
        // fallback.
        if (manager_->poll()) {
            manager_.reset();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

OwnDisplay::~OwnDisplay() {
    // The manager stops while the display still runs; then the connection closes and the handler
    // is restored before the server goes.
    manager_.reset();
    if (x_) {
        XCloseDisplay(x_);
        XSetErrorHandler(previousHandler);
    }
    server_.reset();
}

unsigned long OwnDisplay::windowOf(int pid, std::chrono::milliseconds patience) {
    if (!x_) return 0;
    const auto deadline = Clock::now() + patience;
    // Searches at least once, even with zero patience, then every 50 ms until a window appears or
    // the deadline passes.
    for (;;) {
        if (::Window found = findWindowOf(x_, DefaultRootWindow(x_), static_cast<unsigned long>(pid))) return found;
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool OwnDisplay::activate(unsigned long window) {
    auto focused = [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(x_, &focus, &revert);
        return focus == window;
    };
    auto waitFocused = [&](std::chrono::milliseconds patience) {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            if (focused()) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    if (focused()) return true;
    if (manager_) {
        // Asked as a pager asks, so the window manager does not refuse it as focus stealing.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        // Under EWMH, source indication 2 marks the request as coming from a pager.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, DefaultRootWindow(x_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(x_, False);
        if (waitFocused(std::chrono::seconds(1))) return true;
    }
    // Without a window manager, or one that keeps the focus where it is, the window takes it.
    XRaiseWindow(x_, window);
    // RevertToParent lets focus fall to the parent if this window is unmapped later.
    XSetInputFocus(x_, window, RevertToParent, CurrentTime);
    XSync(x_, False);
    return waitFocused(std::chrono::seconds(4));
}

bool OwnDisplay::pressKeys(unsigned long window, std::string_view accelerator) {
    if (!x_ || !activate(window)) return false;
    std::vector<KeyCode> codes;
    static const std::map<std::string_view, KeySym> modifiers{
        {"<Control>", XK_Control_L}, {"<Primary>", XK_Control_L}, {"<Shift>", XK_Shift_L}, {"<Alt>", XK_Alt_L}};
    // Leading <...> groups name modifiers: "<Control><Shift>t" gives Control_L, Shift_L, then t.
    // An unknown group or a missing '>' fails before any key is sent.
    while (accelerator.starts_with('<')) {
        const std::size_t end = accelerator.find('>');
        if (end == std::string_view::npos) return false;
        auto it = modifiers.find(accelerator.substr(0, end + 1));
        if (it == modifiers.end()) return false;
        codes.push_back(XKeysymToKeycode(x_, it->second));
        accelerator.remove_prefix(end + 1);
    }
    // The rest is a keysym name such as "t" or "Return"; one with no key in the keymap fails too.
    const KeySym key = XStringToKeysym(std::string(accelerator).c_str());
    if (key == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(x_, key);
    if (code == 0) return false;
    codes.push_back(code);
    // All keys go down in order and come up in reverse, as a user holds modifiers around the key.
    for (KeyCode c : codes) XTestFakeKeyEvent(x_, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(x_, *it, False, CurrentTime);
    XSync(x_, False);
    return true;
}

std::optional<std::uint32_t> OwnDisplay::colourAt(unsigned long window, int x, int y) {
    if (!x_) return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x_, window, &attributes)) return std::nullopt;
    // Negative coordinates count from the far edge: x = -1 on an 800-wide window reads column 799.
    if (x < 0) x += attributes.width;
    if (y < 0) y += attributes.height;
    // Read from the screen, where the point is whatever covers it, as a user sees it.
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    const ::Window root = DefaultRootWindow(x_);
    if (!XTranslateCoordinates(x_, window, root, x, y, &rootX, &rootY, &child)) return std::nullopt;
    XWindowAttributes screen{};
    XGetWindowAttributes(x_, root, &screen);
    // A point off the screen has no pixel to read.
    if (rootX < 0 || rootY < 0 || rootX >= screen.width || rootY >= screen.height) return std::nullopt;
    XImage* image = XGetImage(x_, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Only the low 24 bits are kept, matching the 24-bit depth the server was started with.
    return static_cast<std::uint32_t>(pixel & 0xffffff);
}

}  // namespace nuvex::test
