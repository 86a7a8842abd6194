#pragma once
// Pic: one laser picture of the library. A picture lives in one counted
// block: the object, then `count` point records, then (with colours)
// `count` colour records. Pictures are made only by the factory functions
// and shared through AMem<Pic>; the number of points and whether there are
// colours never change, so every operation that would change them makes a
// new picture.
//
// The same point record serves in memory, in the archive object form, in
// the PIC picture format and in the C interface's point arrays.
//
// PIC picture format (all numbers big-endian):
//   0   u16 version       written as 20; 4 and above: this layout
//   2   u16 flags word    written as 0
//   4   u16 reserved      written as 0 (absent below version 4)
//   6   i16 point count n
//   8   u16 point-type mask
//   10  u32 L             bytes of extension chunks (16-bit units below version 4)
//   14  L bytes of chunks: u32 type, u32 len, len bytes
//         1: RGB colours (read only), 2: HSV colours, 3: extension archive
//   14+L  n point records: u16 control, i16 x, y, z

#include "AMem.h"
#include "CError.h"
#include "GList.h"
#include "HSVColor.h"
#include "LArchiveBase.h"

#include <cstdint>

// The point record; the control word's fields are below.
struct ein_punkt_typ {
    unsigned short control;
    short x;
    short y;
    short z;
};
static_assert(sizeof(ein_punkt_typ) == 8, "a point record is 8 bytes");

// Control word fields.
constexpr unsigned short PIC_CTRL_COLOR_INDEX = 0x003F; // bits 0-5
constexpr unsigned short PIC_CTRL_BLANK = 0x0040;       // bit 6: not lit
constexpr unsigned short PIC_CTRL_ORDINARY = 0x0080;    // bit 7: clear for a vector point
constexpr unsigned short PIC_CTRL_ILLEGAL = 0x0100;     // bit 8: refused by the controller
constexpr unsigned short PIC_CTRL_REPEAT = 0x1E00;      // bits 9-12: shown field + 1 times
constexpr int PIC_CTRL_REPEAT_SHIFT = 9;
constexpr int PIC_CTRL_TYPE_SHIFT = 13; // bits 13-15: point type

// Picture flag bits.
constexpr unsigned short PIC_FLAG_MODIFIED = 0x0001;
constexpr unsigned short PIC_FLAG_BIT1 = 0x0002;
constexpr unsigned short PIC_FLAG_COLORS = 0x0008;
constexpr unsigned short PIC_FLAG_BIT8 = 0x0100;

class Pic;

// An entry of an index that a caller keeps; the library knows only its
// first member, the picture it refers to.
struct PicIndexEntry {
    AMem<Pic> pic;
};

class Pic : public GNode<Pic, AMemB<Pic>, AMem<Pic>, AMemU<Pic>> {
  public:
    static constexpr int kMaxPoints = 32767;     // the width of `count`
    static constexpr int kMaxFilePoints = 30000; // the file reader's cap
    static constexpr int kMaxNameLength = 14;

    ~Pic() override;
    Pic(const Pic&) = delete;
    Pic& operator=(const Pic&) = delete;

    // --- making pictures ---
    // n points (a negative n counts as 0; above kMaxPoints: empty handle),
    // copied from points when given; colours copied from hsv when given and
    // colors is set. A mask of 0 with points given is computed from them.
    static AMem<Pic> NewPicHSV(const unsigned char* name, int n, bool colors, unsigned int mask,
                               const ein_punkt_typ* points, const HSVColor* hsv);
    // As NewPicHSV with other's name, then other's header (all flags but the
    // colour bit, reserved word, extra) and fresh stamps. Null other: empty.
    static AMem<Pic> NewPicByOtherHSV(const Pic* other, int n, bool colors, unsigned int mask,
                                      const ein_punkt_typ* points, const HSVColor* hsv);

    // --- the picture ---
    ein_punkt_typ* points() { return reinterpret_cast<ein_punkt_typ*>(this + 1); }
    const ein_punkt_typ* points() const { return reinterpret_cast<const ein_punkt_typ*>(this + 1); }
    // The colour records, null when the picture has none.
    HSVColor* colors() {
        return HasColors() ? reinterpret_cast<HSVColor*>(points() + count) : nullptr;
    }
    const HSVColor* colors() const {
        return HasColors() ? reinterpret_cast<const HSVColor*>(points() + count) : nullptr;
    }
    bool HasColors() const { return (flags & PIC_FLAG_COLORS) != 0; }
    // A new reference to this picture.
    AMem<Pic> Self() const;

    // This picture takes over other's index entry.
    void UpdateIndPicForReplace(Pic* other);
    int EstimatedMemoryUsage() const;
    void SetName(const unsigned char* name);
    void points_modified(unsigned int mask);
    void points_modified();
    bool Used() const { return static_cast<bool>(index_entry); }

    // --- archive object form (command protocol) ---
    void WriteObject(LArchiveBase& archive) const;
    // Reads the body into this picture; the int is not used.
    void ReadObject(LArchiveBase& archive, int unused);
    static AMem<Pic> ReadObject(LArchiveBase& archive);

    // Name between the controller code page and Windows-1252, in place.
    void ConvertDsp2Host();
    void ConvertHost2Dsp();
    // This picture, or a copy whose colour indices match its colours.
    AMem<Pic> ConvertHsvToDsp48Index() const;

    // --- PIC picture format ---
    // True when the archive's error level stays below 2.
    bool Save(LArchiveBase& archive) const;
    static AMem<Pic> Load(LArchiveBase& archive, const unsigned char* name, unsigned short date,
                          unsigned short time, bool noColors);
    // Through a file archive, which opens nothing in this build.
    CError Save(const unsigned char* path) const;
    static CError Load(const unsigned char* path, AMem<Pic>& pic, bool noColors);

    // --- processing (PicProcessing.cpp) ---
    // All but ShiftColorsAndBlanking leave this picture as it is. The
    // collapses, RemoveVectorPoints and operator+ return the source itself
    // when nothing would change; PreCompute and OptimizeBlanking always make
    // a new picture, and give an empty handle for more than kMaxPoints.
    AMem<Pic> CollapseRepeats(int tolerance, bool ignoreBlankColors) const;
    AMem<Pic> CollapseBlankSwitches(int maxTotal, int tolerance) const;
    // This picture followed by other, at most kMaxFilePoints points.
    AMem<Pic> operator+(const Pic& other) const;
    // Moves colours and blank bits shift points along the list, in place.
    bool ShiftColorsAndBlanking(int shift);
    static AMem<Pic> RemoveVectorPoints(AMem<Pic> pic);
    static AMem<Pic> PreCompute(AMem<Pic> pic, float litStep, float blankStep, long leadIn,
                                long offHold, long offBlanks, long onBlanks, long onHold,
                                long shift, float scale);
    // One walk of PreCompute into out (only counting when out is empty);
    // the number of output points, at most INT_MAX.
    int PreComputeSub(AMem<Pic> out, float litStep, float blankStep, long leadIn, long offHold,
                      long offBlanks, long onBlanks, long onHold, float scale) const;
    static AMem<Pic> OptimizeBlanking(AMem<Pic> pic);
    int OptimizeBlankingSub(AMem<Pic> out) const;

    unsigned short flags = 0;
    unsigned short reserved = 0;
    unsigned short type_mask = 0;
    unsigned short date = 0;
    unsigned short time = 0;
    unsigned char name[kMaxNameLength + 1] = {};
    short count = 0;
    short extra = 0;
    AMem<PicIndexEntry> index_entry;
    // The picture's own block; not a counted reference.
    Pic* self = nullptr;

  private:
    friend class AMem<Pic>;
    Pic() = default;
    // Whether the block was made with room for colours. The colour flag
    // follows what a member read brings, so it cannot tell.
    bool color_room_ = false;
    // The object form's fields before the points, and its colour block
    // (read into this picture only when it was made with room for them).
    void ReadObjectHead(LArchiveBase& archive);
    void ReadObjectColors(LArchiveBase& archive, bool colorRoom);
};

// Bit t set for every point type t present, 8 bits.
unsigned int pic_type_mask(const ein_punkt_typ* points, int n);

// Empty picture handles.
extern AMemU<Pic> PicU_NIL;
extern AMemB<Pic> PicH_NIL;
extern AMem<Pic> PicA_NIL;

// Points to insert into a move whose squared length needed k divisions by
// 1.21 to fall to the allowed squared step: floor(1.1^k), entry 0 is 0.
constexpr int PIC_INTERPOLATION_STEPS = 100;
extern const int32_t interpolation_table[PIC_INTERPOLATION_STEPS];
