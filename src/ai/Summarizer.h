#pragma once

#include <string>
#include <vector>

#include "content/Chunker.h"
#include "content/PageContext.h"
#include "models/AIModel.h"

namespace nuvex {

// How a summary of one page on one model is made: one request over the whole page ("stuff"), or a
// summary per section followed by one request that combines them ("map-reduce").
struct SummarizePlan {
    enum class Kind { stuff, mapReduce };

    Kind kind = Kind::stuff;
    int chunks = 0;  // the number of sections when map-reduce

    static SummarizePlan stuff() { return {}; }
    static SummarizePlan mapReduce(int chunks) { return {Kind::mapReduce, chunks}; }

    // "stuff" or "mapReduce(chunks: N)".
    std::string description() const;

    friend bool operator==(const SummarizePlan&, const SummarizePlan&) = default;
};

class Summarizer {
public:
    Summarizer() = delete;

    static constexpr double kBudgetFactor = 0.6;
    static constexpr int kDefaultOutputReserve = 4096;
    static constexpr int kBudgetFloor = 2000;
    static constexpr int kCharsPerToken = 4;
    static constexpr int kSectionTokens = 3000;
    static constexpr int kSectionOverlapTokens = 0;

    // The page's token budget on the model: 60 % of the context window less the output reserve,
    // never below the floor.
    static long long budget(const AIModel& model);
    static SummarizePlan plan(const PageContext& page, const AIModel& model);
    // The sections a map-reduce summary reads.
    static std::vector<Chunk> sections(const PageContext& page);

    static std::string mapPrompt(const Chunk& chunk, const std::string& title);
    static std::string reducePrompt(const std::vector<std::string>& partials, const std::string& title);
};

}  // namespace nuvex
