#pragma once

namespace nuvex {

// The part of a tab's AI runner that the tab drives itself: a navigation stops the running request.
class AIRunner {
public:
    virtual ~AIRunner() = default;
    virtual void cancel() = 0;
};

}  // namespace nuvex
