#pragma once

#include <string>

namespace nuvex {

// Where a window's tabs record the pages they finish loading.
class HistoryRecorder {
public:
    virtual ~HistoryRecorder() = default;
    virtual void record(const std::string& url, const std::string& title) = 0;
};

}  // namespace nuvex
