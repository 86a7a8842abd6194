// The picture model: making pictures, the archive object form, the name
// conversions, the colour-index pass and the PIC picture format.
#include "Pic.h"

#include "DateStamp.h"
#include "LArchiveFile.h"
#include "LArchiveXString.h"
#include "Sem.h"
#include "VxStartup.h"
#include "XAString.h"

#include <algorithm>
#include <climits>
#include <cstring>

VX_INIT_PRIORITY(VX_INIT_PICTURES) AMemU<Pic> PicU_NIL;
VX_INIT_PRIORITY(VX_INIT_PICTURES) AMemB<Pic> PicH_NIL;
VX_INIT_PRIORITY(VX_INIT_PICTURES) AMem<Pic> PicA_NIL;

namespace {

// Archive object form.
constexpr int kObjectVersion = 0;
constexpr int kObjectCompatibility = 0;
const char kBadObject[] = "Invalid picture object!";

// PIC picture format.
constexpr unsigned short kPicVersion = 20;
constexpr short kPicFirstFullLayout = 4; // below: no reserved word, L in 16-bit units
constexpr int kChunkHeaderBytes = 8;
constexpr unsigned int kChunkRgb = 1;
constexpr unsigned int kChunkHsv = 2;
constexpr unsigned int kChunkExtension = 3;
constexpr int kColorRecordBytes = 4;
constexpr int kExtensionArchiveCapacity = 65536;
// An extension archive holds a few numbers; a larger chunk is skipped
// rather than read into memory.
constexpr int kMaxExtensionChunk = 1 << 20;
constexpr unsigned short kLoadFlagsMask = 0xFEFC; // drops bits 0, 1 and 8
constexpr int kExtensionEntry = 1;
constexpr int kExtensionEnd = 0;

const char kInvalidFormat[] = "Invalid file format!";
const char kTruncated[] = "Picture contains too many points (truncated).";

void copy_name(unsigned char* to, const unsigned char* from, int available) {
    std::memset(to, 0, Pic::kMaxNameLength + 1);
    if (!from) return;
    for (int i = 0; i < Pic::kMaxNameLength && i < available && from[i]; ++i)
        to[i] = from[i];
}

short clamp_extra(long v) {
    if (v < 0) return 0;
    if (v > Pic::kMaxPoints) return Pic::kMaxPoints;
    return static_cast<short>(v);
}

// The point records that bytes hold, big-endian; records that are not
// all there stay as they are.
void decode_points(const XAString<unsigned char>& bytes, ein_punkt_typ* points, int n) {
    const unsigned char* b = bytes.text();
    const int whole = bytes.length() / static_cast<int>(sizeof(ein_punkt_typ));
    auto word = [&b](int at) { return static_cast<unsigned short>((b[at] << 8) | b[at + 1]); };
    for (int i = 0; i < n && i < whole; ++i, b += sizeof(ein_punkt_typ)) {
        points[i].control = word(0);
        points[i].x = static_cast<short>(word(2));
        points[i].y = static_cast<short>(word(4));
        points[i].z = static_cast<short>(word(6));
    }
}

void stamp_now(Pic& pic) {
    pic.date = iobox_dd_get();
    pic.time = iobox_dt_get();
}

// The point records as the object form and the PIC format both carry them:
// control, x, y, z as 16-bit words.
void write_points(LArchiveBase& archive, const ein_punkt_typ* p, int n) {
    for (int i = 0; i < n; ++i) {
        archive.WriteUShort(p[i].control);
        archive.WriteUShort(static_cast<unsigned short>(p[i].x));
        archive.WriteUShort(static_cast<unsigned short>(p[i].y));
        archive.WriteUShort(static_cast<unsigned short>(p[i].z));
    }
}

} // namespace

unsigned int pic_type_mask(const ein_punkt_typ* points, int n) {
    unsigned int mask = 0;
    for (int i = 0; i < n; ++i)
        mask |= 1u << (points[i].control >> PIC_CTRL_TYPE_SHIFT);
    return mask & 0xFF;
}

Pic::~Pic() = default;

AMem<Pic> Pic::Self() const {
    if (!self) return AMem<Pic>();
    vx_block_add_ref(self);
    return AMem<Pic>::adopt(self);
}

AMem<Pic> Pic::NewPicHSV(const unsigned char* name, int n, bool colors, unsigned int mask,
                         const ein_punkt_typ* points, const HSVColor* hsv) {
    if (n < 0) n = 0;
    // The point count is a 16-bit field.
    if (n > kMaxPoints) return AMem<Pic>();
    const size_t records = static_cast<size_t>(n);
    const size_t bytes =
        records * sizeof(ein_punkt_typ) + (colors ? records * sizeof(HSVColor) : 0);
    AMem<Pic> pic = AMem<Pic>::NewWithExtra(bytes);
    if (!pic) return pic;
    Pic& p = *pic;
    p.SetName(name);
    p.flags = colors ? PIC_FLAG_COLORS : 0;
    p.color_room_ = colors;
    p.count = static_cast<short>(n);
    p.self = pic.get();
    p.type_mask = static_cast<unsigned short>(mask & 0xFF);
    if (points) {
        if (n > 0) std::memcpy(p.points(), points, records * sizeof(ein_punkt_typ));
        if (mask == 0) p.type_mask = static_cast<unsigned short>(pic_type_mask(p.points(), n));
    }
    if (hsv && colors && n >= 1) std::memcpy(p.colors(), hsv, records * sizeof(HSVColor));
    return pic;
}

AMem<Pic> Pic::NewPicByOtherHSV(const Pic* other, int n, bool colors, unsigned int mask,
                                const ein_punkt_typ* points, const HSVColor* hsv) {
    if (!other) return AMem<Pic>();
    AMem<Pic> pic = NewPicHSV(other->name, n, colors, mask, points, hsv);
    if (!pic) return pic;
    Pic& p = *pic;
    p.flags |= other->flags & static_cast<unsigned short>(~PIC_FLAG_COLORS);
    p.reserved = other->reserved;
    stamp_now(p);
    p.flags &= static_cast<unsigned short>(~(PIC_FLAG_BIT1 | PIC_FLAG_BIT8));
    if (n >= 1) p.flags |= PIC_FLAG_MODIFIED;
    p.extra = other->extra;
    return pic;
}

void Pic::UpdateIndPicForReplace(Pic* other) {
    if (!other || other == this) return;
    index_entry = other->index_entry;
    if (!index_entry) return;
    // The previous picture may be other itself, held only by the entry:
    // keep it alive until other is no longer touched.
    AMem<Pic> previous;
    Sem::ms_forbid_sem.Obtain();
    previous = std::move(index_entry->pic);
    index_entry->pic = Self();
    Sem::ms_forbid_sem.Release();
    other->index_entry.release();
}

int Pic::EstimatedMemoryUsage() const {
    return count * (HasColors() ? 12 : 8);
}

void Pic::SetName(const unsigned char* text) {
    copy_name(name, text, kMaxNameLength);
}

void Pic::points_modified(unsigned int mask) {
    type_mask = static_cast<unsigned short>(mask & 0xFF);
    flags = static_cast<unsigned short>((flags & 0xFFFC) + 1);
    stamp_now(*this);
}

void Pic::points_modified() {
    points_modified(pic_type_mask(points(), count));
}

// --- archive object form ---

void Pic::WriteObject(LArchiveBase& archive) const {
    archive.WriteVersion(kObjectVersion, kObjectCompatibility);
    archive.WriteCount(count);
    archive.WriteBool(HasColors());
    archive.WriteString(name);
    archive.WriteCount(extra);
    archive.WriteUShort(flags);
    archive.WriteUShort(reserved);
    archive.WriteUShort(type_mask);
    archive.WriteUShort(date);
    archive.WriteUShort(time);
    archive.WriteCount(static_cast<int>(sizeof(ein_punkt_typ)) * count);
    write_points(archive, points(), count);
    if (HasColors())
        archive.Write(colors(), kColorRecordBytes * count);
    else
        archive.WriteCount(0);
}

void Pic::ReadObject(LArchiveBase& archive, int) {
    ReadObjectHead(archive);
    // Once the archive failed nothing more is read: on a dead connection
    // every field would wait a full timeout again.
    ein_punkt_typ* p = points();
    for (int i = 0; i < count; ++i) {
        unsigned short v[4];
        for (unsigned short& w : v) {
            if (archive.err.level >= CError::kError) break;
            w = archive.ReadUShort();
        }
        if (archive.err.level >= CError::kError) break;
        p[i].control = v[0];
        p[i].x = static_cast<short>(v[1]);
        p[i].y = static_cast<short>(v[2]);
        p[i].z = static_cast<short>(v[3]);
    }
    ReadObjectColors(archive, color_room_);
}

void Pic::ReadObjectHead(LArchiveBase& archive) {
    // Stops at the first failure, as the points do.
    auto live = [&archive] { return archive.err.level < CError::kError; };
    archive.ReadString(name, kMaxNameLength);
    if (live()) extra = static_cast<short>(archive.ReadCount());
    for (unsigned short* word : {&flags, &reserved, &type_mask, &date, &time})
        if (live()) *word = archive.ReadUShort();
    if (live()) archive.ReadCount(); // bytes of the point block, implied by count
}

void Pic::ReadObjectColors(LArchiveBase& archive, bool colorRoom) {
    const bool announced = HasColors();
    // The flag never claims colours the block has no room for, even when
    // the archive failed before them.
    if (!colorRoom) flags &= static_cast<unsigned short>(~PIC_FLAG_COLORS);
    if (archive.err.level >= CError::kError) return;
    if (announced && colorRoom) {
        archive.Read(colors(), kColorRecordBytes * count);
        return;
    }
    archive.SkipNext();
    // Colours announced after the picture was made without room for them.
    if (announced) archive.err.SetErr(kBadObject, 0);
}

AMem<Pic> Pic::ReadObject(LArchiveBase& archive) {
    // Nothing further is read once the archive failed (see the member ReadObject).
    if (!archive.ReadVersionL(kObjectVersion, kObjectCompatibility) ||
        archive.err.level >= CError::kError)
        return AMem<Pic>();
    const int n = archive.ReadCount();
    if (archive.err.level >= CError::kError) return AMem<Pic>();
    const bool colors = archive.ReadBool();
    if (archive.err.level >= CError::kError) return AMem<Pic>();
    if (n < 0 || n > kMaxPoints) {
        archive.err.SetErr(kBadObject, 0);
        return AMem<Pic>();
    }
    // A picture without points holds the fields before the points while
    // these arrive; the picture sized by the count is made once they are there.
    AMem<Pic> head = NewPicHSV(nullptr, 0, false, 0, nullptr, nullptr);
    if (!head) {
        archive.err.SetErrOutOfMemory();
        return head;
    }
    head->ReadObjectHead(archive);
    const XAString<unsigned char> pointBytes =
        archive.ReadRawAString(static_cast<int>(sizeof(ein_punkt_typ)) * n);
    if (archive.err.level >= CError::kError) return AMem<Pic>();
    AMem<Pic> pic = NewPicHSV(nullptr, n, colors, 0, nullptr, nullptr);
    if (!pic) {
        archive.err.SetErrOutOfMemory();
        return pic;
    }
    Pic& p = *pic;
    std::memcpy(p.name, head->name, sizeof p.name);
    p.extra = head->extra;
    p.flags = head->flags;
    p.reserved = head->reserved;
    p.type_mask = head->type_mask;
    p.date = head->date;
    p.time = head->time;
    decode_points(pointBytes, p.points(), n);
    p.ReadObjectColors(archive, colors);
    if (archive.err.level >= CError::kError) return AMem<Pic>();
    return pic;
}

// --- names and colour indices ---

void Pic::ConvertDsp2Host() {
    XAString<unsigned char> converted = XAString<unsigned char>(name).ConvertDsp2Ansi();
    copy_name(name, converted.text(), converted.length());
}

void Pic::ConvertHost2Dsp() {
    XAString<unsigned char> converted = XAString<unsigned char>(name).ConvertAnsi2Dsp();
    copy_name(name, converted.text(), converted.length());
}

AMem<Pic> Pic::ConvertHsvToDsp48Index() const {
    const HSVColor* c = colors();
    bool match = true;
    if (count > 0 && c) {
        const ein_punkt_typ* p = points();
        for (int i = 0; i < count && match; ++i)
            match = (p[i].control & PIC_CTRL_COLOR_INDEX) == c[i].GetDsp48Index();
    }
    if (match) return Self();
    AMem<Pic> copy = NewPicByOtherHSV(this, count, true, type_mask, points(), c);
    if (!copy) return copy;
    ein_punkt_typ* q = copy->points();
    const HSVColor* qc = copy->colors();
    for (int i = 0; i < count; ++i)
        q[i].control = static_cast<unsigned short>((q[i].control & ~PIC_CTRL_COLOR_INDEX) |
                                                   (qc[i].GetDsp48Index() & PIC_CTRL_COLOR_INDEX));
    return copy;
}

// --- PIC picture format ---

bool Pic::Save(LArchiveBase& archive) const {
    archive.WriteUShort(kPicVersion);
    archive.WriteUShort(0); // flags word
    archive.WriteUShort(0); // reserved word
    archive.WriteUShort(static_cast<unsigned short>(count));
    archive.WriteUShort(type_mask);

    XAString<unsigned char> extension;
    int extensionBytes = 0;
    if (extra != 0) {
        LArchiveXString<XAString<unsigned char>> inner;
        if (inner.OpenForWrite(kExtensionArchiveCapacity)) {
            inner.WriteCount(kExtensionEntry);
            inner.WriteULong(static_cast<unsigned int>(static_cast<int>(extra)));
            inner.WriteCount(kExtensionEnd);
            inner.Flush();
        } else {
            inner.err.SetErrOutOfMemory();
        }
        if (inner.err.level >= CError::kError) archive.err.Set(inner.err);
        extension = inner.Data();
        extensionBytes = inner.Size();
    }

    const bool colorChunk = HasColors() && count >= 1;
    unsigned int chunks = 0;
    if (colorChunk) chunks += kChunkHeaderBytes + kColorRecordBytes * count;
    if (extensionBytes > 0) chunks += kChunkHeaderBytes + static_cast<unsigned int>(extensionBytes);
    archive.WriteULong(chunks);

    if (colorChunk) {
        archive.WriteULong(kChunkHsv);
        archive.WriteULong(static_cast<unsigned int>(kColorRecordBytes * count));
        const HSVColor* c = colors();
        for (int i = 0; i < count; ++i) {
            archive.WriteUChar(0);
            archive.WriteUChar(c[i].hue);
            archive.WriteUChar(c[i].saturation);
            archive.WriteUChar(c[i].value);
        }
    }
    if (extensionBytes > 0) {
        archive.WriteULong(kChunkExtension);
        archive.WriteULong(static_cast<unsigned int>(extensionBytes));
        archive.WriteRaw(extension.text(), extensionBytes);
    }
    write_points(archive, points(), count);
    return archive.err.level < CError::kError;
}

namespace {

// Reads chunk 3's extension archive; false (error copied into the outer
// archive) when the inner archive fails.
bool read_extension(LArchiveBase& archive, const XAString<unsigned char>& body, long& extra) {
    LArchiveXString<XAString<unsigned char>> inner(body, -1);
    while (inner.ReadCount() == kExtensionEntry)
        extra = static_cast<int>(inner.ReadULong());
    if (inner.err.level >= CError::kError) {
        archive.err.Set(inner.err);
        return false;
    }
    return true;
}

// The header fields of a PIC file as the picture takes them.
struct PicHeader {
    unsigned short flags = 0; // without the colour bit, which the chunks decide
    unsigned short mask = 0;
    int n = 0; // points to read, at most Pic::kMaxFilePoints
    uint32_t chunkBytes = 0;
};

// False (error in the archive) when the header cannot be read or is not one
// of a picture; more than kMaxFilePoints points is a warning.
bool read_header(LArchiveBase& archive, PicHeader& header) {
    const unsigned short version = archive.ReadUShort();
    unsigned short flagsWord, reservedWord = 0, count, mask;
    const bool fullLayout = static_cast<short>(version) >= kPicFirstFullLayout;
    flagsWord = archive.ReadUShort();
    if (fullLayout) reservedWord = archive.ReadUShort();
    count = archive.ReadUShort();
    mask = archive.ReadUShort();
    uint32_t chunkBytes = archive.ReadULong();
    if (!fullLayout) chunkBytes *= 2;
    if (archive.err.level >= CError::kError) return false;

    const bool allZero = version == 0 && flagsWord == 0 && reservedWord == 0 && count == 0 &&
                         mask == 0 && chunkBytes == 0;
    int n = static_cast<short>(count);
    if (allZero || n < 0) {
        archive.err.SetErr(kInvalidFormat, 0);
        return false;
    }
    if (n > Pic::kMaxFilePoints) {
        archive.err.SetWarn(kTruncated, 0);
        n = Pic::kMaxFilePoints;
    }
    header.flags = flagsWord & static_cast<unsigned short>(~PIC_FLAG_COLORS);
    header.mask = mask;
    header.n = n;
    header.chunkBytes = chunkBytes;
    return true;
}

// What the chunks bring. Colours are kept as their bytes arrive; the
// picture, sized by the count, is made only once they are all there.
struct PicChunks {
    long extra = 0;
    XAString<unsigned char> colorBytes;
    bool colorTaken = false;
    bool colorRgb = false;
};

// Reads chunkBytes bytes of chunks: the colours of n points unless noColors
// (an HSV chunk replaces colours taken before it, an RGB chunk counts only
// while none are), the extension archive; the rest is skipped. False (error
// in the archive) when reading fails.
bool read_chunks(LArchiveBase& archive, uint32_t chunkBytes, int n, bool noColors,
                 PicChunks& chunks) {
    int32_t left = static_cast<int32_t>(chunkBytes);
    while (left > 0) {
        if (archive.err.level >= CError::kError) return false;
        if (left < kChunkHeaderBytes) {
            archive.SkipRaw(left, left);
            if (archive.err.level >= CError::kError) return false;
            break;
        }
        const unsigned int type = archive.ReadULong();
        const int32_t len = static_cast<int32_t>(archive.ReadULong());
        left -= kChunkHeaderBytes;
        int32_t rest = len;
        if (len <= left) {
            const int colorSize = kColorRecordBytes * n;
            if ((type == kChunkRgb || type == kChunkHsv) && n > 0 && !noColors &&
                (type == kChunkHsv || !chunks.colorTaken) && len >= colorSize) {
                chunks.colorBytes = archive.ReadRawAString(colorSize);
                if (archive.err.level >= CError::kError) return false;
                chunks.colorTaken = true;
                chunks.colorRgb = type == kChunkRgb;
                left -= colorSize;
                rest = len - colorSize;
            } else if (type == kChunkExtension && len >= 1 && len <= kMaxExtensionChunk) {
                const XAString<unsigned char> body = archive.ReadRawAString(len);
                if (archive.err.level >= CError::kError) return false;
                if (!read_extension(archive, body, chunks.extra)) return false;
                left -= len;
                rest = 0;
            }
        }
        if (rest > 0) {
            const int32_t skip = rest < left ? rest : left;
            archive.SkipRaw(skip, skip);
            left -= skip;
        }
    }
    return true;
}

// The colour records taken from the chunk into a picture made with room
// for them; RGB records become HSV.
void put_colors(Pic& p, const PicChunks& chunks, int n) {
    HSVColor* c = p.colors();
    std::memcpy(
        c, chunks.colorBytes.text(),
        std::min<size_t>(chunks.colorBytes.length(), static_cast<size_t>(kColorRecordBytes) * n));
    if (!chunks.colorRgb) return;
    for (int i = 0; i < n; ++i) {
        RGBColor rgb(c[i].hue, c[i].saturation, c[i].value);
        int h, sat, v;
        rgb.GetHSVi(h, sat, v);
        c[i].hue = static_cast<unsigned char>(h);
        c[i].saturation = static_cast<unsigned char>(sat);
        c[i].value = static_cast<unsigned char>(v);
    }
}

} // namespace

AMem<Pic> Pic::Load(LArchiveBase& archive, const unsigned char* name, unsigned short date,
                    unsigned short time, bool noColors) {
    PicHeader header;
    if (!read_header(archive, header)) return AMem<Pic>();
    const int n = header.n;
    PicChunks chunks;
    if (!read_chunks(archive, header.chunkBytes, n, noColors, chunks)) return AMem<Pic>();
    const XAString<unsigned char> pointBytes =
        archive.ReadRawAString(static_cast<int>(sizeof(ein_punkt_typ)) * n);
    if (archive.err.level >= CError::kError) return AMem<Pic>();

    AMem<Pic> pic = NewPicHSV(name, n, chunks.colorTaken, header.mask, nullptr, nullptr);
    if (!pic) {
        archive.err.SetErrOutOfMemory();
        return pic;
    }
    Pic& p = *pic;
    unsigned short flags = header.flags;
    if (chunks.colorTaken) flags |= PIC_FLAG_COLORS;
    p.flags = flags & kLoadFlagsMask;
    p.reserved = 0;
    p.type_mask = static_cast<unsigned short>(header.mask & 0xFF);
    p.date = date;
    p.time = time;
    p.extra = clamp_extra(chunks.extra);
    decode_points(pointBytes, p.points(), n);
    if (chunks.colorTaken) put_colors(p, chunks, n);
    return pic;
}

CError Pic::Save(const unsigned char* path) const {
    LArchiveFile file;
    if (file.Open(path, LArchiveFile::eWrite, true)) {
        Save(file);
        file.Flush();
        file.Close(true);
    }
    return file.err;
}

CError Pic::Load(const unsigned char* path, AMem<Pic>& pic, bool noColors) {
    pic.release();
    LArchiveFile file;
    if (file.Open(path, LArchiveFile::eRead, true)) {
        XAString<unsigned char> bare = XAFsName<unsigned char>(path).GetName();
        pic = Load(file, bare.text(), 0, 0, noColors);
        file.Close(true);
    }
    return file.err;
}
