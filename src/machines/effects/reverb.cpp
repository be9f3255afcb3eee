#include "engine/song_image.h"
#include "machines/machine_factory.h"
#include "machines/silent_machine.h"

namespace sp {

// Not built yet: consumes its rows and stays silent.
std::unique_ptr<Machine> makeReverb(const MachineRecord& record, SynthContext&) {
  return std::make_unique<SilentMachine>(record, rowBytesFor(record.type, record.trackCount));
}

}  // namespace sp
