#include "views/library/IndexedList.h"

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

void IndexedList::reset(std::size_t count) {
    // The items carry nothing: a row is known by its position alone.
    items_->splice(0, items_->get_n_items(), std::vector<Glib::ustring>(count));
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
