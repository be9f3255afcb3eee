/*
 * Renders a song's machine graph as Graphviz DOT text. Names whose count differs from the machine
 * count are replaced by defaultMachineNames. Each machine's places in the processing order are
 * gathered first, then one node is written per machine and one edge per connection. Names pass
 * through escaped() so that a quote or backslash cannot end a DOT string early.
 * connectionSignalLoss decides which edges are drawn dashed and red.
 */
#include "authoring/song_graph.h"

#include <cstdio>

#include "authoring/song_dump.h"
#include "format/song_file.h"
#include "format/song_info.h"

namespace sp {

namespace {

// Wraps s in double quotes and puts a backslash before each quote and backslash, so a"b becomes
// "a\"b".
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// `s` inside a quoted DOT string.
std::string escaped(const std::string& s) {
  // The outer quotes are stripped so that the text can be spliced into a label built from several
  // pieces.
  const std::string q = quoted(s);
  return q.substr(1, q.size() - 2);
}

}  // namespace

std::string songGraphDot(const SongLayout& song, const std::string& title, std::vector<std::string> names) {
  if (names.size() != size_t(song.machineCount())) names = defaultMachineNames(song);
  const int n = song.machineCount();
  // Places in the processing order (the last entry is never processed).
  std::vector<std::string> places(static_cast<size_t>(n));
  // Places are numbered from 1. A machine listed at k = 1 and k = 4 collects "#2, #5".
  for (int k = 0; k + 1 < n; ++k) {
    const int m = song.processingOrder[size_t(k)];
    places[size_t(m)] += (places[size_t(m)].empty() ? "#" : ", #") + std::to_string(k + 1);
  }

  std::string out = "digraph song {\n";
  out += "  label=" + quoted(title) + ";\n  labelloc=t;\n  rankdir=LR;\n  fontname=\"Helvetica\";\n";
  out += "  node [fontname=\"Helvetica\", fontsize=11];\n  edge [fontname=\"Helvetica\", fontsize=9];\n";
  for (int i = 0; i < n; ++i) {
    const MachineRecord& rec = song.records[size_t(i)];
    std::string label = escaped(names[size_t(i)]) + "\\n" + machineTypeName(rec.type);
    std::string style;
    if (rec.type == TypeMaster) {
      style = "shape=doubleoctagon, style=filled, fillcolor=\"#d9d9d9\"";
    } else {
      // A machine with no collected place is labelled "not processed" instead of with an order.
      label += "\\n" + (places[size_t(i)].empty() ? std::string("not processed") : "order " + places[size_t(i)]);
      if (isGenerator(rec.type)) {
        label += "\\nticks " + std::to_string(rec.startTick) + ".." + std::to_string(rec.endTick);
        style = "shape=box, style=\"filled,rounded\", fillcolor=\"#f6c58f\"";
      } else {
        style = "shape=ellipse, style=filled, fillcolor=\"#a9cbe8\"";
      }
    }
    out += "  m" + std::to_string(i) + " [label=\"" + label + "\", " + style + "];\n";
  }
  for (const Connection& c : song.connections) {
    char gain[32];
    // The amount byte is scaled to three decimals: 255 gives 1.000 and 128 gives 0.502.
    std::snprintf(gain, sizeof gain, "%.3f", double(c.amount) / 255.0);
    const bool lost = connectionSignalLoss(song, c) != SignalLoss::None;
    out += "  m" + std::to_string(c.source) + " -> m" + std::to_string(c.destination) + " [label=\"" + gain + "\"";
    if (lost) out += ", style=dashed, color=red, fontcolor=red";
    out += "];\n";
  }
  out += "}\n";
  return out;
}

}  // namespace sp
