/*
 * Keeps the tab strip's chips in step with the tab manager. On every change to the list or to the
 * active tab, sync_ walks the tabs in order, reuses the chip already made for each id or makes a
 * new one, and places each chip right after the previous one. It then removes the chips whose tabs
 * are gone. Between syncs, chips_ maps each listed tab id to its chip.
 */
#include "views/browser/TabBarView.h"

#include "browser/TabManager.h"
#include "views/Accessible.h"
#include "views/browser/TabChip.h"

namespace nuvex {

TabBarView::TabBarView(TabManager& tabs) : tabs_(tabs) {
    accessible::setRole(row_, GTK_ACCESSIBLE_ROLE_TAB_LIST);
    accessible::setName(row_, "Tabs");
    add_css_class("nuvex-tabbar");
    set_size_request(-1, kHeight);
    set_vexpand(false);
    // EXTERNAL on both axes shows no scrollbars, but the content can still be scrolled, here to
    // bring the active chip into view.
    scroller_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::EXTERNAL);
    scroller_.set_size_request(-1, kHeight);
    scroller_.set_hexpand(true);
    row_.set_margin_start(8);
    row_.set_margin_end(8);
    row_.set_valign(Gtk::Align::CENTER);
    scroller_.set_child(inSight_);
    append(scroller_);

    listConnection_ = tabs_.tabsChanged().connect([this] { sync_(); });
    activeConnection_ = tabs_.activeTabID.changed().connect([this] { sync_(); });
    sync_();
}

TabBarView::~TabBarView() = default;

std::vector<TabChip*> TabBarView::chips() const {
    std::vector<TabChip*> out;
    // get_first_child is not const, so this const accessor casts the constness away to walk the
    // row.
    auto& row = const_cast<Gtk::Box&>(row_);
    for (auto* child = row.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* chip = dynamic_cast<TabChip*>(child)) out.push_back(chip);
    }
    return out;
}

void TabBarView::sync_() {
    std::map<Uuid, TabChip*> kept;
    Gtk::Widget* previous = nullptr;
    for (const auto& tabPtr : tabs_.tabs()) {
        Tab& tab = *tabPtr;
        TabChip* chip = nullptr;
        if (auto it = chips_.find(tab.id()); it != chips_.end()) {
            chip = it->second;
            // Taking each reused chip out of chips_ leaves behind only the chips of tabs that are
            // no longer listed.
            chips_.erase(it);
            if (previous)
                row_.reorder_child_after(*chip, *previous);
            else
                row_.reorder_child_at_start(*chip);
        } else {
            const Uuid id = tab.id();
            chip = Gtk::make_managed<TabChip>(
                tab,
                TabChip::Actions{
                    // The manager ignores an id that is gone, so a late click cannot select a closed tab.
                    .select = [this, id] { tabs_.selectTab(id); },
                    .close = [this, id] { tabs_.closeTab(id); },
                    .togglePin = [this, id] { tabs_.togglePin(id); },
                });
            if (previous)
                row_.insert_child_after(*chip, *previous);
            else
                row_.prepend(*chip);
        }
        const bool active = tabs_.activeTabID.get() == tab.id();
        chip->setActive(active);
        if (active) inSight_.reveal(*chip);
        kept[tab.id()] = chip;
        previous = chip;
    }
    // Whatever is left in chips_ belongs to closed tabs; the row is the only parent of these
    // managed chips, so removing them lets GTK destroy them.
    for (auto& [id, chip] : chips_) row_.remove(*chip);
    chips_ = std::move(kept);
}

}  // namespace nuvex
