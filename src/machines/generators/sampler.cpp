#include "engine/song_image.h"
#include "machines/machine_factory.h"
#include "machines/silent_machine.h"

namespace sp {

// Not built yet: consumes its rows (after the wave entries) and stays silent.
std::unique_ptr<Machine> makeSampler(const MachineRecord& record, SynthContext&) {
  size_t rowsOffset = 0;
  parseWaveEntries(record.data, &rowsOffset);
  return std::make_unique<SilentMachine>(record, rowBytesFor(record.type, record.trackCount), rowsOffset);
}

}  // namespace sp
