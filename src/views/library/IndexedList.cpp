#include "views/library/IndexedList.h"

#include <algorithm>
#include <vector>

namespace nuvex {

IndexedList::IndexedList(Make make, Bind bind, Activate activate)
    : make_(std::move(make)),
      bind_(std::move(bind)),
      activate_(std::move(activate)),
      items_(Gtk::StringList::create({})),
      factory_(Gtk::SignalListItemFactory::create()),
      list_(Gtk::NoSelection::create(items_), factory_) {
    factory_->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_child(*make_());
    });
    factory_->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        Gtk::Widget* row = item->get_child();
        const std::size_t index = item->get_position();
        bound_[row] = index;
        bind_(*row, index);
    });
    factory_->signal_unbind().connect(
        [this](const Glib::RefPtr<Gtk::ListItem>& item) { bound_.erase(item->get_child()); });
    // A pointer click is handled by the row itself, so that its buttons can keep their clicks; the
    // list only hears the keyboard's activation.
    list_.set_single_click_activate(false);
    list_.signal_activate().connect([this](guint position) {
        if (activate_) activate_(position);
    });
    list_.add_css_class("nuvex-library-list");
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_vexpand(true);
    set_child(list_);
}

IndexedList::~IndexedList() {
    // A list that GTK is finalizing has already lost its tick callbacks with its widgets.
    if (feeding_ && list_.gobj()) list_.remove_tick_callback(feeding_);
}

void IndexedList::reset(std::size_t count) {
    count_ = count;
    // The items carry nothing: a row is known by its position alone.
    items_->splice(0, items_->get_n_items(), std::vector<Glib::ustring>(std::min(count, kFirstRows)));
    if (!settled() && !feeding_) {
        feeding_ = list_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (feed_()) return true;
            feeding_ = 0;
            return false;
        });
    }
}

bool IndexedList::feed_() {
    const std::size_t told = items_->get_n_items();
    if (told >= count_) return false;
    const std::size_t next = told < kRowsBuiltAtMost ? std::min(count_, told + kRowsPerFrame) : count_;
    items_->splice(told, 0, std::vector<Glib::ustring>(next - told));
    return next < count_;
}

std::optional<std::size_t> IndexedList::indexOf(const Gtk::Widget& row) const {
    auto found = bound_.find(&row);
    if (found == bound_.end()) return std::nullopt;
    return found->second;
}

Gtk::Widget* IndexedList::rowAt(std::size_t index) const {
    for (const auto& [row, position] : bound_)
        if (position == index) return const_cast<Gtk::Widget*>(row);
    return nullptr;
}

}  // namespace nuvex
