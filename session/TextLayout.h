// Where text written to a terminal puts the cursor: the cells each
// character takes and how lines wrap at the terminal's width. The
// conversation is drawn a piece at a time, and to erase the prompt or one
// character of it the program must know where the terminal has put them.
//
// The text is the printable form of what is shown (no control bytes but
// Tab). It is read as a UTF-8 terminal reads it: a valid character takes 0,
// 1 or 2 cells (combining marks 0; East Asian wide characters and most
// emoji 2); each maximal invalid piece is one replacement character of one
// cell; a valid but unfinished sequence at the end is held back by the
// terminal, which draws nothing for it yet.
#pragma once

#include <cstddef>
#include <string>

// A cursor position relative to where the text began (row 0, column 0).
// column == columns means the last cell of the row has just been written:
// the terminal's next character goes to the start of the next row.
struct CursorSpot {
  std::size_t row = 0;
  int column = 0;
};

// Moves `spot` over `text` drawn from there on a terminal `columns` wide
// (at least 1) with automatic wrap; Tab goes to the next multiple of 8, at
// most to the last column. Cost: one pass over the text.
void drawOver(CursorSpot& spot, const std::string& text, int columns);

// Where the last character that takes a cell (not a Tab) starts, and its byte offset
// in `text` (drawn from row 0, column 0); {0, 0} and offset 0 when no
// character takes a cell. Its start is always a cell (column < columns).
struct LastCell {
  CursorSpot start;
  std::size_t offset = 0;
};
LastCell lastCellOf(const std::string& text, int columns);

// The length of `text` without a valid but unfinished UTF-8 sequence at its
// end: what a terminal draws of it now.
std::size_t finishedLength(const std::string& text);

// The rows a text takes when written from the start of a row and ended by
// a line end: at least 1.
std::size_t rowsOfLine(const std::string& text, int columns);
