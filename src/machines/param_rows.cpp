/*
 * Converts between the image's column-major parameter bytes and row-major rows, hands the rows out
 * one at a time through a cursor, and applies a row to a machine's live bytes.
 */
#include "machines/param_rows.h"

#include <cstddef>

namespace sp {

ParamRows::ParamRows(int rowCount, int rowBytes, std::span<const uint8_t> columnMajor)
    : rows_(size_t(rowCount) * size_t(rowBytes)), rowCount_(rowCount), rowBytes_(rowBytes) {
  // Example: 2 rows of 3 bytes stored as a0 b0 a1 b1 a2 b2 become the rows a0 a1 a2 and b0 b1 b2.
  for (int i = 0; i < rowCount; ++i)
    for (int j = 0; j < rowBytes; ++j)
      rows_[size_t(i) * size_t(rowBytes) + size_t(j)] = columnMajor[size_t(j) * size_t(rowCount) + size_t(i)];
}

std::span<const uint8_t> ParamRows::next() {
  if (cursor_ >= rowCount_) return {};
  const size_t start = size_t(cursor_) * size_t(rowBytes_);
  ++cursor_;
  // The span points into this object's own storage.
  return std::span<const uint8_t>(rows_).subspan(start, size_t(rowBytes_));
}

std::vector<uint8_t> columnMajor(const std::vector<std::vector<uint8_t>>& rows, size_t rowBytes) {
  std::vector<uint8_t> out;
  out.reserve(rows.size() * rowBytes);
  for (size_t j = 0; j < rowBytes; ++j)
    for (const auto& row : rows) out.push_back(row[j]);
  return out;
}

void applyRow(std::span<const uint8_t> row, std::span<uint8_t> params) {
  for (size_t j = 0; j < row.size(); ++j)
    if (row[j] != KeepByte) params[j] = row[j];
}

}  // namespace sp
