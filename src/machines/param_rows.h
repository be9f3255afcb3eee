#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/state_archive.h"

namespace sp {

// The row byte that leaves its parameter as it is (the common row step and
// the master's columns).
inline constexpr uint8_t KeepByte = 255;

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
  // The cursor is the rows' only state; the rows themselves never change.
  void exchangeState(StateArchive& archive) { archive.bounded(cursor_, 0, rowCount_); }

 private:
  std::vector<uint8_t> rows_;
  int rowCount_ = 0;
  int rowBytes_ = 0;
  int cursor_ = 0;
};

// The column-major data of row-major `rows` (each `rowBytes` long), as the
// image stores a machine's rows: byte j of row i goes to [j x rows + i]. The
// inverse of the copy ParamRows makes.
std::vector<uint8_t> columnMajor(const std::vector<std::vector<uint8_t>>& rows, size_t rowBytes);

// The common row step: every byte of `row` other than KeepByte replaces the
// corresponding byte of `params` (which has at least row.size() bytes). An
// empty row (the rows are used up) changes nothing.
void applyRow(std::span<const uint8_t> row, std::span<uint8_t> params);

}  // namespace sp
