// artgen: draws the product's picture, a USB drive guarded by a shield with a padlock, and
// writes it as the wizard's logo bitmap and as the program's icon file.
//
//   artgen <logo.bmp> <app.ico>
//
// The logo is 48 x 48, 24 bits, bottom-up, on white. The icon file holds nine images in the
// order 48, 32, 16 pixels at 4 bits, then at 8 bits, then at 32 bits with alpha.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "whole_file.h"

namespace {

// Colour is kept unmultiplied by coverage, so Render must weight it by a while summing and divide
// it out again afterwards.
struct Rgba {
  double r, g, b, a;  // straight colour 0..1, coverage 0..1
};

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kDriveEdge = {0x15, 0x36, 0x6B};
constexpr Rgb kDrive = {0x22, 0x5C, 0xB8};
constexpr Rgb kDriveShine = {0x4F, 0x86, 0xD9};
constexpr Rgb kPlug = {0xC9, 0xCF, 0xD6};
constexpr Rgb kPlugEdge = {0x6A, 0x73, 0x80};
constexpr Rgb kShieldEdge = {0xFF, 0xFF, 0xFF};
constexpr Rgb kShield = {0x1E, 0x95, 0x4A};
constexpr Rgb kLock = {0xFF, 0xFF, 0xFF};

// Pulls the point into the rectangle inset by r and measures how far it had to move. Only near a
// corner do both axes move, which rounds it. The box must be at least 2r wide and high.
bool InRoundRect(double x, double y, double x0, double y0, double x1, double y1, double r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  double cx = x < x0 + r ? x0 + r : (x > x1 - r ? x1 - r : x);
  double cy = y < y0 + r ? y0 + r : (y > y1 - r ? y1 - r : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A shield: straight sides down to its middle, then an elliptic curve to the tip.
bool InShield(double x, double y, double cx, double top, double halfWidth, double bottom) {
  if (y < top || y > bottom) return false;
  double middle = top + (bottom - top) * 0.42;
  double half = halfWidth;
  // t runs from 0 at the middle to 1 at the tip, so the curve meets the straight sides without a
  // step; t = 0.6 leaves 0.8 of the half width. The range check above keeps t at most 1, so the
  // root stays real.
  if (y > middle) {
    double t = (y - middle) / (bottom - middle);
    half = halfWidth * std::sqrt(1.0 - t * t);
  }
  return std::fabs(x - cx) <= half;
}

bool InRing(double x, double y, double cx, double cy, double r0, double r1) {
  double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
  return d >= r0 && d <= r1;
}

// The colour at one point of the unit square (y downward); alpha 0 outside the picture.
Rgba Sample(double x, double y) {
  Rgb c{};
  bool hit = false;
  // Later shapes overwrite earlier ones, so the order of the calls below is the stacking order,
  // back to front.
  auto paint = [&](bool inside, Rgb colour) {
    if (inside) {
      c = colour;
      hit = true;
    }
  };
  // Plug with its two contact windows.
  paint(InRoundRect(x, y, 0.20, 0.02, 0.56, 0.30, 0.02), kPlugEdge);
  // The bottom edge has no rim here because the drive body, painted later from y = 0.26, covers
  // it.
  paint(InRoundRect(x, y, 0.235, 0.05, 0.525, 0.30, 0.01), kPlug);
  paint(InRoundRect(x, y, 0.28, 0.10, 0.35, 0.17, 0.005), kPlugEdge);
  paint(InRoundRect(x, y, 0.41, 0.10, 0.48, 0.17, 0.005), kPlugEdge);
  // Drive body with a highlight along its left side.
  paint(InRoundRect(x, y, 0.10, 0.26, 0.66, 0.98, 0.09), kDriveEdge);
  paint(InRoundRect(x, y, 0.14, 0.30, 0.62, 0.94, 0.06), kDrive);
  paint(InRoundRect(x, y, 0.19, 0.35, 0.26, 0.80, 0.03), kDriveShine);
  // Shield with a white rim, and a padlock on it.
  paint(InShield(x, y, 0.69, 0.40, 0.29, 0.99), kShieldEdge);
  paint(InShield(x, y, 0.69, 0.445, 0.245, 0.935), kShield);
  // Cutting the ring at 0.64 leaves an arch whose ends run into the lock body, which starts at
  // 0.63, so no gap shows.
  paint(InRing(x, y, 0.69, 0.62, 0.065, 0.115) && y <= 0.64, kLock);
  paint(InRoundRect(x, y, 0.555, 0.63, 0.825, 0.83, 0.025), kLock);
  // Painted in the shield's colour, so it looks like a slot cut through the lock.
  paint(InRoundRect(x, y, 0.67, 0.68, 0.71, 0.78, 0.015), kShield);
  if (!hit) return {0, 0, 0, 0};
  return {c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
}

// Renders at size x size with 8 x 8 samples per pixel; rows top-down.
std::vector<Rgba> Render(int size) {
  const int n = 8;
  std::vector<Rgba> img(static_cast<size_t>(size) * size);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          Rgba s = Sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size);
          // Weighting by coverage keeps empty samples from darkening edges: with 32 of 64 samples
          // hit, a pixel gets coverage 0.5 and the plain mean colour of those 32.
          r += s.r * s.a;
          g += s.g * s.a;
          b += s.b * s.a;
          a += s.a;
        }
      }
      Rgba& out = img[static_cast<size_t>(py) * size + px];
      out.a = a / (n * n);
      // A pixel without hits stays transparent black instead of dividing by zero.
      out.r = a > 0 ? r / a : 0;
      out.g = a > 0 ? g / a : 0;
      out.b = a > 0 ? b / a : 0;
    }
  }
  return img;
}

// Rounds to nearest, so 0.5 gives 128. Clamping comes before the cast because converting an
// out-of-range double is undefined.
uint8_t Byte(double v) {
  double scaled = std::floor(v * 255.0 + 0.5);
  return static_cast<uint8_t>(scaled < 0 ? 0 : (scaled > 255 ? 255 : scaled));
}

Rgb OnWhite(const Rgba& p) {
  return {Byte(p.r * p.a + (1 - p.a)), Byte(p.g * p.a + (1 - p.a)), Byte(p.b * p.a + (1 - p.a))};
}

void Put16(std::vector<unsigned char>* out, uint32_t v) {
  out->push_back(static_cast<unsigned char>(v & 0xFF));
  out->push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A positive height means rows are stored bottom-up, which both callers follow. Zero colours means
// the full palette for the depth: 16 entries at 4 bits, 256 at 8.
void PutInfoHeader(std::vector<unsigned char>* out, int width, int height, int bits, uint32_t imageSize,
                   uint32_t colours) {
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);  // BI_RGB
  Put32(out, imageSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, colours);
  Put32(out, 0);
}

// Bitmap rows are padded to whole 4-byte units: 48 pixels at 24 bits take 144 bytes, and a
// 16-pixel mask row takes 4 rather than 2.
size_t RowBytes(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

std::vector<unsigned char> MakeLogo() {
  const int size = 48;
  std::vector<Rgba> img = Render(size);
  const size_t row = RowBytes(size, 24);
  std::vector<unsigned char> out;
  const uint32_t pixels = static_cast<uint32_t>(row * size);
  out.push_back('B');
  out.push_back('M');
  // Whole file size: 14-byte file header, 40-byte info header and 144 * 48 = 6912 pixel bytes,
  // 6966 in total.
  Put32(&out, 14 + 40 + pixels);
  Put32(&out, 0);
  Put32(&out, 14 + 40);
  PutInfoHeader(&out, size, size, 24, pixels, 0);
  for (int y = size - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int x = 0; x < size; ++x) {
      Rgb c = OnWhite(img[static_cast<size_t>(y) * size + x]);
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    while (out.size() - start < row) out.push_back(0);
  }
  return out;
}

// The 16 colours of the standard VGA palette.
std::vector<Rgb> Palette16() {
  return {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},     {128, 0, 128},
          {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}

// A 6 x 6 x 6 colour cube and 40 greys.
std::vector<Rgb> Palette256() {
  std::vector<Rgb> p;
  // Steps of 51 reach exactly 255, and a colour's index is 36r + 6g + b. These 216 entries and the
  // 40 greys fill all 256 places.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)});
  for (int i = 0; i < 40; ++i) {
    // Integer division spreads the greys from 3 to 253; pure black and white already come from the
    // cube.
    uint8_t v = static_cast<uint8_t>(3 + i * 250 / 39);
    p.push_back({v, v, v});
  }
  return p;
}

// Squared distance with green weighted most and blue least. On a tie the lower index wins, and an
// empty palette would give 0.
int Nearest(const std::vector<Rgb>& palette, Rgb c) {
  int best = 0;
  long bestDist = -1;
  for (size_t i = 0; i < palette.size(); ++i) {
    long dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
    long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// One icon image: info header (double height), palette, colour rows, AND-mask rows; bottom-up.
std::vector<unsigned char> MakeIconImage(int size, int bits) {
  std::vector<Rgba> img = Render(size);
  std::vector<Rgb> palette = bits == 4 ? Palette16() : (bits == 8 ? Palette256() : std::vector<Rgb>{});
  const size_t xorRow = RowBytes(size, bits), andRow = RowBytes(size, 1);
  const uint32_t imageSize = static_cast<uint32_t>((xorRow + andRow) * size);
  std::vector<unsigned char> out;
  // The doubled height counts the colour rows and the mask rows stacked together, as the icon
  // format requires.
  PutInfoHeader(&out, size, size * 2, bits, imageSize, 0);
  for (const Rgb& c : palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  // Palette images have no partial transparency: a pixel is either drawn or masked out.
  auto opaque = [&](const Rgba& p) { return bits == 32 ? p.a > 0 : p.a >= 0.5; };
  for (int y = size - 1; y >= 0; --y) {
    // Masked-out pixels keep index 0, black in both palettes, so together with a set mask bit they
    // leave the background unchanged.
    std::vector<unsigned char> line(xorRow, 0);
    for (int x = 0; x < size; ++x) {
      const Rgba& p = img[static_cast<size_t>(y) * size + x];
      Rgb c = {Byte(p.r), Byte(p.g), Byte(p.b)};
      if (bits == 32) {
        line[x * 4 + 0] = p.a > 0 ? c.b : 0;
        line[x * 4 + 1] = p.a > 0 ? c.g : 0;
        line[x * 4 + 2] = p.a > 0 ? c.r : 0;
        // Even one hit in 64 rounds to alpha 4, so a pixel the mask shows never gets alpha 0.
        line[x * 4 + 3] = Byte(p.a);
      } else if (opaque(p)) {
        int index = Nearest(palette, c);
        if (bits == 8) {
          line[x] = static_cast<unsigned char>(index);
        } else {
          // Two pixels share a byte, the left one in the high half. The OR relies on the zeroed
          // line and on indices below 16.
          line[x / 2] |= static_cast<unsigned char>(x % 2 ? index : index << 4);
        }
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<unsigned char> line(andRow, 0);
    for (int x = 0; x < size; ++x) {
      // A set bit means transparent, leftmost pixel in the top bit: x = 10 sets 0x20 in byte 1.
      if (!opaque(img[static_cast<size_t>(y) * size + x])) line[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

std::vector<unsigned char> MakeIcon() {
  const int sizes[3] = {48, 32, 16};
  const int depths[3] = {4, 8, 32};
  std::vector<std::vector<unsigned char>> images;
  std::vector<unsigned char> out;
  Put16(&out, 0);
  Put16(&out, 1);  // icon
  Put16(&out, 9);
  // Image data starts after the 6-byte header and nine 16-byte directory entries, at 150. The 9
  // must match the sizes times depths looped over below.
  uint32_t offset = 6 + 9 * 16;
  for (int bits : depths) {
    for (int size : sizes) {
      // Images are held back because the directory, which needs their sizes and offsets, comes
      // first in the file.
      images.push_back(MakeIconImage(size, bits));
      out.push_back(static_cast<unsigned char>(size));
      out.push_back(static_cast<unsigned char>(size));
      // 0 stands for 256 colours or more, which a byte cannot hold.
      out.push_back(bits == 4 ? 16 : 0);  // colour count
      out.push_back(0);
      Put16(&out, 1);  // planes
      Put16(&out, static_cast<uint32_t>(bits));
      Put32(&out, static_cast<uint32_t>(images.back().size()));
      Put32(&out, offset);
      offset += static_cast<uint32_t>(images.back().size());
    }
  }
  // Must keep the directory's order, since each offset was summed from the images before it.
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: artgen <logo.bmp> <app.ico>\n");
    return 2;
  }
  // Stops at the first failure: if the logo cannot be written, the icon is neither drawn nor
  // written.
  if (!WriteWhole(argv[1], MakeLogo()) || !WriteWhole(argv[2], MakeIcon())) {
    std::fprintf(stderr, "artgen: cannot write the pictures\n");
    return 1;
  }
  return 0;
}
