// Frame encoding: a ticked cell is a pressed button, a 0 bit on the wire.
#include "sequence/sequence_grid.h"

EncodedSequence encode_frames(const SequenceGrid& grid) {
  EncodedSequence encoded;
  encoded.last_used_row = 0;
  for (int row = 0; row < kRowCount; ++row) {
    std::uint8_t pressed1 = 0;
    for (int column = 0; column < kButtonsPerController; ++column) {
      if (grid.is_ticked(row, column)) {
        pressed1 = static_cast<std::uint8_t>(pressed1 | (1u << column));
        encoded.last_used_row = row;
      }
    }
    std::uint8_t pressed2 = 0;
    for (int column = kButtonsPerController; column < kColumnCount; ++column) {
      if (grid.is_ticked(row, column)) {
        pressed2 = static_cast<std::uint8_t>(pressed2 | (1u << (column - kButtonsPerController)));
        encoded.last_used_row = row;
      }
    }
    encoded.controller1[row] = static_cast<std::uint8_t>(pressed1 ^ 0xFF);
    encoded.controller2[row] = static_cast<std::uint8_t>(pressed2 ^ 0xFF);
  }
  return encoded;
}

void clear_grid(SequenceGrid& grid) {
  for (int row = 0; row < kRowCount; ++row) {
    for (int column = 0; column < kColumnCount; ++column) grid.untick(row, column);
  }
}
