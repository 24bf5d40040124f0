/*
 * Builds the vertical tab column, a header with a title and a new-tab button over a scrolled list,
 * and keeps the list's VerticalTabRow widgets matched to TabManager's tabs. sync_ runs on each
 * list or active-tab change and walks the tabs in order. A row found by tab id in rows_ is reused
 * and moved after the previous one; otherwise a new managed row is made that selects or closes
 * that id. The active row is marked and revealed, and rows left in rows_ belong to tabs that are
 * gone. applyLayout_ sets spacing from the density on each theme change.
 */
#include "views/browser/VerticalTabBarView.h"

#include "browser/TabManager.h"
#include "design/ThemeEngine.h"
#include "views/Accessible.h"
#include "views/browser/VerticalTabRow.h"

namespace nuvex {

VerticalTabBarView::VerticalTabBarView(TabManager& tabs, ThemeEngine& theme, std::function<void()> onNewTab)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), tabs_(tabs), theme_(theme), onNewTab_(std::move(onNewTab)) {
    accessible::setRole(list_, GTK_ACCESSIBLE_ROLE_TAB_LIST);
    accessible::setName(list_, "Tabs");
    add_css_class("nuvex-vtabbar");
    set_size_request(kWidth, -1);
    set_hexpand(false);
    set_vexpand(true);

    column_.set_margin(8);
    column_.set_hexpand(true);
    append(column_);
    // The hairline along the trailing edge.
    trailingEdge_.add_css_class("nuvex-hairline");
    trailingEdge_.set_size_request(1, -1);
    append(trailingEdge_);

    header_.add_css_class("nuvex-vtab-header");
    header_.set_margin_bottom(4);
    headerTitle_.set_xalign(0);
    headerTitle_.set_hexpand(true);
    header_.append(headerTitle_);
    newTab_.setTooltip("New tab");
    newTab_.signal_clicked().connect([this] {
        if (onNewTab_) onNewTab_();
    });
    header_.append(newTab_);
    column_.append(header_);

    // EXTERNAL shows no vertical scrollbar yet lets the content be taller than the view, so it can
    // still be scrolled; horizontal scrolling is off.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroller_.set_vexpand(true);
    // The scroller holds inSight_, which was built around list_, rather than list_ itself.
    scroller_.set_child(inSight_);
    list_.set_valign(Gtk::Align::START);
    column_.append(scroller_);

    listConnection_ = tabs_.tabsChanged().connect([this] { sync_(); });
    activeConnection_ = tabs_.activeTabID.changed().connect([this] { sync_(); });
    themeConnection_ = theme_.signalChanged().connect([this] { applyLayout_(); });
    applyLayout_();
    sync_();
}

VerticalTabBarView::~VerticalTabBarView() = default;

int VerticalTabBarView::spacing(const ThemeEngine& theme) {
    return theme.layout().density == Density::compact ? 4 : 8;
}

void VerticalTabBarView::applyLayout_() {
    const int s = spacing(theme_);
    column_.set_spacing(s);
    list_.set_spacing(s);
}

std::vector<VerticalTabRow*> VerticalTabBarView::rows() const {
    std::vector<VerticalTabRow*> out;
    auto& list = const_cast<Gtk::Box&>(list_);
    // Children are walked in widget order, which after sync_ is the TabManager's tab order;
    // anything that is not a VerticalTabRow is skipped.
    for (auto* child = list.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* row = dynamic_cast<VerticalTabRow*>(child)) out.push_back(row);
    }
    return out;
}

void VerticalTabBarView::sync_() {
    std::map<Uuid, VerticalTabRow*> kept;
    Gtk::Widget* previous = nullptr;
    for (const auto& tabPtr : tabs_.tabs()) {
        Tab& tab = *tabPtr;
        VerticalTabRow* row = nullptr;
        if (auto it = rows_.find(tab.id()); it != rows_.end()) {
            row = it->second;
            // Taking the found row out of rows_ leaves only the rows of vanished tabs in rows_
            // when the loop ends.
            rows_.erase(it);
            // Placing each row after the previous one makes widget order follow tab order: rows C,
            // A, B for tabs A, B, C become A at the start, then B after A, then C after B.
            if (previous)
                list_.reorder_child_after(*row, *previous);
            else
                list_.reorder_child_at_start(*row);
        } else {
            const Uuid id = tab.id();
            // The callbacks capture the tab's id rather than the Tab, so select and close go
            // through TabManager by id.
            row = Gtk::make_managed<VerticalTabRow>(
                tab, [this, id] { tabs_.selectTab(id); }, [this, id] { tabs_.closeTab(id); });
            if (previous)
                list_.insert_child_after(*row, *previous);
            else
                list_.prepend(*row);
        }
        const bool active = tabs_.activeTabID.get() == tab.id();
        row->setActive(active);
        // The active row is revealed on every sync, including one where only the order changed.
        if (active) inSight_.reveal(*row);
        kept[tab.id()] = row;
        previous = row;
    }
    for (auto& [id, row] : rows_) list_.remove(*row);
    // From here on rows_ maps exactly the current tabs' ids to their rows.
    rows_ = std::move(kept);
}

}  // namespace nuvex
