// Drives the real Windows window for win32_window_check.py, which runs it under Wine
// on a private X display and reads the window back from screenshots. Opens the
// surface's window, then reads one command a line on standard input and answers
// each with one line on standard output:
//   fill X1 Y1 X2 Y2 C    the box from (X1, Y1) to (X2, Y2), edges included, in C
//   ramp X Y              one row of the 256 colours 0 to 255 from (X, Y) on
//   text X Y C TEXT       TEXT (the rest of the line) at (X, Y) in colour C
//   glyphs TEXT           prints the 8 rows of TEXT as the font writes it ('#', '.')
//   palette NAME          "grey" (entry i grey i) or "tinted" (entry i = i, 255 - i, i / 2)
//   shown                 waits until the window shows everything drawn
//   spoil C               paints the window's client area over in grey C from outside
//                         and invalidates it, as the screen losing it does
//   close-window          asks the window to close, as its close button does
//   quit                  closes the surface and ends
// The first line tells the outcome of the opening: "open WIDTH HEIGHT", or "failed",
// the step that failed (detect, open) and the surface's result; the program then
// ends with status 3.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "display/font8x8.h"
#include "display/graphics_surface.h"
#include "display/screen_window.h"

namespace {

using gris::GraphicsSurface;

void Say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the check waits for each answer
}

void Fill(GraphicsSurface& surface, std::istringstream& args) {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0, colour = 0;
  args >> x1 >> y1 >> x2 >> y2 >> colour;
  const std::vector<uint8_t> row(static_cast<size_t>(x2 - x1 + 1), static_cast<uint8_t>(colour));
  for (int y = y1; y <= y2; ++y) {
    surface.PutPixelRow(static_cast<int16_t>(x1), static_cast<int16_t>(y), row);
  }
}

void Ramp(GraphicsSurface& surface, std::istringstream& args) {
  int x = 0, y = 0;
  args >> x >> y;
  std::vector<uint8_t> row(256);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i);
  surface.PutPixelRow(static_cast<int16_t>(x), static_cast<int16_t>(y), row);
}

std::string RestOfLine(std::istringstream& args) {
  std::string rest;
  std::getline(args >> std::ws, rest);
  return rest;
}

void Text(GraphicsSurface& surface, std::istringstream& args) {
  int x = 0, y = 0, colour = 0;
  args >> x >> y >> colour;
  surface.SetColor(static_cast<uint8_t>(colour));
  surface.OutTextXY(static_cast<int16_t>(x), static_cast<int16_t>(y), RestOfLine(args));
}

void Glyphs(std::istringstream& args) {
  const std::string text = RestOfLine(args);
  for (int row = 0; row < 8; ++row) {
    std::string line;
    for (unsigned char c : text) {
      const auto bits = gris::GlyphFor(c)[static_cast<size_t>(row)];
      for (int column = 0; column < 8; ++column) line += (bits & (0x80 >> column)) ? '#' : '.';
    }
    Say(line);
  }
}

void Palette(GraphicsSurface& surface, std::istringstream& args) {
  std::string name;
  args >> name;
  gris::PaletteType palette;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<int16_t>(i);
    palette.colors[i] = name == "tinted"
                            ? gris::PaletteType::Entry{level, static_cast<int16_t>(255 - i),
                                                       static_cast<int16_t>(i / 2)}
                            : gris::PaletteType::Entry{level, level, level};
  }
  surface.SetAllPalette(palette);
}

// What the close button does: WM_CLOSE to the window, from outside its thread.
bool CloseWindowByTitle() {
  const std::string title(gris::kWindowTitle);
  HWND window = FindWindowA(nullptr, title.c_str());
  return window != nullptr && PostMessageA(window, WM_CLOSE, 0, 0);
}

// What the screen losing the window's pixels looks like to the window: its client
// area painted over by someone else, then invalidated, as uncovering it does.
bool SpoilWindow(std::istringstream& args) {
  int grey = 0;
  args >> grey;
  const std::string title(gris::kWindowTitle);
  HWND window = FindWindowA(nullptr, title.c_str());
  if (window == nullptr) return false;
  HDC dc = GetDC(window);
  if (dc == nullptr) return false;
  RECT client;
  GetClientRect(window, &client);
  HBRUSH brush = CreateSolidBrush(RGB(grey, grey, grey));
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
  return InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

int main() {
  GraphicsSurface surface(gris::MakeScreenWindow());
  int16_t driver = 0, mode = 0;
  surface.DetectGraph(&driver, &mode);
  if (surface.GraphResult() != gris::grOk) {
    Say("failed detect " + std::to_string(surface.GraphResult()));
    return 3;
  }
  surface.InitGraph(&driver, &mode, "");
  if (surface.GraphResult() != gris::grOk) {
    Say("failed open " + std::to_string(surface.GraphResult()));
    return 3;
  }
  Say("open " + std::to_string(surface.GetMaxX() + 1) + " " + std::to_string(surface.GetMaxY() + 1));
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream args(line);
    std::string command;
    args >> command;
    if (command == "fill") {
      Fill(surface, args);
    } else if (command == "ramp") {
      Ramp(surface, args);
    } else if (command == "text") {
      Text(surface, args);
    } else if (command == "glyphs") {
      Glyphs(args);
      continue;
    } else if (command == "palette") {
      Palette(surface, args);
    } else if (command == "shown") {
      surface.WaitUntilShown(5000);
    } else if (command == "spoil") {
      if (!SpoilWindow(args)) {
        Say("no window to spoil");
        continue;
      }
    } else if (command == "close-window") {
      if (!CloseWindowByTitle()) {
        Say("no window to close");
        continue;
      }
    } else if (command == "quit") {
      surface.CloseGraph();
      Say("ok");
      return 0;
    } else {
      Say("unknown command");
      continue;
    }
    Say("ok");
  }
  return 0;
}
