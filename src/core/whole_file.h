#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/file_io.h"

namespace morvane {

// A file larger than its reader takes: `size` is the size that was seen.
class FileTooLarge : public file_io::Error {
  public:
    FileTooLarge(std::uintmax_t size);
    std::uintmax_t size;
};

// The whole of the regular file at `path`, read as file_io::Reader opens it:
// without waiting, and refusing a folder, device, FIFO or pipe. A file of
// more than `max_bytes`, when opened or as it grows while it is read, throws
// FileTooLarge before more of it is held in memory; other failures throw
// file_io::Error.
std::string read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Replaces the file at `path` with `bytes` in one step, so that a reader sees
// the old file or the new one and never part of either; the new file is on
// the disk before it takes the old one's place. A symbolic link at `path` is
// refused, or written through as `links` allows, to the file it ends at, and
// keeps pointing there; the file keeps its permissions. The bytes go first to a temporary beside
// it, created only where no file or link stood, so nothing planted is written over. Throws
// file_io::Error, leaving no temporary behind.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes, Links links);

}  // namespace morvane
