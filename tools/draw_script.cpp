// plavo-tool draw SCRIPT OUT.png: starts the graphics headless on the software renderer (or with
// --hardware on a hardware back end in the window), runs a
// small text script of drawing calls, and saves the back screen as PNG. One command per line;
// '#' starts a comment. Images can come from files (paths relative to the script) or be made
// from built-in patterns, so that scripts need no image fixtures of their own. "keyout R G B"
// saves the picture with that colour transparent.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "library/font/font.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "platform/d3d/d3d9.h"
#include "tools/tool_registry.h"

namespace {

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Built-in pattern images, ARGB.
int MakePattern(const std::string& kind, int w, int h) {
  ZeRad::BASEIMAGE image{};
  if (w <= 0 || h <= 0 || CreateARGB8BaseImage(w, h, &image) != 0) return -1;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) +
                                            static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < w; ++x) {
      uint32_t a = 255, r, g, b;
      if (kind == "gradient") {
        r = x * 255 / std::max(w - 1, 1);
        g = y * 255 / std::max(h - 1, 1);
        b = 255 - r;
      } else if (kind == "checker") {
        const bool on = ((x / 8) + (y / 8)) % 2 == 0;
        r = on ? 240 : 40;
        g = on ? 200 : 60;
        b = on ? 40 : 160;
      } else if (kind == "sprite") {
        // A filled disc on a transparent ground, with a soft edge.
        const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
        const double d = std::sqrt(dx * dx + dy * dy), radius = std::min(w, h) / 2.0 - 1;
        a = d <= radius - 2 ? 255 : d <= radius ? 128 : 0;
        r = 255;
        g = static_cast<uint32_t>(y * 255 / std::max(h - 1, 1));
        b = 64;
      } else if (kind == "sheet") {
        // Cells of 16 x 16, each with its own colour and a marker in its top-left corner.
        const int cell = (y / 16) * 64 + (x / 16);
        r = (cell * 53) % 256;
        g = (cell * 97 + 80) % 256;
        b = (cell * 151 + 160) % 256;
        if (x % 16 < 4 && y % 16 < 4) r = g = b = 255;
      } else {
        FreeBaseImage(&image);
        return -1;
      }
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
  FreeBaseImage(&image);
  return graph;
}

int RunDraw(const std::vector<std::string_view>& args) {
  // With "--window FRAMES" the library starts with its window and the script's draws run
  // again every frame, each followed by a flip, until FRAMES frames were shown or the window
  // was closed. "--resizable" lets the user size the window (the picture keeps its aspect),
  // as the player's window does. "--hardware" lets a hardware back end draw (it needs the
  // window, so the script runs in one frame of it unless --window asks for more).
  int windowFrames = 0;
  bool resizable = false, hardware = false, usage = args.size() < 2;
  for (size_t i = 2; i < args.size() && !usage; ++i) {
    if (args[i] == "--window" && i + 1 < args.size()) {
      windowFrames = std::atoi(std::string(args[++i]).c_str());
      usage = windowFrames <= 0;
    } else if (args[i] == "--resizable") {
      resizable = true;
    } else if (args[i] == "--hardware") {
      hardware = true;
    } else {
      usage = true;
    }
  }
  if (usage || (resizable && windowFrames <= 0)) {
    std::fprintf(stderr, "usage: plavo-tool draw SCRIPT OUT.png [--window FRAMES [--resizable]] [--hardware]\n");
    return 2;
  }
  const std::string scriptPath(args[0]);
  std::ifstream in(scriptPath);
  if (!in) {
    std::fprintf(stderr, "draw: cannot read %s\n", scriptPath.c_str());
    return 1;
  }
  const size_t slash = scriptPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : scriptPath.substr(0, slash + 1);

  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  int width = 320, height = 240, bits = 32;
  // "keyout R G B": the picture is saved with an alpha channel in which that colour is fully
  // transparent and every other pixel opaque (game images carry their transparency as alpha).
  int keyRed = -1, keyGreen = -1, keyBlue = -1;
  for (const auto& line : lines) {
    std::istringstream ls(line.substr(0, line.find('#')));
    std::string cmd;
    if (!(ls >> cmd)) continue;
    if (cmd == "screen") ls >> width >> height >> bits;
    if (cmd == "keyout") ls >> keyRed >> keyGreen >> keyBlue;
  }
  ZeRad::RegisterGraphicsAreaHooks();
  // Scripts are UTF-8, as the player's texts are.
  ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  if (hardware && windowFrames <= 0) windowFrames = 1;
  ZeRad::SetUseHardwareRendering(hardware ? 1 : 0);
  ZeRad::SetWaitForVSync(windowFrames > 0 ? 1 : 0);
  if (resizable) ZeRad::SetWindowResizeMode(1, 1);
  const int started = ZeRad::SetScreenMode(width, height, bits, 60) == 0
                          ? (windowFrames > 0 ? ZeRad::InitializeLibrary() : ZeRad::Graphics_Start())
                          : -1;
  if (started != 0) {
    std::fprintf(stderr, "draw: graphics did not start\n");
    return 1;
  }
  ZeRad::SetDrawTarget(-2);
  std::map<std::string, int> graphs;
  auto graphOf = [&](const std::string& name) {
    if (name == "back") return -2;
    auto it = graphs.find(name);
    return it == graphs.end() ? -1 : it->second;
  };
  int failures = 0;
  // Commands that make things run once; the others draw and run again every frame.
  auto makes = [](const std::string& cmd) {
    return cmd == "load" || cmd == "pattern" || cmd == "divide" || cmd == "drawable" ||
           cmd == "masklayer" || cmd == "maskdisc" || cmd == "font" || cmd == "glyph";
  };
  auto runScript = [&](bool firstPass) {
  int lineNo = 0;
  for (const auto& line : lines) {
    ++lineNo;
    std::istringstream ls(line.substr(0, line.find('#')));
    std::string cmd;
    if (!(ls >> cmd)) continue;
    int result = 0;
    std::string name, text;
    if (!firstPass && makes(cmd)) continue;
    if (cmd == "screen" || cmd == "keyout") {
      continue;
    } else if (cmd == "load") {
      ls >> name >> text;
      graphs[name] = ZeRad::LoadGraphFile(Widen(folder + text).c_str());
      result = graphs[name] == -1 ? -1 : 0;
    } else if (cmd == "pattern") {
      int w = 0, h = 0;
      ls >> name >> text >> w >> h;
      graphs[name] = MakePattern(text, w, h);
      result = graphs[name] == -1 ? -1 : 0;
    } else if (cmd == "divide") {
      std::string source;
      int count = 0, cols = 0, rows = 0, w = 0, h = 0;
      ls >> name >> source >> count >> cols >> rows >> w >> h;
      for (int i = 0; i < count; ++i) {
        const int x = (i % std::max(cols, 1)) * w, y = (i / std::max(cols, 1)) * h;
        const int piece = ZeRad::CreateSubGraph(x, y, w, h, graphOf(source));
        graphs[name + std::to_string(i)] = piece;
        if (piece == -1) result = -1;
      }
    } else if (cmd == "drawable") {
      int w = 0, h = 0;
      ls >> name >> w >> h;
      graphs[name] = ZeRad::CreateDrawableGraph(w, h, 0);
      result = graphs[name] == -1 ? -1 : 0;
    } else if (cmd == "target") {
      ls >> name;
      result = ZeRad::SetDrawTarget(graphOf(name));
    } else if (cmd == "blend") {
      int mode = 0, param = 0;
      ls >> mode >> param;
      result = ZeRad::SetBlendMode(mode, param);
    } else if (cmd == "lose") {
      // The Direct3D 9 stand-in's devices become lost and the back end makes its device again
      // (the window activation's check); nothing happens on other renderers.
      if (ZeRad::Graphics_BackendSelector == ZeRad::kGraphicsBackendD3D9) {
        ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICENOTRESET);
        ZeRad::Graphics_Platform_CheckDeviceOnActivate();
      }
    } else if (cmd == "bright") {
      int r = 255, g = 255, b = 255;
      ls >> r >> g >> b;
      result = ZeRad::SetDrawBrightness(r, g, b);
    } else if (cmd == "clip") {
      int x1, y1, x2, y2;
      ls >> x1 >> y1 >> x2 >> y2;
      result = ZeRad::SetDrawClipArea(x1, y1, x2, y2);
    } else if (cmd == "draw") {
      int x, y, trans = 1;
      ls >> name >> x >> y >> trans;
      result = ZeRad::DrawGraphAt(x, y, graphOf(name), trans);
    } else if (cmd == "part") {
      int x, y, sx, sy, w, h, trans = 1;
      ls >> name >> x >> y >> sx >> sy >> w >> h >> trans;
      result = ZeRad::DrawGraphPart(x, y, sx, sy, w, h, graphOf(name), trans);
    } else if (cmd == "stretch") {
      int x1, y1, x2, y2, trans = 1;
      ls >> name >> x1 >> y1 >> x2 >> y2 >> trans;
      result = ZeRad::DrawGraphStretched(x1, y1, x2, y2, graphOf(name), trans);
    } else if (cmd == "reverse") {
      int x, y, rx, ry, trans = 1;
      ls >> name >> x >> y >> rx >> ry >> trans;
      result = ZeRad::DrawGraphReversed(x, y, graphOf(name), trans, rx, ry);
    } else if (cmd == "rotate") {
      float x, y;
      double scale, angle;
      int trans = 1;
      ls >> name >> x >> y >> scale >> angle >> trans;
      result = ZeRad::DrawGraphRotatedF(x, y, scale, angle, graphOf(name), trans);
    } else if (cmd == "quad") {
      float p[8];
      int trans = 1;
      ls >> name;
      for (float& v : p) ls >> v;
      ls >> trans;
      result = ZeRad::DrawGraphQuadF(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], graphOf(name), trans);
    } else if (cmd == "tile") {
      int x1, y1, x2, y2, scx, scy, trans = 1;
      double scale, angle;
      ls >> name >> x1 >> y1 >> x2 >> y2 >> scx >> scy >> scale >> angle >> trans;
      result = ZeRad::DrawGraphTiled(x1, y1, x2, y2, scx, scy, scale, angle, graphOf(name), trans);
    } else if (cmd == "box" || cmd == "line" || cmd == "circle" || cmd == "oval" ||
               cmd == "triangle") {
      std::vector<int> v;
      for (int n; ls >> n;) v.push_back(n);
      auto colour = [&](size_t at) {
        return at + 2 < v.size() ? ZeRad::PackScreenColor(v[at], v[at + 1], v[at + 2]) : 0u;
      };
      auto opt = [&](size_t at, int fallback) { return at < v.size() ? v[at] : fallback; };
      if (cmd == "box" && v.size() >= 7) {
        result = ZeRad::DrawRectangle(v[0], v[1], v[2], v[3], colour(4), opt(7, 1));
      } else if (cmd == "line" && v.size() >= 7) {
        result = ZeRad::DrawLineSegment(v[0], v[1], v[2], v[3], colour(4), opt(7, 1));
      } else if (cmd == "circle" && v.size() >= 6) {
        result = ZeRad::DrawCircleShape(v[0], v[1], v[2], colour(3), opt(6, 1), opt(7, 1));
      } else if (cmd == "oval" && v.size() >= 7) {
        result = ZeRad::DrawOvalShape(v[0], v[1], v[2], v[3], colour(4), opt(7, 1), opt(8, 1));
      } else if (cmd == "triangle" && v.size() >= 9) {
        result = ZeRad::DrawTriangleShape(v[0], v[1], v[2], v[3], v[4], v[5], colour(6), opt(9, 1));
      } else {
        result = -1;
      }
    } else if (cmd == "masklayer") {
      result = ZeRad::CreateMaskLayer();
    } else if (cmd == "maskfill") {
      int flag = 0;
      ls >> flag;
      result = ZeRad::FillMaskLayer(flag);
    } else if (cmd == "maskenable") {
      int flag = 0;
      ls >> flag;
      result = ZeRad::SetMaskEnabled(flag);
    } else if (cmd == "maskdisc") {
      // A mask image: 0 inside a disc (drawing lands), 255 outside.
      int w = 0, h = 0;
      ls >> name >> w >> h;
      ZeRad::BASEIMAGE image{};
      result = -1;
      if (w > 0 && h > 0 && CreateXRGB8BaseImage(w, h, &image) == 0) {
        for (int y = 0; y < h; ++y) {
          auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) +
                                                  static_cast<int64_t>(y) * image.Pitch);
          for (int x = 0; x < w; ++x) {
            const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
            row[x] = dx * dx + dy * dy <= (w / 2.0) * (h / 2.0) ? 0 : 0xFFFFFF;
          }
        }
        graphs[name] = Mask_CreateFromBaseImage(&image);
        FreeBaseImage(&image);
        result = graphs[name] == -1 ? -1 : 0;
      }
    } else if (cmd == "maskgraph") {
      // maskgraph NAME CHANNEL ("-" for none: the bitmap decides again)
      int channel = 0;
      ls >> name >> channel;
      result = ZeRad::SetMaskGraph(name == "-" ? 0 : graphOf(name), channel);
    } else if (cmd == "maskreverse") {
      int flag = 0;
      ls >> flag;
      result = ZeRad::SetMaskReverse(flag);
    } else if (cmd == "stamp") {
      int x = 0, y = 0, mode = 0;
      ls >> name >> x >> y >> mode;
      result = ZeRad::StampMask(x, y, graphOf(name), mode);
    } else if (cmd == "font") {
      // font NAME SIZE THICKNESS TYPE EDGE FACE... ("-" for the default face)
      int size = -1, thickness = -1, type = 0, edge = -1;
      ls >> name >> size >> thickness >> type >> edge;
      std::getline(ls >> std::ws, text);
      graphs[name] =
          ZeRad::CreateFontToHandle(text == "-" ? nullptr : text.c_str(), size, thickness, type, -1, edge, 0, -1);
      result = graphs[name] == -1 ? -1 : 0;
    } else if (cmd == "glyph") {
      // glyph FONT CHARACTER GRAPH X Y ADVANCE: the graph stands for the character in the font.
      std::string character, graph;
      int x = 0, y = 0, advance = 0;
      ls >> name >> character >> graph >> x >> y >> advance;
      result = ZeRad::AddFontImageGlyph(name == "default" ? -2 : graphOf(name), character.c_str(), graphOf(graph), x, y,
                                        advance);
    } else if (cmd == "text" || cmd == "vtext" || cmd == "stext") {
      // text FONT X Y R G B ER EG EB TEXT... ("default" for the default font); stext takes a
      // scale after Y.
      int x = 0, y = 0, r = 255, g = 255, b = 255, er = 0, eg = 0, eb = 0;
      double scale = 1.0;
      ls >> name >> x >> y;
      if (cmd == "stext") ls >> scale;
      ls >> r >> g >> b >> er >> eg >> eb;
      std::getline(ls >> std::ws, text);
      const int font = name == "default" ? -2 : graphOf(name);
      const unsigned colour = ZeRad::PackScreenColor(r, g, b), edgeColour = ZeRad::PackScreenColor(er, eg, eb);
      result = cmd == "stext" ? ZeRad::DrawScaledStringWithFont(static_cast<float>(x), static_cast<float>(y), scale, scale,
                                                                text.c_str(), colour, font, edgeColour, 0)
                              : ZeRad::DrawStringWithFont(x, y, text.c_str(), colour, font, edgeColour, cmd == "vtext");
    } else if (cmd == "flip") {
      result = ZeRad::FlipScreen();
    } else {
      std::fprintf(stderr, "draw: line %d: unknown command '%s'\n", lineNo, cmd.c_str());
      ++failures;
      continue;
    }
    if (result != 0 && firstPass) {
      std::fprintf(stderr, "draw: line %d: '%s' failed\n", lineNo, cmd.c_str());
      ++failures;
    }
  }
  };
  runScript(true);
  for (int frame = 1; frame < windowFrames; ++frame) {
    if (ZeRad::PumpMessages() != 0) break;
    ZeRad::SetDrawTarget(-2);
    runScript(false);
    ZeRad::FlipScreen();
  }
  ZeRad::SetDrawTarget(-2);
  int w = 0, h = 0;
  ZeRad::GetScreenState(&w, &h, nullptr);
  const std::u16string out = Widen(std::string(args[1]));
  int saved = -1;
  if (keyRed < 0) {
    saved = ZeRad::SaveDrawTargetRect(0, 0, w, h, out.c_str(), 2, 0, 0, 6);
  } else {
    ZeRad::BASEIMAGE keyed{};
    if (CreateARGB8BaseImage(w, h, &keyed) == 0) {
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(keyed.Pixels) +
                                                static_cast<int64_t>(y) * keyed.Pitch);
        for (int x = 0; x < w; ++x) {
          int r = 0, g = 0, b = 0;
          ZeRad::UnpackScreenColor(static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)), &r, &g, &b);
          const bool clear = r == keyRed && g == keyGreen && b == keyBlue;
          row[x] = clear ? 0u : 0xFF000000u | static_cast<uint32_t>(r) << 16 |
                                    static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
        }
      }
      saved = SaveBaseImageToPng(out.c_str(), &keyed, 6);
      FreeBaseImage(&keyed);
    }
  }
  if (windowFrames > 0) {
    ZeRad::TerminateLibrary();
  } else {
    ZeRad::Graphics_End();
  }
  if (saved != 0) {
    std::fprintf(stderr, "draw: cannot write %.*s\n", static_cast<int>(args[1].size()),
                 args[1].data());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

PLAVO_TOOL_COMMAND("draw", "", "SCRIPT OUT.png [--window FRAMES [--resizable]] [--hardware]", RunDraw);
