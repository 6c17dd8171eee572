/*
 * Parses an OS/2 table in one pass from front to back. The version is read first because it
 * decides how many bytes must be present, and that single length check covers the field reads
 * after it. The fields follow in table order through one reader, so moving or dropping a read
 * would shift those behind it.
 */
#include "font/opentype/os2.h"

#include "font/opentype/big_endian.h"

namespace halvane::font::opentype {
namespace {

// Least table length for a version, with 0 marking one that is not supported. Longer tables are
// accepted and their tail is ignored.
size_t size_of_version(uint16_t version) {
  switch (version) {
    case 0: return 78;
    case 1: return 86;
    case 2: case 3: case 4: return 96;
    case 5: return 100;
    default: return 0;
  }
}

}  // namespace

Result<OS2> OS2::init(std::string_view bytes) {
  BigEndianReader r(bytes);
  OS2 t;
  if (!r.u16(t.version)) return Error::EndOfStream;
  const size_t needed = size_of_version(t.version);
  if (needed == 0) return Error::OS2VersionNotSupported;
  if (bytes.size() < needed) return Error::EndOfStream;
  // Every read below is inside the checked size.
  (void)(r.i16(t.xAvgCharWidth) && r.u16(t.usWeightClass) && r.u16(t.usWidthClass) && r.u16(t.fsType) &&
         r.i16(t.ySubscriptXSize) && r.i16(t.ySubscriptYSize) && r.i16(t.ySubscriptXOffset) &&
         r.i16(t.ySubscriptYOffset) && r.i16(t.ySuperscriptXSize) && r.i16(t.ySuperscriptYSize) &&
         r.i16(t.ySuperscriptXOffset) && r.i16(t.ySuperscriptYOffset) && r.i16(t.yStrikeoutSize) &&
         r.i16(t.yStrikeoutPosition) && r.i16(t.sFamilyClass));
  for (auto& p : t.panose) p = uint8_t(bytes[r.pos()]), (void)r.skip(1);
  for (auto& u : t.ulUnicodeRange) (void)r.u32(u);
  for (auto& v : t.achVendID) v = uint8_t(bytes[r.pos()]), (void)r.skip(1);
  (void)(r.u16(t.fsSelection) && r.u16(t.usFirstCharIndex) && r.u16(t.usLastCharIndex) &&
         r.i16(t.sTypoAscender) && r.i16(t.sTypoDescender) && r.i16(t.sTypoLineGap) && r.u16(t.usWinAscent) &&
         r.u16(t.usWinDescent));
  if (t.version >= 1) {
    // The reader fills plain integers, so optional fields go through locals. For an older version
    // they stay empty, which differs from a stored 0.
    uint32_t a = 0, b = 0;
    (void)(r.u32(a) && r.u32(b));
    t.ulCodePageRange1 = a;
    t.ulCodePageRange2 = b;
  }
  if (t.version >= 2) {
    int16_t x = 0, cap = 0;
    uint16_t def = 0, brk = 0, ctx = 0;
    (void)(r.i16(x) && r.i16(cap) && r.u16(def) && r.u16(brk) && r.u16(ctx));
    t.sxHeight = x;
    t.sCapHeight = cap;
    t.usDefaultChar = def;
    t.usBreakChar = brk;
    t.usMaxContext = ctx;
  }
  if (t.version >= 5) {
    uint16_t lo = 0, hi = 0;
    (void)(r.u16(lo) && r.u16(hi));
    t.usLowerOpticalPointSize = lo;
    t.usUpperOpticalPointSize = hi;
  }
  return t;
}

}  // namespace halvane::font::opentype
