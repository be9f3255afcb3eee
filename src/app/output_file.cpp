/*
 * Writes output files so that a failure leaves the old content in place. open() resolves the
 * target and refuses directories. Devices and pipes are written through directly; anything else
 * gets a hidden temporary beside the target, after stale temporaries of the same name are cleared.
 * write and writeAt fill the file, finish closes it, commit renames the temporary over the target,
 * and discard closes and removes what was not committed. temporaryPrefix and isTemporaryNameOf
 * share one name pattern, which is how stale files are recognised. writeOutputs moves several
 * OutputFiles through these steps together, renaming none before all are written and finished.
 */
#include "app/output_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/stop_signals.h"

namespace sp {

namespace {

// The longest file name most file systems take, in bytes.
constexpr size_t MaxNameBytes = 255;
// isTemporaryNameOf accepts exactly this many letters or digits between the prefix and the suffix.
constexpr size_t RandomLetters = 6;
// What temporaryPrefix adds around the name: ".", ".", the random letters
// and the suffix.
constexpr size_t TemporaryNameExtra = 2 + RandomLetters + 5;
// Checks that the 5 counted above is the length of ".part".
static_assert(sizeof(".part") - 1 == 5);
// 255 - 13 = 242 bytes: the longest stem that still keeps the whole temporary name within
// MaxNameBytes.
constexpr size_t MaxStemBytes = MaxNameBytes - TemporaryNameExtra;
// Eight because the hash is printed as %08x.
constexpr size_t HashDigits = 8;

// FNV-1a, 32 bits: tells shortened names apart.
uint32_t nameHash(const std::string& name) {
  uint32_t h = 2166136261u;
  for (const unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

bool isAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string temporaryPrefix(const std::string& baseName) {
  std::string stem = baseName;
  if (stem.size() > MaxStemBytes) {
    // The start of the name, cut before a UTF-8 continuation byte, a "~" and
    // the hash of the whole name.
    size_t keep = MaxStemBytes - 1 - HashDigits;
    while (keep > 0 && (uint8_t(baseName[keep]) & 0xC0) == 0x80) --keep;
    // For a 300-byte name, keep starts at 242 - 1 - 8 = 233 and backs off past continuation bytes
    // so that no UTF-8 character is split; the stem is then at most 233 + 1 + 8 = 242 bytes.
    char hash[HashDigits + 1];
    // Nine bytes hold the eight digits and the terminating NUL, so snprintf does not truncate.
    std::snprintf(hash, sizeof hash, "%08x", nameHash(baseName));
    stem = baseName.substr(0, keep) + "~" + hash;
  }
  // Gives ".NAME."; createTemporary adds the random letters and the suffix after it.
  return "." + stem + ".";
}

bool isTemporaryNameOf(const std::string& name, const std::string& baseName) {
  const std::string prefix = temporaryPrefix(baseName);
  const std::string suffix = TemporarySuffix;
  // The exact length test comes first, so the compares and the letter loop below stay inside
  // `name`.
  if (name.size() != prefix.size() + RandomLetters + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + RandomLetters; ++i)
    if (!isAlphanumeric(name[i])) return false;
  return true;
}

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  finished_ = false;
  // A trailing separator is refused before any lookup, since such a path can only name a
  // directory.
  if (!path.empty() && std::strchr(fs_ops::PathSeparators, path.back())) {
    error = "the name ends in '/': a directory, not a file";
    return false;
  }
  fs_ops::PathKind kind;
  // target_ receives the path with links followed; kind tells what it names now.
  if (!fs_ops::resolveTarget(path, target_, kind, error)) return false;
  switch (kind) {
    case fs_ops::PathKind::Directory: error = "it is a directory"; return false;
    // Written through: there is no temporary and no rename, so what reaches the device or pipe
    // stays there.
    case fs_ops::PathKind::Other:
      through_ = true;
      handle_ = fs_ops::openThrough(target_, error);
      return handle_ != fs_ops::NoHandle;
    case fs_ops::PathKind::Missing:
    case fs_ops::PathKind::Regular: break;
  }
  through_ = false;
  const std::string directory = fs_ops::directoryOf(target_), base = fs_ops::baseNameOf(target_);
  // Leftover temporaries of this base name that no process holds are removed, matched by the same
  // rule that names the new one.
  fs_ops::removeUnlockedFiles(directory, [&](const std::string& name) { return isTemporaryNameOf(name, base); });
  handle_ = fs_ops::createTemporary(directory, temporaryPrefix(base), TemporarySuffix, temporary_, error);
  if (handle_ == fs_ops::NoHandle) return false;
  // Only an existing file has permissions to carry over to the temporary.
  if (kind == fs_ops::PathKind::Regular) fs_ops::keepPermissionsOf(target_, handle_);
  return true;
}

bool OutputFile::openStandardOutput(std::string& error) {
  discard();
  path_ = target_ = "-";
  finished_ = false;
  through_ = true;
  handle_ = fs_ops::openStandardOutput(error);
  return handle_ != fs_ops::NoHandle;
}

bool openOutputPath(OutputFile& file, const std::string& path, std::string& error) {
  return path == "-" ? file.openStandardOutput(error) : file.open(path, error);
}

bool OutputFile::writeAt(unsigned long long offset, const void* data, size_t bytes, std::string& error) {
  // A through output can never be seeked back, so writeAt is refused for it even while it is open.
  if (handle_ == fs_ops::NoHandle || through_) {
    error = through_ ? "cannot go back in a pipe or device" : "the file is not open";
    return false;
  }
  return fs_ops::writeAt(handle_, offset, data, bytes, error);
}

bool OutputFile::write(const void* data, size_t bytes, std::string& error) {
  if (handle_ == fs_ops::NoHandle) {
    error = "the file is not open";
    return false;
  }
  return fs_ops::writeAll(handle_, data, bytes, error);
}

bool OutputFile::finish(std::string& error) {
  if (finished_) return true;
  if (handle_ == fs_ops::NoHandle) {
    error = "the file is not open";
    return false;
  }
  // handle_ is cleared before the close, so neither discard nor a second finish closes the handle
  // again after a failure.
  const fs_ops::Handle h = handle_;
  handle_ = fs_ops::NoHandle;
  if (!fs_ops::syncAndClose(h, !through_, error)) return false;
  finished_ = true;
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!finish(error)) return false;
  // A through output has no temporary, so finishing it is the whole commit.
  if (through_) return true;
  if (!fs_ops::replaceFile(temporary_, target_, error)) return false;
  // Cleared so that discard, and so the destructor, cannot remove anything once the rename is
  // done.
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  fs_ops::closeQuietly(handle_);
  handle_ = fs_ops::NoHandle;
  if (!temporary_.empty()) fs_ops::removeFile(temporary_);
  temporary_.clear();
}

// Every file is opened before any byte is written, so a bad name fails with nothing written; on an
// early return the outputs' destructors discard their temporaries.
bool writeOutputs(std::span<const OutputContent> files, std::string& failedPath, std::string& error) {
  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (const OutputContent& f : files) {
    outputs.push_back(std::make_unique<OutputFile>());
    if (!openOutputPath(*outputs.back(), f.path, error)) {
      failedPath = f.path;
      return false;
    }
  }
  // Files under temporary names first, then those written through: a failure
  // in the first group leaves every output as it was.
  for (const bool through : {false, true}) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (outputs[i]->writesThrough() != through) continue;
      if (!outputs[i]->write(files[i].bytes.data(), files[i].bytes.size(), error)) {
        failedPath = files[i].path;
        return false;
      }
    }
  }
  // All on the disk before the first takes its place.
  for (size_t i = 0; i < files.size(); ++i) {
    if (!outputs[i]->finish(error)) {
      failedPath = files[i].path;
      return false;
    }
  }
  // A stop signal that arrived during the writes is honoured before any rename; the first file is
  // named even though none failed.
  if (StopSignals::pending() != 0 && !files.empty()) {
    failedPath = files.front().path;
    error = "stopped by a signal";
    return false;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!outputs[i]->commit(error)) {
      failedPath = files[i].path;
      return false;
    }
  }
  return true;
}

}  // namespace sp
