/*
 * Wraps a machine record's rows, starting at rowsOffset in its data, in a silent machine.
 */
#include "machines/silent_machine.h"

namespace sp {

SilentMachine::SilentMachine(const MachineRecord& record, int rowBytes, size_t rowsOffset)
    : rows_(record.rowCount, rowBytes, record.data.subspan(rowsOffset)) {}

}  // namespace sp
