/*
 * Compiles a YAML song source into a song image, collecting errors and warnings with their source
 * lines. compileSongText runs a Compiler. Its run() loads the YAML and reads the song header
 * first, because tempo and length feed every later read. It then reads machine heads, machine
 * bodies, connections and order, and builds the image through ImageBuilder. SourceReader::attempt
 * contains one failing step so that later parts are still checked; throwErrors stops at the points
 * where what follows depends on what failed. The built image is parsed back, and the lost-signal,
 * unheard-machine and unset-parameter warnings are derived from that parsed layout.
 */
#include "authoring/song_source.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/note_cell.h"
#include "authoring/source_machine.h"
#include "authoring/source_reader.h"
#include "format/file_read.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "format/song_info.h"
#include "machines/machine_params.h"

namespace sp {

// A line of 0 or below means no known line, so the text is "FILE: message" instead of "FILE:LINE:
// message".
std::string SourceMessage::text() const {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

namespace {

// Messages are joined with newlines between them and no trailing newline.
std::string joinedText(const std::vector<SourceMessage>& all) {
  std::string text;
  for (const SourceMessage& m : all) text += (text.empty() ? "" : "\n") + m.text();
  return text;
}

}  // namespace

// The base class is built from all before all is moved into all_. text_ is then built again from
// all_, after the move.
SongSourceError::SongSourceError(std::vector<SourceMessage> all)
    : std::runtime_error(joinedText(all)), all_(std::move(all)), text_(joinedText(all_)) {}

namespace {

// This limit covers 254 machines plus the master; readMachines checks the list size plus one
// against it.
constexpr int MaxMachines = 255;
constexpr int MaxConnections = 255;
// A connection written without an amount gets this value.
constexpr int FullAmount = 255;  // a connection's gain of 1.0

// A connection and the source line that made it.
struct SourceConnection {
  Connection connection;
  // The line is kept so that warnings computed after the image is built can still point at the
  // source.
  int line;
};

// Compiles one song source: the song header, the master and the machines
// (every head first, then every body), their rows, the connections and the
// processing order, then the warnings about what the image will do. Each part
// is read on its own, so that the mistakes of all of them are reported.
class Compiler {
 public:
  // The text is kept in text_ so that load() can rescan it line by line for tabs after a YAML
  // failure.
  Compiler(const std::string& text, const std::filesystem::path& path, const CompileOptions& options)
      : text_(text), source_(text, path, options) {}

  CompiledSong run();

 private:
  // The YAML document; a syntax error names its line, and every line
  // indented with a tab.
  YAML::Node load();
  void readSong(const YAML::Node& song);
  void readMachines(const YAML::Node& list);
  // The master's tempo at tick 0 is the song's: written into its first row
  // unless the source writes it there itself (the same value, or listed as
  // unchecked) or leaves it alone ('.').
  void masterFollowsSongTempo();
  void addMachines(ImageBuilder& builder);
  std::vector<SourceConnection> readConnections(const YAML::Node& list);
  // The processing order: the source's (checked, with the master added at
  // the end) or the machines in their order; warns about places used twice
  // and machines that never run.
  std::vector<uint8_t> readOrder(const YAML::Node& root, const std::vector<SourceConnection>& connections);
  // "it goes after 'a'" for a machine missing from `order`: after the machines
  // that feed it, before those it feeds.
  std::string placeInOrder(int machine, const std::vector<uint8_t>& order,
                           const std::vector<SourceConnection>& connections) const;
  void warnAboutLostSignals(const SongLayout& song, const std::vector<SourceConnection>& connections);
  // Machines that run but whose signal never reaches the master.
  void warnAboutUnheardMachines(const SongLayout& song);
  int machineIndex(const std::string& name, int line, const char* what) const;
  const std::string& nameOf(int machine) const { return machine == 0 ? master_.name : machines_[size_t(machine - 1)].name; }

  std::string text_;
  SourceReader source_;
  // These stay zero until readSong sets them. The line fields let the master's tempo check name
  // where the song gave its tempo.
  int beatsPerMinute_ = 0, ticksPerBeat_ = 0;
  int beatsPerMinuteLine_ = 0, ticksPerBeatLine_ = 0;
  // The length is passed to every MachineReader, which reads machine rows against it.
  long long length_ = 0;
  MachineDef master_;
  std::vector<MachineDef> machines_;  // machine 1 first
};

YAML::Node Compiler::load() {
  try {
    return YAML::Load(text_);
  } catch (const YAML::Exception& e) {
    // A tab in the indentation is the likeliest cause, and YAML's own message
    // does not say so: name every such line instead.
    std::istringstream in(text_);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const size_t content = line.find_first_not_of(" \t");
      const size_t tab = line.find('\t');
      // Only a tab before the first non-blank character counts. Lines that are empty or all
      // whitespace have content == npos and are skipped. Each tab line is reported in its own
      // attempt, so all of them are collected.
      if (tab != std::string::npos && tab < content && content != std::string::npos)
        source_.attempt([&] {
          source_.fail(number, "a tab in the indentation (column " + std::to_string(tab + 1) +
                                   "): YAML indents with spaces only; replace the tab with spaces");
        });
    }
    // When tab lines were found, their errors are thrown here in place of YAML's message. Only
    // without any does the syntax error itself reach the user.
    source_.throwErrors();
    source_.fail(e.mark.line >= 0 ? e.mark.line + 1 : 0, "YAML syntax: " + e.msg);
  }
}

void Compiler::readSong(const YAML::Node& song) {
  source_.checkKeys(song, "song", {"beatsPerMinute", "ticksPerBeat", "length"});
  for (const char* key : {"beatsPerMinute", "ticksPerBeat", "length"})
    if (!song[key]) source_.fail(SourceReader::lineOf(song), std::string("song: '") + key + "' is missing");
  source_.attempt([&] { beatsPerMinute_ = int(source_.integer(song["beatsPerMinute"], "beatsPerMinute", 1, 255)); });
  source_.attempt([&] { ticksPerBeat_ = int(source_.integer(song["ticksPerBeat"], "ticksPerBeat", 1, 255)); });
  source_.throwErrors();  // everything else depends on these
  // The length is read only after the tempo is set, so reading it can rely on that tempo.
  source_.setTempo({beatsPerMinute_, ticksPerBeat_});
  // The length is bounded to the 32-bit range so that the int(length_) passed to ImageBuilder in
  // run() keeps its value.
  source_.attempt([&] { length_ = source_.length(song["length"], "length", INT32_MIN, INT32_MAX); });
  source_.throwErrors();
  beatsPerMinuteLine_ = SourceReader::lineOf(song["beatsPerMinute"]);
  ticksPerBeatLine_ = SourceReader::lineOf(song["ticksPerBeat"]);
  // A negative length is allowed and only warned about.
  if (length_ < 0)
    source_.warn(SourceReader::lineOf(song["length"]), "the song length is negative: the song renders no ticks");
}

void Compiler::readMachines(const YAML::Node& list) {
  if (!list.IsSequence()) source_.fail(SourceReader::lineOf(list), "machines: expected a list of machines");
  // The master counts toward the limit, so a list of 254 machines passes and one of 255 fails.
  if (list.size() + 1 > size_t(MaxMachines))
    source_.fail(SourceReader::lineOf(list), "too many machines: a song holds at most 254 besides the master");
  for (const auto& node : list) {
    MachineDef m;
    m.line = SourceReader::lineOf(node);
    // A machine whose head failed is still kept, marked broken, so the indices and names of the
    // machines after it stay aligned. run() then skips its body.
    m.broken = !source_.attempt([&] { MachineReader(source_, m, length_).readHead(node); });
    // The duplicate-name check runs in its own attempt, so the machine is pushed even when its
    // name clashes. Empty names are never reported as duplicates.
    source_.attempt([&] {
      for (const MachineDef& other : machines_)
        if (!m.name.empty() && other.name == m.name)
          source_.fail(SourceReader::lineOf(node["name"]),
                       "machine name '" + m.name + "' is used twice (first on line " + std::to_string(other.line) + ")");
    });
    machines_.push_back(std::move(m));
  }
}

void Compiler::masterFollowsSongTempo() {
  // With a set row count, the master has rows only if that count is positive; otherwise it has
  // rows only if lastWritten is nonnegative. Without rows, nothing is written or checked.
  const bool hasRows = master_.rows ? *master_.rows > 0 : master_.lastWritten >= 0;
  if (!hasRows) return;
  struct Tempo {
    const char* name;
    int value;
    int line;
  };
  for (const Tempo& t : {Tempo{"ticksPerBeat", ticksPerBeat_, ticksPerBeatLine_},
                         Tempo{"beatsPerMinute", beatsPerMinute_, beatsPerMinuteLine_}}) {
    const ParamInfo& p = *master_.params->find(t.name);
    if (master_.leftAtStart.count(t.name)) continue;
    const std::optional<Write> written = master_.writeAt(0, master_.params->byteIndex(p, 0));
    if (!written) {
      MachineReader(source_, master_, length_).writeAtStart(p, t.value, t.line);
    } else if (written->value != t.value && !master_.unchecked.count(t.name)) {
      source_.attempt([&] {
        source_.fail(written->line, std::string("master: ") + t.name + " " + std::to_string(written->value) +
                                        " at tick 0 differs from the song's " + t.name + " " + std::to_string(t.value) +
                                        " on line " + std::to_string(t.line) +
                                        ": give the tempo once, in 'song' (the master follows it)");
      });
    }
  }
}

void Compiler::addMachines(ImageBuilder& builder) {
  std::vector<std::array<uint8_t, 3>> masterRows;
  // Only the first three bytes of each master row reach the builder.
  for (const auto& row : MachineReader(source_, master_, length_).finishRows())
    masterRows.push_back({row[0], row[1], row[2]});
  builder.masterRows(std::move(masterRows));
  for (MachineDef& m : machines_)
    builder.add(
        {m.params->type, m.startTick, m.endTick, m.trackCount, MachineReader(source_, m, length_).finishRows(), m.waves});
}

int Compiler::machineIndex(const std::string& name, int line, const char* what) const {
  // "master" always resolves to 0 before the list is searched.
  if (name == "master") return 0;
  for (size_t i = 0; i < machines_.size(); ++i)
    if (machines_[i].name == name) return int(i + 1);
  std::vector<std::string> names = {"master"};
  for (const MachineDef& m : machines_) names.push_back(m.name);
  // No value follows this fail, so it ends the caller's step. The message lists a suggestion drawn
  // from every known name, with the master first.
  source_.fail(line, std::string(what) + " names unknown machine '" + name + "'" + suggestion(name, names));
}

std::vector<SourceConnection> Compiler::readConnections(const YAML::Node& list) {
  if (!list.IsSequence())
    source_.fail(SourceReader::lineOf(list), "connections: expected a list like '- drums -> hall 200'");
  if (list.size() > size_t(MaxConnections))
    source_.fail(SourceReader::lineOf(list),
                 "too many connections: a song holds at most 255, not " + std::to_string(list.size()));
  std::vector<SourceConnection> connections;
  for (const auto& item : list)
    source_.attempt([&] {
      const std::string text = source_.scalar(item, "connection");
      const int line = SourceReader::lineOf(item);
      const size_t arrow = text.find("->");
      // Without an arrow the left text is empty, so left.size() is 0 and the format error below
      // fires. For example, "drums hall" fails that way.
      const std::vector<std::string> left = splitWords(text.substr(0, arrow == std::string::npos ? 0 : arrow));
      const std::vector<std::string> right =
          arrow == std::string::npos ? std::vector<std::string>{} : splitWords(text.substr(arrow + 2));
      // "a -> b" and "a -> b 200" pass. "a b -> c", "a ->" and "a -> b 1 2" fail.
      if (left.size() != 1 || right.empty() || right.size() > 2)
        source_.fail(line, "connection '" + text + "': write 'SOURCE -> DESTINATION' or 'SOURCE -> DESTINATION AMOUNT'");
      int amount = FullAmount;
      if (right.size() == 2) amount = int(source_.integer(right[1], line, "connection '" + text + "': the amount", 0, 255));
      // An unknown name fails only this entry, because each entry runs in its own attempt and all
      // bad connections get reported.
      const Connection c{machineIndex(left[0], line, "connection"), machineIndex(right[0], line, "connection"), amount};
      connections.push_back({c, line});
    });
  return connections;
}

std::string Compiler::placeInOrder(int machine, const std::vector<uint8_t>& order,
                                   const std::vector<SourceConnection>& connections) const {
  // The last listed machine that feeds it, and the first that it feeds.
  int after = -1, before = int(order.size());
  for (const SourceConnection& s : connections)
    for (int k = 0; k < int(order.size()); ++k) {
      // The master (0) is never taken as a neighbour for placing a machine.
      if (s.connection.destination == machine && s.connection.source == order[size_t(k)] && order[size_t(k)] != 0)
        after = std::max(after, k);
      if (s.connection.source == machine && s.connection.destination == order[size_t(k)] && order[size_t(k)] != 0)
        before = std::min(before, k);
    }
  const bool feeds = before < int(order.size()), fed = after >= 0;
  auto name = [&](int k) { return "'" + nameOf(order[size_t(k)]) + "'"; };
  // Example: 'a' at place 3 feeds the machine while the machine feeds 'b' at place 1, so no place
  // fits both.
  if (fed && feeds && after > before)
    return "it must come after " + name(after) + ", which feeds it, and before " + name(before) + ", which it feeds, but " +
           name(before) + " comes first";
  if (fed && feeds) return "it goes after " + name(after) + " and before " + name(before);
  if (fed) return "it goes after " + name(after);
  if (feeds) return "it goes before " + name(before);
  return "it can go anywhere: nothing connects it to a listed machine";
}

std::vector<uint8_t> Compiler::readOrder(const YAML::Node& root, const std::vector<SourceConnection>& connections) {
  const int n = int(machines_.size()) + 1;
  std::vector<uint8_t> order;
  int orderLine = 0;
  if (root["order"]) {
    const YAML::Node& list = root["order"];
    orderLine = SourceReader::lineOf(list);
    if (!list.IsSequence()) source_.fail(orderLine, "order: expected a list of machine names");
    std::vector<int> lines;
    bool known = true;
    for (const auto& item : list)
      known = source_.attempt([&] {
        const int line = SourceReader::lineOf(item);
        order.push_back(uint8_t(machineIndex(source_.scalar(item, "order"), line, "the processing order")));
        lines.push_back(line);
      }) && known;
    // With an unknown name the indices are incomplete, so no count or placement checks are made.
    // The errors are already recorded.
    if (!known) return {};
    // A list one entry short is taken to omit the master, which is appended as 0. With three
    // machines besides the master, three entries become four ending in 0.
    if (int(order.size()) == n - 1) order.push_back(0);
    // A list still too short gets one error per missing machine, each with a hint for where it
    // belongs.
    if (int(order.size()) < n) {
      // Name every machine that is missing and where it would go.
      for (int i = 1; i < n; ++i)
        if (std::find(order.begin(), order.end(), uint8_t(i)) == order.end())
          source_.attempt([&] {
            source_.fail(orderLine, "order: '" + nameOf(i) + "' is missing; " + placeInOrder(i, order, connections));
          });
      // The count message appears only when no error has been recorded at all.
      if (!source_.hasErrors())
        source_.fail(orderLine, "order: " + std::to_string(list.size()) + " entries; it lists the " + std::to_string(n - 1) +
                                    " processed places (the master is added at the end) or all " + std::to_string(n) +
                                    " with the master last");
      return {};
    }
    // A list longer than n entries fails here.
    if (int(order.size()) != n)
      source_.fail(orderLine, "order: " + std::to_string(list.size()) + " entries; it lists the " + std::to_string(n - 1) +
                                  " processed places (the master is added at the end) or all " + std::to_string(n) +
                                  " with the master last");
    if (order.back() != 0) source_.fail(lines.back(), "order: the last entry of a full order is the master");
    // Duplicates are only warned about. The last place and the master's entries are excluded from
    // the check.
    for (size_t k = 0; k + 1 < order.size(); ++k)
      for (size_t j = 0; j < k; ++j)
        if (order[j] == order[k] && order[k] != 0)
          source_.warn(lines[k], "'" + nameOf(order[k]) + "' appears twice in the processing order");
  } else {
    // Without an order, machines run in their listed order and the master comes last.
    for (int i = 1; i < n; ++i) order.push_back(uint8_t(i));
    order.push_back(0);
  }
  // The last entry is left out of the search, so a machine only there never runs. The warning
  // points at the order's line, or at the machine's own line when no order was written.
  for (int i = 1; i < n; ++i)
    if (std::find(order.begin(), order.end() - 1, uint8_t(i)) == order.end() - 1)
      source_.warn(orderLine ? orderLine : machines_[size_t(i - 1)].line,
                   "'" + nameOf(i) + "' is not in the processing order: it never runs");
  return order;
}

void Compiler::warnAboutLostSignals(const SongLayout& song, const std::vector<SourceConnection>& connections) {
  for (const SourceConnection& s : connections) {
    const std::string label = "connection " + nameOf(s.connection.source) + " -> " + nameOf(s.connection.destination);
    switch (connectionSignalLoss(song, s.connection)) {
      case SignalLoss::IntoGenerator: source_.warn(s.line, label + " goes into a generator: its signal is lost"); break;
      case SignalLoss::Backwards:
        source_.warn(s.line, label + " runs backwards in the processing order: its signal is lost");
        break;
      case SignalLoss::None: break;
    }
  }
}

void Compiler::warnAboutUnheardMachines(const SongLayout& song) {
  const std::vector<bool> heard = machinesReachingMaster(song);
  for (int i = 1; i < song.machineCount(); ++i) {
    // Machines with no place in the order were already warned about in readOrder and are skipped
    // here.
    if (heard[size_t(i)] || firstPlaceInOrder(song, i) < 0) continue;  // heard, or never runs (warned)
    bool connected = false;
    // Only outgoing connections count as connected; a machine fed by others but feeding nothing
    // still reports as connected to nothing.
    for (const Connection& c : song.connections) connected = connected || c.source == i;
    const MachineDef& m = machines_[size_t(i - 1)];
    const char* kind = isGenerator(song.machineTypes[size_t(i)]) ? "generator" : "effect";
    if (!connected) source_.warn(m.line, std::string(kind) + " '" + m.name + "' is connected to nothing: it is not heard");
    else source_.warn(m.line, std::string(kind) + " '" + m.name + "' is not heard: its signal does not reach the master");
  }
}

CompiledSong Compiler::run() {
  const YAML::Node document = load();
  const YAML::Node& root = document;  // const: looking up a missing key must not add it
  // A root that is not a mapping ends the compile at once, since no key can be looked up.
  if (!root.IsMap()) source_.fail(1, "a song source is a mapping with the keys song, master, machines, connections, order");
  // Unknown top-level keys are recorded as errors without stopping the compile.
  source_.attempt([&] { source_.checkKeys(root, "song source", {"song", "master", "machines", "connections", "order"}); });
  if (!root["song"]) source_.fail(1, "'song' (beatsPerMinute, ticksPerBeat, length) is missing");
  readSong(root["song"]);

  master_.name = "master";
  master_.params = machineParams(TypeMaster);
  if (root["master"])
    master_.broken = !source_.attempt([&] { MachineReader(source_, master_, length_).readMasterHead(root["master"]); });
  // If the machine list itself fails, the machines already pushed stay in place.
  if (root["machines"]) source_.attempt([&] { readMachines(root["machines"]); });
  if (root["master"] && !master_.broken) MachineReader(source_, master_, length_).readBody();
  for (MachineDef& m : machines_)
    if (!m.broken) MachineReader(source_, m, length_).readBody();
  // This runs after the bodies, so that the master's writes at tick 0 are known when its tempo is
  // compared.
  masterFollowsSongTempo();

  std::vector<SourceConnection> connections;
  if (root["connections"]) source_.attempt([&] { connections = readConnections(root["connections"]); });
  std::vector<uint8_t> order;
  // The order is read even if connections failed, using the connections that parsed, for the
  // placement hints.
  source_.attempt([&] { order = readOrder(root, connections); });
  // No image is built while any error stands.
  source_.throwErrors();

  ImageBuilder builder(beatsPerMinute_, ticksPerBeat_, int(length_));
  source_.attempt([&] { addMachines(builder); });
  source_.throwErrors();
  for (const SourceConnection& s : connections)
    builder.connect(s.connection.source, s.connection.destination, s.connection.amount);
  // Connections are added before the order is set.
  builder.order(order);

  CompiledSong out;
  out.image = builder.build();
  SongLayout song;
  try {
    song = parseSongImage(out.image);
  } catch (const SongImageError& e) {
    source_.fail(1, std::string("internal error: the built image is malformed: ") + e.what());
  }
  warnAboutLostSignals(song, connections);
  warnAboutUnheardMachines(song);
  for (size_t i = 0; i < machines_.size(); ++i) {
    bool fed = false;
    // A machine connected only to itself does not count as fed.
    for (const Connection& c : song.connections) fed = fed || (c.destination == int(i + 1) && c.source != int(i + 1));
    MachineReader(source_, machines_[i], length_).warnAboutUnsetParams(fed);
  }
  // Names are listed master first, then in machine index order, matching the image's indices.
  out.machineNames.push_back(master_.name);
  for (const MachineDef& m : machines_) out.machineNames.push_back(m.name);
  out.warnings = source_.warnings();
  out.notes = source_.notes();
  out.inputs = source_.inputs();
  return out;
}

}  // namespace

CompiledSong compileSongText(const std::string& text, const std::filesystem::path& path, const CompileOptions& options) {
  Compiler compiler(text, path, options);
  try {
    return compiler.run();
  } catch (const YAML::Exception& e) {  // a node used in a way the checks above did not foresee
    throw SongSourceError({path.string(), e.mark.line >= 0 ? e.mark.line + 1 : 0, e.msg});
  }
}

// This overload only sets readFile and leaves the other options at their defaults.
CompiledSong compileSongText(const std::string& text, const std::filesystem::path& path, const SourceFileReader& readFile) {
  CompileOptions options;
  options.readFile = readFile;
  return compileSongText(text, path, options);
}

CompiledSong compileSongFile(const std::filesystem::path& source, const CompileOptions& options) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readFileBytes(source, SongSourceLimit, bytes, error,
                     options.regularFilesOnly ? FileKinds::RegularOnly : FileKinds::Any))
    throw SongSourceError({source.string(), 0, "cannot read the song source: " + error});
  // The bytes become the source text unchanged, and the path is kept to name the file in messages.
  return compileSongText(std::string(bytes.begin(), bytes.end()), source, options);
}

}  // namespace sp
