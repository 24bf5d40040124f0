#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/Uuid.h"

namespace nuvex {

// Identifies the engine's download behind a row; only compared, never dereferenced.
using DownloadKey = const void*;

// One download of a window, as the downloads panel shows it.
struct DownloadItem {
    enum class State { inProgress, finished, failed };

    Uuid id;
    DownloadKey downloadID = nullptr;
    std::string filename;                          // last component of the destination
    std::optional<std::filesystem::path> fileURL;  // the destination; always set once chosen
    std::int64_t receivedBytes = 0;
    std::int64_t totalBytes = -1;  // below 1 while the size is unknown
    State state = State::inProgress;

    friend bool operator==(const DownloadItem&, const DownloadItem&) = default;
};

}  // namespace nuvex
