#pragma once

namespace nuvex {

// No popover of the process outlives its place on screen while it still counts as shown.
//
// GTK 4.8 gives a popover the window group's input grab when it shows it (gtk_popover_show calls
// gtk_grab_add) and gives the grab back only when the popover itself is hidden (gtk_popover_hide).
// A popover that leaves the screen any other way keeps the grab: its owner removed from the window
// or destroyed (a panel rebuilt, a tab's chip closed, a text field's context menu going with its
// field), or its owner hidden (a window closed, a view hidden behind another tab). GTK unmaps it but
// never hides it, the grab stays on a popover nobody sees, and from then on every key and click of
// every window in the group (all of the process's windows) goes to it.
//
// The guard watches every unmapping of every widget of the process, GTK's own popovers included
// (a menu button's, a text field's context menu, the engine's page menu): a popover unmapped while
// it still counts as shown is popped down there and then, which releases the grab. A popover leaving
// the screen is also reported to the keyboard keeper of its window (see KeyboardKeeper).
class PopoverGuard {
public:
    // Installs the guard for the process; later calls do nothing. Main thread only.
    static void install();
};

}  // namespace nuvex
