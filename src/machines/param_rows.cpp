#include "machines/param_rows.h"

#include <cstddef>

namespace sp {

ParamRows::ParamRows(int rowCount, int rowBytes, std::span<const uint8_t> columnMajor)
    : rows_(size_t(rowCount) * size_t(rowBytes)), rowCount_(rowCount), rowBytes_(rowBytes) {
  for (int i = 0; i < rowCount; ++i)
    for (int j = 0; j < rowBytes; ++j)
      rows_[size_t(i) * size_t(rowBytes) + size_t(j)] = columnMajor[size_t(j) * size_t(rowCount) + size_t(i)];
}

std::span<const uint8_t> ParamRows::next() {
  if (cursor_ >= rowCount_) return {};
  const size_t start = size_t(cursor_) * size_t(rowBytes_);
  ++cursor_;
  return std::span<const uint8_t>(rows_).subspan(start, size_t(rowBytes_));
}

void applyRow(std::span<const uint8_t> row, std::span<uint8_t> params) {
  for (size_t j = 0; j < row.size(); ++j)
    if (row[j] != 255) params[j] = row[j];
}

}  // namespace sp
