#pragma once

typedef struct _GtkWindow GtkWindow;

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
//
// The grab is the window group's, and every window of the process is in one group: a popover left
// open in a window behind takes the keys typed in the one in front. So when the program itself
// brings a window to the front (a later launch hands it addresses), the popovers of every other
// window are popped down first (leaveTo).
class PopoverGuard {
public:
    // Installs the guard for the process; later calls do nothing. Main thread only.
    static void install();

    // Pops down the popovers shown in every window of the process but `front`, which the program
    // is about to bring to the front. All the process's windows share one group, so a menu left
    // open behind keeps taking the keys typed at the window in front.
    static void leaveTo(GtkWindow* front);
};

}  // namespace nuvex
