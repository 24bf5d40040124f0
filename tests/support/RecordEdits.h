#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <vector>

namespace nuvex::test {

// Every edit of one field must make a record unequal to the original and hash apart from it and
// from every other edit: equality and hashing take every field into account.
template <class Record>
void expectEveryEditTells(const Record& base, const std::vector<std::function<void(Record&)>>& edits) {
    std::unordered_set<Record> set{base};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        Record changed = base;
        edits[i](changed);
        EXPECT_NE(changed, base) << "edit " << i;
        set.insert(changed);
    }
    EXPECT_EQ(set.size(), edits.size() + 1);
}

}  // namespace nuvex::test
