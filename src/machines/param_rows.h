#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sp {

// A machine's parameter rows, copied row-major out of the image's column-major
// data (byte j of row i is read from data[j x rows + i]), and the cursor of
// the next row to consume.
class ParamRows {
 public:
  ParamRows() = default;
  // `columnMajor` must hold at least rowCount x rowBytes bytes.
  ParamRows(int rowCount, int rowBytes, std::span<const uint8_t> columnMajor);

  // The row at the cursor, advancing the cursor; empty once all rows are used.
  std::span<const uint8_t> next();

  int rowCount() const { return rowCount_; }
  int rowBytes() const { return rowBytes_; }
  int cursor() const { return cursor_; }

 private:
  std::vector<uint8_t> rows_;
  int rowCount_ = 0;
  int rowBytes_ = 0;
  int cursor_ = 0;
};

// The common row step: every byte of `row` other than 255 replaces the
// corresponding byte of `params` (which has at least row.size() bytes). An
// empty row (the rows are used up) changes nothing.
void applyRow(std::span<const uint8_t> row, std::span<uint8_t> params);

}  // namespace sp
