#pragma once

#include <filesystem>
#include <string_view>

namespace morvane {

// Replaces the file at `path` with `bytes` in one step, so that a reader sees
// the old file or the new one and never part of either; the new file is on
// the disk before it takes the old one's place. A symbolic link at `path` is
// written through, to the file it ends at, and keeps pointing there; the
// file keeps its permissions. The bytes go first to a temporary beside it,
// created only where no file or link stood, so nothing planted is written
// over. Throws file_io::Error, leaving no temporary behind.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvane
