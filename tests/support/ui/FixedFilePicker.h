#pragma once

#include <optional>
#include <string>
#include <vector>

#include "views/shared/FilePicker.h"

namespace nuvex::test {

// A picker that answers at once with a path fixed by the test, or with a cancel, and records
// every question it was asked.
class FixedFilePicker final : public FilePicker {
public:
    struct Request {
        bool save = false;
        std::string title;
        std::string suggestedName;
        FilePickerFilter filter;
    };

    explicit FixedFilePicker(std::optional<std::string> answer = std::nullopt) : answer_(std::move(answer)) {}

    void answerWith(std::optional<std::string> answer) { answer_ = std::move(answer); }
    const std::vector<Request>& requests() const { return requests_; }

    void chooseFileToOpen(Gtk::Window*, const std::string& title, const FilePickerFilter& filter,
                          Done done) override {
        requests_.push_back({false, title, {}, filter});
        done(answer_);
    }

    void chooseFileToSave(Gtk::Window*, const std::string& title, const std::string& suggestedName,
                          const FilePickerFilter& filter, Done done) override {
        requests_.push_back({true, title, suggestedName, filter});
        done(answer_);
    }

private:
    std::optional<std::string> answer_;
    std::vector<Request> requests_;
};

}  // namespace nuvex::test
