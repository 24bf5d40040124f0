#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuvex::test {

// One object of this process's accessibility tree, as a screen reader reads it over AT-SPI.
struct AccessibleNode {
    int role = 0;          // the AT-SPI role number (AtspiRole)
    std::string roleName;  // the role as the toolkit names it: "button", "text box", ...
    std::string name;      // what a screen reader announces for the object
    std::string where;     // the chain of names and roles from the window down, for messages
    int parentRole = 0;    // the AT-SPI role of the object it lies in
    std::uint64_t states = 0;  // its AT-SPI state set, one bit per AtspiStateType

    bool has(int state) const { return (states >> state) & 1u; }
};

// AT-SPI role and state numbers (AtspiRole, AtspiStateType) that tests look for.
namespace atspi {
inline constexpr int pageTab = 37;
inline constexpr int pageTabList = 38;
inline constexpr int pushButton = 43;
inline constexpr int selectable = 22;
inline constexpr int selected = 23;
}  // namespace atspi

struct AccessibleTree {
    std::vector<AccessibleNode> nodes;
    std::string error;  // why the tree could not be read; empty when it was
};

// Reads the accessibility tree this process publishes on the AT-SPI bus, from its windows down,
// through the same D-Bus calls a screen reader makes. GTK answers those calls on the main context,
// so the walk runs on a worker while this iterates the main context. Every call has a time limit,
// so a missing accessibility bus gives an error instead of a hang. NO_AT_BRIDGE, which the test
// scripts set, only silences GTK 3's bridge: GTK 4 publishes its tree whatever it says (only
// GTK_A11Y=none turns that off), starting the bus through at-spi2-core's launcher on first use.
AccessibleTree readAccessibleTree();
// The same for the program running as process `pid`, as a screen reader reads any application.
AccessibleTree readAccessibleTree(int pid);

// Whether `role` is one a user clicks, toggles, picks or types into, and so must carry a name.
bool isControlRole(int role);

// Whether `name` is no name at all as far as a listener is concerned: empty, or the toolkit's class
// name that GTK reads out when a control was never named ("gtkmm__GtkButton", "GtkText").
bool isMissingName(const std::string& name);

}  // namespace nuvex::test
