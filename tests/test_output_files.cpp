// Output files: what each kind of target gets (a new name, a regular file, a
// symbolic link, a device, a named pipe, a directory), long names, stale
// temporary files, several files written as one, and the programs stopped
// by a signal while they write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "app/output_file.h"
#include "authoring/song_dump.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "process_watch.h"
#include "run_command.h"
#include "song_images.h"
#include "songc_helpers.h"

namespace sp {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string text(const fs::path& p) {
  const auto bytes = test::readBytes(p);
  return {bytes.begin(), bytes.end()};
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The last line of a command's messages, its newline kept: the error after
// the warnings that compiling the source printed.
std::string lastLine(const std::string& messages) {
  const size_t end = messages.size() > 0 ? messages.size() - 1 : 0;
  const size_t start = messages.rfind('\n', end == 0 ? 0 : end - 1);
  return start == std::string::npos ? messages : messages.substr(start + 1);
}

// A character device node like /dev/null (1,3) or /dev/full (1,7) in `dir`:
// made with mknod where allowed (as root), else the system's own.
fs::path deviceNode(const fs::path& dir, const char* name, unsigned minor) {
  const fs::path node = dir / name;
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
    const int fd = open(node.c_str(), O_WRONLY);
    if (fd >= 0) {
      close(fd);
      return node;
    }
    fs::remove(node);  // a file system mounted without devices
  }
  return fs::path("/dev") / name;
}

bool isCharacterDevice(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Writes `content` to `target` through writeOutputs; the error or "".
std::string writeOne(const fs::path& target, const std::string& content) {
  const OutputContent file{target.string(), {reinterpret_cast<const uint8_t*>(content.data()), content.size()}};
  std::string failed, error;
  return writeOutputs({&file, 1}, failed, error) ? "" : error;
}

TEST(FilePaths, DirectoryAndBaseName) {
  struct Case {
    const char* path;
    const char* directory;
    const char* base;
  };
  const Case cases[] = {{"out.wav", ".", "out.wav"},     {"/out.wav", "/", "out.wav"}, {"a/b/out.wav", "a/b", "out.wav"},
                        {"a//out.wav", "a/", "out.wav"}, {"dir/", "dir", ""},          {"", ".", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(fs_ops::directoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(fs_ops::baseNameOf(c.path), c.base) << c.path;
  }
}

TEST(OutputFile, EachKindOfTargetGetsTheBytesItShould) {
  TempDir dir;
  test::writeText(dir / "old.txt", "old");
  test::writeText(dir / "linked.txt", "old");
  fs::create_symlink("linked.txt", dir / "link");
  fs::create_symlink("sub/created.txt", dir / "dangling");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "adir");
  const fs::path null = deviceNode(dir.path(), "null", 3), full = deviceNode(dir.path(), "full", 7);
  const std::string longName = std::string(248, 'n') + ".wav";  // 252 bytes, a legal name

  struct Case {
    fs::path target;
    std::string error;  // "" for success
    fs::path readBack;  // where the content lands ("" for none)
  };
  const Case cases[] = {
      {dir / "new.txt", "", dir / "new.txt"},
      {dir / "old.txt", "", dir / "old.txt"},
      {dir / "link", "", dir / "linked.txt"},           // the file the link names
      {dir / "dangling", "", dir / "sub/created.txt"},  // a link to a missing file creates it
      {dir / longName, "", dir / longName},
      {null, "", ""},
      {full, "No space left on device", ""},
      {dir / "adir", "it is a directory", ""},
      {(dir / "adir").string() + "/", "the name ends in '/': a directory, not a file", ""},
      {(dir / "nodir").string() + "/", "the name ends in '/': a directory, not a file", ""},
      {dir / "nodir/x.txt", "No such file or directory", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeOne(c.target, "new"), c.error) << c.target;
    if (!c.readBack.empty()) {
      EXPECT_EQ(text(c.readBack), "new") << c.target;
    }
  }
  // The links stay links, the devices devices; no temporary file is left.
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_TRUE(isCharacterDevice(null));
  EXPECT_TRUE(isCharacterDevice(full));
  std::set<std::string> expected = {"old.txt", "linked.txt", "link", "dangling", "sub", "adir", "new.txt", longName};
  if (null.parent_path() == dir.path()) expected.insert({"null", "full"});
  EXPECT_EQ(namesIn(dir.path()), expected);
  EXPECT_EQ(namesIn(dir / "sub"), std::set<std::string>{"created.txt"});
}

// A replaced file keeps its permission bits, whatever the umask gives a new
// file (a private file stays private), and a link's target keeps its own; as
// root, which can give files away, the owner and group too.
TEST(OutputFile, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  struct Case {
    mode_t mode;
    bool throughLink;
  };
  const Case cases[] = {{0600, false}, {0640, false}, {0664, false}, {0755, false}, {0604, true}};
  for (const Case& c : cases) {
    const fs::path file = dir / "file.wav", link = dir / "link.wav";
    test::writeText(file, "old");
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (c.throughLink) fs::create_symlink("file.wav", link);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(file.c_str(), 4321, 8765), 0);
    }
    EXPECT_EQ(writeOne(c.throughLink ? link : file, "new"), "");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << std::oct << c.mode;
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 8765u);
    }
    EXPECT_EQ(text(file), "new");
    fs::remove(file);
    fs::remove(link);
  }
}

// In a sticky world-writable directory (/tmp) another user's link is not
// followed, as the system's protected_symlinks rule has it: it could aim a
// root render at any file. The user's own links and the directory owner's
// are. Giving a link away takes root.
TEST(OutputFile, AnotherUsersLinkInASharedDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link takes root";
  TempDir dir;
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  struct Case {
    uid_t linkOwner;
    uid_t directoryOwner;
    std::string error;
  };
  const Case cases[] = {
      {4321, 0, "a symbolic link of another user in a shared directory is not followed"},
      {4321, 4321, ""},  // the directory's owner
      {0, 4321, ""},     // the user's own
  };
  for (const Case& c : cases) {
    test::writeText(dir / "victim.txt", "precious");
    fs::create_symlink(dir / "victim.txt", shared / "out.wav");
    ASSERT_EQ(lchown((shared / "out.wav").c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(chown(shared.c_str(), c.directoryOwner, c.directoryOwner), 0);
    EXPECT_EQ(writeOne(shared / "out.wav", "new"), c.error) << c.linkOwner << " " << c.directoryOwner;
    EXPECT_EQ(text(dir / "victim.txt"), c.error.empty() ? "new" : "precious");
    EXPECT_TRUE(fs::is_symlink(shared / "out.wav"));
    fs::remove(shared / "out.wav");
  }
}

TEST(OutputFile, ANamedPipeIsWrittenThroughInOrder) {
  TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string content(300000, 'x');  // more than a pipe holds at once
  for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 26);
  std::string received;
  std::thread reader([&] { received = text(fifo); });
  EXPECT_EQ(writeOne(fifo, content), "");
  reader.join();
  EXPECT_TRUE(received == content);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"pipe"});
}

TEST(OutputFile, TemporaryNamesFitAndTellLongNamesApart) {
  struct Case {
    std::string base;
    std::string prefix;
  };
  const std::string a242(242, 'a');
  const Case cases[] = {
      {"song.wav", ".song.wav."}, {a242, "." + a242 + "."},  // the longest that fits as it is: 1 + 242 + 1 + 6 + 5 = 255
  };
  for (const Case& c : cases) EXPECT_EQ(temporaryPrefix(c.base), c.prefix) << c.base.size();

  // Longer: the start of the name, "~" and a hash; 255 bytes in all.
  const std::string x255(255, 'x'), y(251, 'x');
  for (const std::string& base : {std::string(243, 'a'), x255, y + ".wav", y + ".img"}) {
    const std::string prefix = temporaryPrefix(base);
    EXPECT_EQ(prefix.size() + 6 + 5, 255u) << base.size();
    EXPECT_EQ(prefix.substr(0, 234), "." + base.substr(0, 233));
    EXPECT_EQ(prefix[234], '~');
  }
  EXPECT_NE(temporaryPrefix(y + ".wav"), temporaryPrefix(y + ".img"));
  // A multi-byte character is not cut in two: "é" is 2 bytes at 232..233.
  const std::string accented = std::string(232, 'a') + "\xc3\xa9" + std::string(20, 'b');
  EXPECT_EQ(temporaryPrefix(accented).substr(0, 234), "." + std::string(232, 'a') + "~");

  EXPECT_TRUE(isTemporaryNameOf(".out.wav.aZ09bc.part", "out.wav"));
  EXPECT_FALSE(isTemporaryNameOf(".out.wav.backup", "out.wav"));
  EXPECT_FALSE(isTemporaryNameOf(".out.wav.abc-12.part", "out.wav"));
  EXPECT_FALSE(isTemporaryNameOf(".out.wav.abc1234.part", "out.wav"));
  EXPECT_FALSE(isTemporaryNameOf(".other.wav.abc123.part", "out.wav"));
}

TEST(OutputFile, StaleTemporaryFilesOfTheSameTargetAreRemovedLiveOnesKept) {
  TempDir dir;
  for (const char* name : {".out.wav.Stale1.part", ".out.wav.Live22.part", ".out.wav.backup", ".other.wav.Stale1.part"})
    test::writeText(dir / name, "temp");
  // A live writer holds its temporary file locked.
  const int live = open((dir / ".out.wav.Live22.part").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  EXPECT_EQ(writeOne(dir / "out.wav", "new"), "");
  close(live);
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"out.wav", ".out.wav.Live22.part", ".out.wav.backup", ".other.wav.Stale1.part"}));
}

TEST(OutputFile, SeveralFilesAreWrittenAllOrNone) {
  TempDir dir;
  test::writeText(dir / "a.txt", "old a");
  const std::string a = "new a", b = "new b";
  auto bytes = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // The second cannot be written: the first keeps its old content.
  {
    const OutputContent files[] = {{(dir / "a.txt").string(), bytes(a)}, {(dir / "nodir/b.txt").string(), bytes(b)}};
    std::string failed, error;
    EXPECT_FALSE(writeOutputs(files, failed, error));
    EXPECT_EQ(failed, (dir / "nodir/b.txt").string());
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(text(dir / "a.txt"), "old a");
  }
  // A device that fails after the files: none of the files is replaced.
  {
    const fs::path full = deviceNode(dir.path(), "full", 7);
    const OutputContent files[] = {{full.string(), bytes(b)}, {(dir / "a.txt").string(), bytes(a)}};
    std::string failed, error;
    EXPECT_FALSE(writeOutputs(files, failed, error));
    EXPECT_EQ(failed, full.string());
    EXPECT_EQ(text(dir / "a.txt"), "old a");
  }
  std::set<std::string> names = namesIn(dir.path());
  names.erase("full");
  EXPECT_EQ(names, std::set<std::string>{"a.txt"});
}

// A program run in `dir` with its output in files there, to be signalled.
class Running {
 public:
  Running(const fs::path& dir, std::vector<std::string> args) : dir_(dir) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open("../stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("../stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Woken by the files the program makes in `dir` and by its output.
    if (pid_ > 0) {
      watch_ = std::make_unique<test::ProcessWatch>(pid_);
      watch_->watchDirectory(dir.string());
      watch_->watchDirectory(dir.parent_path().string());
    }
  }
  ~Running() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until a file whose name `match` accepts is in the directory: true;
  // false when the program ended first. No time limit: ctest's TIMEOUT stops
  // a program that hangs.
  bool waitForFile(const std::function<bool(const std::string&)>& match) {
    return waitUntil([&] {
      for (const std::string& name : namesIn(dir_))
        if (match(name)) return true;
      return false;
    });
  }
  // Waits until the program's standard output holds `line`: true; false when
  // the program ended first.
  bool waitForOutput(const std::string& line) {
    return waitUntil([&] { return out().find(line) != std::string::npos; });
  }
  int signalAndWait(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = status;
    return status;
  }
  std::string err() const { return text(dir_.parent_path() / "stderr.txt"); }
  std::string out() const { return text(dir_.parent_path() / "stdout.txt"); }

 private:
  bool waitUntil(const std::function<bool()>& done) { return watch_ && watch_->waitUntil(done); }

  fs::path dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::unique_ptr<test::ProcessWatch> watch_;
};

bool isOutTemporary(const std::string& name) { return isTemporaryNameOf(name, "out.wav"); }

// Stopped while it renders the built-in song (seconds of work), songplayer
// removes its temporary file, keeps the old file and exits with 128 + signal.
TEST(OutputPrograms, ARenderStoppedBySignalLeavesTheOldFileAndExits128PlusSignal) {
  struct Case {
    int signal;
    int status;
    const char* name;
  };
  for (const Case c : {Case{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}}) {
    TempDir scratch;
    const fs::path dir = scratch / "work";
    fs::create_directory(dir);
    test::writeText(dir / "out.wav", "old");
    // Four threads: the workers take no signal, the main thread stops the render.
    Running player(dir, {SONGPLAYER_BINARY, "-render", "-o", "out.wav", "--threads", "4"});
    ASSERT_TRUE(player.waitForFile(isOutTemporary)) << c.name << ": no temporary file\n" << player.err();
    const int status = player.signalAndWait(c.signal);
    EXPECT_TRUE(WIFEXITED(status)) << c.name << " wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    EXPECT_EQ(player.err(), std::string("error: stopped by ") + c.name + ": out.wav is left as it was\n");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"out.wav"}) << c.name;
    EXPECT_EQ(text(dir / "out.wav"), "old");
  }
}

// Waiting for a pipe's reader, the render stops on a signal like any other:
// the pipe got nothing, 128 + signal.
TEST(OutputPrograms, ARenderWaitingForAPipesReaderStopsOnASignal) {
  TempDir scratch;
  const fs::path dir = scratch / "work";
  fs::create_directory(dir);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  Running player(dir, {SONGPLAYER_BINARY, "-render", "-o", "pipe"});
  // The line comes once the stop signals are handled, just before the pipe is opened.
  ASSERT_TRUE(player.waitForOutput("Output file is to \"pipe\"")) << player.err();
  const int status = player.signalAndWait(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  EXPECT_EQ(player.err(), "error: stopped by SIGTERM: pipe is left as it was\n");
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"pipe"});
}

// SIGKILL cannot be handled: the temporary file stays, and the next run for
// the same target removes it.
TEST(OutputPrograms, AfterSigkillTheNextRunOfTheSameTargetRemovesTheStaleFile) {
  TempDir scratch;
  const fs::path dir = scratch / "work";
  fs::create_directory(dir);
  test::writeBytes(dir / "tiny.img", songFileFromImage(ImageBuilder(137, 8, 10).build()));
  {
    // Four threads: the workers take no signal, the main thread stops the render.
    Running player(dir, {SONGPLAYER_BINARY, "-render", "-o", "out.wav", "--threads", "4"});
    ASSERT_TRUE(player.waitForFile(isOutTemporary)) << player.err();
    const int status = player.signalAndWait(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
  }
  std::set<std::string> names = namesIn(dir);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(isOutTemporary(*names.begin())) << *names.begin();
  const test::CommandRun r =
      test::runCommand("cd '" + dir.string() + "' && '" SONGPLAYER_BINARY "' -render --song tiny.img -o out.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"out.wav", "tiny.img"}));
}

TEST(OutputPrograms, TargetsThatCannotTakeTheSongAreReportedBeforeRendering) {
  TempDir dir;
  test::writeBytes(dir / "tiny.img", songFileFromImage(ImageBuilder(137, 8, 10).build()));
  fs::create_directory(dir / "adir");
  const std::string full = deviceNode(dir.path(), "full", 7).string();
  struct Case {
    std::string output;
    std::string error;
    bool rendered;  // the progress bar was drawn
  };
  const Case cases[] = {
      {"adir", "error: cannot write adir: it is a directory\n", false},
      {"adir/", "error: cannot write adir/: the name ends in '/': a directory, not a file\n", false},
      {"new/", "error: cannot write new/: the name ends in '/': a directory, not a file\n", false},
      {full, "error: cannot write " + full + ": No space left on device\n", true},
  };
  for (const Case& c : cases) {
    const test::CommandRun r = test::runCommand(
        "cd '" + dir.path().string() + "' && '" SONGPLAYER_BINARY "' -render --song tiny.img -o '" + c.output + "'");
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_EQ(r.err, c.error) << c.output;
    EXPECT_EQ(r.out.find("Rendering WAV") != std::string::npos, c.rendered) << c.output << "\n" << r.out;
  }
  std::set<std::string> names = namesIn(dir.path());
  names.erase("full");
  EXPECT_EQ(names, (std::set<std::string>{"adir", "tiny.img"}));
}

TEST(OutputPrograms, RendersIntoADeviceAPipeAndALongName) {
  TempDir dir;
  test::writeBytes(dir / "tiny.img", songFileFromImage(ImageBuilder(137, 8, 10).build()));
  const size_t wavBytes = 44 + 10 * 2414 * 4;
  const std::string null = deviceNode(dir.path(), "null", 3).string();
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = text(dir / "pipe"); });
  const std::string longName = std::string(248, 'n') + ".wav";
  for (const std::string& output : {null, std::string("pipe"), longName}) {
    const test::CommandRun r = test::runCommand("cd '" + dir.path().string() +
                                                "' && '" SONGPLAYER_BINARY "' -render --song tiny.img -o '" + output + "'");
    EXPECT_EQ(r.status, 0) << output << "\n" << r.err;
  }
  reader.join();
  EXPECT_EQ(received.size(), wavBytes);
  EXPECT_TRUE(received == text(dir / longName));
  EXPECT_EQ(fs::file_size(dir / longName), wavBytes);
  EXPECT_TRUE(isCharacterDevice(null));

  // Standard output's pipe by its /dev name (a link to "pipe:[N]", no path):
  // the pipe gets the WAV alone, the messages go to standard error.
  const test::CommandRun piped = test::runCommand(
      "(cd '" + dir.path().string() + "' && '" SONGPLAYER_BINARY "' -render --song tiny.img -o /dev/stdout | cat)");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == received) << piped.out.size() << " bytes\n" << piped.err;
  EXPECT_NE(piped.err.find("Output file is to \"/dev/stdout\""), std::string::npos) << piped.err;
}

TEST(OutputPrograms, SongcWritesAllOutputsOfACommandOrNone) {
  TempDir dir;
  const std::string songc = SONGC_BINARY;
  const std::string source = (test::songcFixtures() / "features.yaml").string();
  // The depfile cannot be written: no image either.
  test::CommandRun r = test::runCommand(songc + " build " + source + " -o " + (dir / "f.img").string() + " --depfile " +
                                        (dir / "nodir/f.d").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lastLine(r.err), (dir / "nodir/f.d").string() + ": cannot write: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir / "f.img"));

  // A dump on a disk that takes its small wave but not its larger source (a
  // file size limit stands in for the full disk): no file at all.
  ImageBuilder b(137, 8, 3000);
  std::vector<std::vector<uint8_t>> rows;
  for (int t = 0; t < 3000; ++t) rows.push_back({uint8_t(0x30 + t % 40), uint8_t(t % 2), uint8_t(t % 200), 0, 0});
  b.add({TypeSampler, 0, 3000, 1, rows, {test::testWave(0, 1), test::testWave(1, 1, 9)}});
  const std::vector<uint8_t> image = b.build();
  test::writeBytes(dir / "big.img", songFileFromImage(image));
  const DumpedSong dumped = dumpSong(parseSongImage(image), "big.img");
  size_t largestWave = 0;
  for (const auto& [name, bytes] : dumped.files) largestWave = std::max(largestWave, bytes.size());
  const size_t limitKiB = dumped.source.size() / 1024;
  ASSERT_GT(limitKiB * 1024, largestWave);
  ASSERT_GT(limitKiB, 0u);
  r = test::runCommand("bash -c \"trap '' XFSZ; ulimit -f " + std::to_string(limitKiB) + "; " + songc + " dump " +
                       (dir / "big.img").string() + " -o " + (dir / "out").string() + "\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write: File too large"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// Stopped while it waits for a pipe's reader, songc writes none of its files.
TEST(OutputPrograms, SongcStoppedWhileWritingWritesNoFile) {
  TempDir scratch;
  const fs::path dir = scratch / "work";
  fs::create_directory(dir);
  ASSERT_EQ(mkfifo((dir / "deps").c_str(), 0600), 0);
  const std::string source = (test::songcFixtures() / "features.yaml").string();
  Running songc(dir, {SONGC_BINARY, "build", source, "-o", "f.img", "--depfile", "deps"});
  // The image waits under its temporary name while the depfile's pipe has no reader.
  ASSERT_TRUE(songc.waitForFile([](const std::string& name) { return isTemporaryNameOf(name, "f.img"); })) << songc.err();
  const int status = songc.signalAndWait(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  EXPECT_EQ(lastLine(songc.err()), "stopped by SIGINT: no file written\n");
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"deps"});
}

}  // namespace
}  // namespace sp
