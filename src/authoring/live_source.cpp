#include "authoring/live_source.h"

#include <algorithm>

namespace sp {

LiveSource::LiveSource(std::filesystem::path source, CompileOptions options)
    : source_(std::move(source)), options_(options) {
  options_.regularFilesOnly = true;  // read again and again: never wait for a pipe
}

LiveSource::Stamp LiveSource::stampOf(const std::filesystem::path& file) {
  std::error_code ec;
  Stamp stamp;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (!ec) stamp.time = time;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec) stamp.size = size;
  return stamp;
}

bool LiveSource::compile() {
  // Stamps first: a change made while compiling is noticed at the next poll.
  std::vector<std::pair<std::filesystem::path, Stamp>> before;
  for (const auto& [file, stamp] : watched_) before.emplace_back(file, stampOf(file));
  if (before.empty()) before.emplace_back(source_, stampOf(source_));
  try {
    CompiledSong song = compileSongFile(source_, options_);
    watched_.clear();
    for (const std::filesystem::path& input : song.inputs) {
      auto it = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.first == input; });
      watched_.emplace_back(input, it != before.end() ? it->second : stampOf(input));
    }
    song_ = std::move(song);
    errors_.clear();
    return true;
  } catch (const SongSourceError& e) {
    // Watch what was watched, and the source; a new wave file is found once it compiles.
    watched_ = before;
    errors_ = e.text();
    return false;
  }
}

bool LiveSource::start() { return compile(); }

LiveSource::Change LiveSource::poll() {
  bool changed = false;
  for (const auto& [file, stamp] : watched_) changed = changed || stampOf(file) != stamp;
  if (!changed) return Change::None;
  return compile() ? Change::Recompiled : Change::Failed;
}

}  // namespace sp
