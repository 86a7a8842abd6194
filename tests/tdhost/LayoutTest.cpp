// Pins the binary interface of tdhost/include to the host's: the size of
// every record and the offset of every field (at compile time), and the
// virtual-table slot of every function of the host's interfaces and the
// operator base classes (at run time, since a pointer to a virtual member is
// no constant expression). Sizes and offsets hold for LP64 targets; the
// slots are read under the Itanium C++ ABI on x86-64.
#include <cstdint>

#include "CHOP_CPlusPlusBase.h"
#include "OP_Common.h"
#include "SOP_CPlusPlusBase.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

// offsetof is conditionally supported on classes that are not standard
// layout (a virtual table, or members of mixed access); GCC and Clang give
// the plain member offset for them.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

#define OFFSET(type, field, at) static_assert(offsetof(type, field) == (at), #type "::" #field)
// Compile-time checks; a wrong size stops the build with the type named in the message.
#define SIZE(type, bytes) static_assert(sizeof(type) == (bytes), "sizeof " #type)

// Friend of the records whose reserved blocks the host keeps private.
struct OP_LayoutCheck {
    // As a friend, this struct may name the private reserved members that offsetof and sizeof
    // need.
    OFFSET(SOP_PluginInfo, reserved, 4);
    // Same offset as in CHOP_PluginInfo, so both plug-in info records share one layout.
    OFFSET(SOP_PluginInfo, reserved2, 864);
    OFFSET(SOP_GeneralInfo, reserved, 4);
    OFFSET(SOP_Output, reserved, 8);
    // 8 bytes in, just past the virtual-table pointer.
    OFFSET(CHOP_CPlusPlusBase, reserved, 8);
    OFFSET(SOP_CPlusPlusBase, reserved, 8);
    // 100 four-byte words: from offset 4 the block ends at 404.
    static_assert(sizeof(SOP_PluginInfo::reserved) == 100 * 4);
    static_assert(sizeof(SOP_PluginInfo::reserved2) == 20 * 4);
    // From offset 4, 80 bytes end at 84, the whole size of SOP_GeneralInfo.
    static_assert(sizeof(SOP_GeneralInfo::reserved) == 20 * 4);
    static_assert(sizeof(SOP_Output::reserved) == 20 * 4);
    // 8 + 1600 gives 1608, the size of each operator base class.
    static_assert(sizeof(CHOP_CPlusPlusBase::reserved) == 400 * 4);
    static_assert(sizeof(SOP_CPlusPlusBase::reserved) == 400 * 4);
};

#if defined(__LP64__) || defined(_LP64)

// ------------------------------------------------------------------ records

SIZE(CHOP_PluginInfo, 944);
// A 4-byte version, then 400 reserved bytes reaching 404.
OFFSET(CHOP_PluginInfo, apiVersion, 0);
OFFSET(CHOP_PluginInfo, reserved, 4);
// 408 rather than 404: the record holds pointers, so it is aligned to 8.
OFFSET(CHOP_PluginInfo, customOPInfo, 408);
// 408 + 456 (the size of OP_CustomOPInfo) gives 864. Adding the 80 reserved bytes gives the total
// of 944.
OFFSET(CHOP_PluginInfo, reserved2, 864);
SIZE(SOP_PluginInfo, 944);
OFFSET(SOP_PluginInfo, apiVersion, 0);
OFFSET(SOP_PluginInfo, customOPInfo, 408);

SIZE(OP_CustomOPInfo, 456);
// Three 8-byte pointers fill 0..24.
OFFSET(OP_CustomOPInfo, opType, 0);
OFFSET(OP_CustomOPInfo, opLabel, 8);
OFFSET(OP_CustomOPInfo, opIcon, 16);
// Two 4-byte counts fill 24..32, before the next pointer.
OFFSET(OP_CustomOPInfo, minInputs, 24);
OFFSET(OP_CustomOPInfo, maxInputs, 28);
OFFSET(OP_CustomOPInfo, authorName, 32);
OFFSET(OP_CustomOPInfo, authorEmail, 40);
OFFSET(OP_CustomOPInfo, majorVersion, 48);
OFFSET(OP_CustomOPInfo, minorVersion, 52);
// After the two 4-byte version numbers.
OFFSET(OP_CustomOPInfo, pythonVersion, 56);
OFFSET(OP_CustomOPInfo, cookOnStart, 64);
// From 68, the reserved block runs to the size of 456.
OFFSET(OP_CustomOPInfo, reserved, 68);

SIZE(OP_NodeInfo, 96);
// pluginPath sits at 16 rather than 12, so the field after opId starts on an 8-byte boundary.
OFFSET(OP_NodeInfo, opPath, 0);
OFFSET(OP_NodeInfo, opId, 8);
OFFSET(OP_NodeInfo, pluginPath, 16);
OFFSET(OP_NodeInfo, reserved, 24);

SIZE(OP_CHOPInput, 136);
OFFSET(OP_CHOPInput, opPath, 0);
// opId, numChannels and numSamples lie 4 bytes apart from offset 8.
OFFSET(OP_CHOPInput, opId, 8);
OFFSET(OP_CHOPInput, numChannels, 12);
OFFSET(OP_CHOPInput, numSamples, 16);
// 24 rather than 20: this field starts on an 8-byte boundary.
OFFSET(OP_CHOPInput, sampleRate, 24);
OFFSET(OP_CHOPInput, startIndex, 32);
// Pointer fields at 40 and 48, then the cook count at 56.
OFFSET(OP_CHOPInput, channelData, 40);
OFFSET(OP_CHOPInput, nameData, 48);
OFFSET(OP_CHOPInput, totalCooks, 56);
OFFSET(OP_CHOPInput, reserved, 64);

SIZE(OP_InfoCHOPChan, 56);
// A pointer, a 4-byte value, then reserved bytes up to 56.
OFFSET(OP_InfoCHOPChan, name, 0);
OFFSET(OP_InfoCHOPChan, value, 8);
OFFSET(OP_InfoCHOPChan, reserved, 12);

SIZE(OP_InfoDATSize, 52);
// No pointers here: 4-byte alignment, 12 bytes of fields and 40 reserved, 52 in all.
OFFSET(OP_InfoDATSize, rows, 0);
OFFSET(OP_InfoDATSize, cols, 4);
OFFSET(OP_InfoDATSize, byColumn, 8);
OFFSET(OP_InfoDATSize, reserved, 12);

SIZE(OP_InfoDATEntries, 48);
// One pointer, then 40 reserved bytes.
OFFSET(OP_InfoDATEntries, values, 0);
OFFSET(OP_InfoDATEntries, reserved, 8);

SIZE(OP_NumericParameter, 272);
OFFSET(OP_NumericParameter, name, 0);
OFFSET(OP_NumericParameter, label, 8);
OFFSET(OP_NumericParameter, page, 16);
// 32 bytes from 24 to 56: room for four 8-byte values per array, the most components one parameter
// can hold.
OFFSET(OP_NumericParameter, defaultValues, 24);
OFFSET(OP_NumericParameter, minValues, 56);
OFFSET(OP_NumericParameter, maxValues, 88);
// 4 bytes from 120 to 124: one byte per component for each clamp flag.
OFFSET(OP_NumericParameter, clampMins, 120);
OFFSET(OP_NumericParameter, clampMaxes, 124);
// The slider arrays repeat the 32-byte stride of the value arrays.
OFFSET(OP_NumericParameter, minSliders, 128);
OFFSET(OP_NumericParameter, maxSliders, 160);
// 272 - 192 gives 80 reserved bytes.
OFFSET(OP_NumericParameter, reserved, 192);

SIZE(OP_StringParameter, 112);
OFFSET(OP_StringParameter, name, 0);
OFFSET(OP_StringParameter, label, 8);
OFFSET(OP_StringParameter, page, 16);
// One pointer for the default string, then 80 reserved bytes.
OFFSET(OP_StringParameter, defaultValue, 24);
OFFSET(OP_StringParameter, reserved, 32);

SIZE(CHOP_GeneralInfo, 88);
// Three 1-byte flags at 0, 1 and 2; the 4-byte index follows at 4 after one byte of padding.
OFFSET(CHOP_GeneralInfo, cookEveryFrame, 0);
OFFSET(CHOP_GeneralInfo, cookEveryFrameIfAsked, 1);
OFFSET(CHOP_GeneralInfo, timeslice, 2);
OFFSET(CHOP_GeneralInfo, inputMatchIndex, 4);
OFFSET(CHOP_GeneralInfo, reserved, 8);

SIZE(CHOP_OutputInfo, 104);
// Four 4-byte fields fill 0..16.
OFFSET(CHOP_OutputInfo, numChannels, 0);
OFFSET(CHOP_OutputInfo, numSamples, 4);
OFFSET(CHOP_OutputInfo, startIndex, 8);
OFFSET(CHOP_OutputInfo, sampleRate, 12);
OFFSET(CHOP_OutputInfo, reserved1, 16);
OFFSET(CHOP_OutputInfo, reserved, 24);
// The field types are pinned too, since a same-sized type change would pass the offset checks.
static_assert(std::is_same_v<decltype(CHOP_OutputInfo::startIndex), uint32_t>);
static_assert(std::is_same_v<decltype(CHOP_OutputInfo::sampleRate), float>);

SIZE(CHOP_Output, 112);
// The const in const uint32_t is part of the checked type, so the plug-in may not write
// startIndex.
OFFSET(CHOP_Output, numChannels, 0);
OFFSET(CHOP_Output, numSamples, 4);
OFFSET(CHOP_Output, sampleRate, 8);
OFFSET(CHOP_Output, startIndex, 12);
OFFSET(CHOP_Output, names, 16);
OFFSET(CHOP_Output, channels, 24);
// From 32, the reserved block runs to the size of 112.
OFFSET(CHOP_Output, reserved, 32);
static_assert(std::is_same_v<decltype(CHOP_Output::startIndex), const uint32_t>);

SIZE(SOP_GeneralInfo, 84);
// Same flag order as CHOP_GeneralInfo, but a third flag replaces the index, giving 84 bytes with
// the friend-checked reserved block.
OFFSET(SOP_GeneralInfo, cookEveryFrame, 0);
OFFSET(SOP_GeneralInfo, cookEveryFrameIfAsked, 1);
OFFSET(SOP_GeneralInfo, directToGPU, 2);

SIZE(Position, 12);
// Three packed floats, 12 bytes, no padding.
OFFSET(Position, x, 0);
OFFSET(Position, y, 4);
OFFSET(Position, z, 8);
SIZE(Vector, 12);
OFFSET(Vector, x, 0);
OFFSET(Vector, y, 4);
OFFSET(Vector, z, 8);
SIZE(Color, 16);
// Four packed floats in r, g, b, a order.
OFFSET(Color, r, 0);
OFFSET(Color, g, 4);
OFFSET(Color, b, 8);
OFFSET(Color, a, 12);
SIZE(TexCoord, 12);
OFFSET(TexCoord, u, 0);
OFFSET(TexCoord, v, 4);
OFFSET(TexCoord, w, 8);
SIZE(BoundingBox, 24);
// Six floats, minima before maxima, matching the six-argument construction in FixtureSop.
OFFSET(BoundingBox, minX, 0);
OFFSET(BoundingBox, minY, 4);
OFFSET(BoundingBox, minZ, 8);
OFFSET(BoundingBox, maxX, 12);
OFFSET(BoundingBox, maxY, 16);
OFFSET(BoundingBox, maxZ, 20);
// Every box must be built with all six values.
static_assert(!std::is_default_constructible_v<BoundingBox>);

SIZE(SOP_CustomAttribInfo, 16);
// A pointer, then two 4-byte fields, 16 bytes in all.
OFFSET(SOP_CustomAttribInfo, name, 0);
OFFSET(SOP_CustomAttribInfo, numComponents, 8);
OFFSET(SOP_CustomAttribInfo, attribType, 12);
SIZE(SOP_CustomAttribData, 32);
// The data record extends the info record, so its own pointers start at 16.
static_assert(std::is_base_of_v<SOP_CustomAttribInfo, SOP_CustomAttribData>);
OFFSET(SOP_CustomAttribData, floatData, 16);
OFFSET(SOP_CustomAttribData, intData, 24);

// ------------------------------------------------------- interface objects

SIZE(OP_String, 88);
// A virtual-table pointer fills bytes 0..8, then 80 reserved bytes.
OFFSET(OP_String, reserved, 8);
// 8 bytes means only the virtual-table pointer and no data members.
SIZE(OP_Inputs, 8);
SIZE(OP_ParameterManager, 8);
// Like OP_String: 8 bytes of virtual-table pointer and 80 reserved bytes.
SIZE(SOP_Output, 88);
SIZE(SOP_VBOOutput, 8);
// 8 + 400 * 4 gives 1608.
SIZE(CHOP_CPlusPlusBase, 1608);
SIZE(SOP_CPlusPlusBase, 1608);

#endif // LP64

// -------------------------------------------------------------------- enums

static_assert(std::is_same_v<std::underlying_type_t<OP_ParAppendResult>, int32_t>);
// These values cross the boundary as 4-byte integers. The host test compares InvalidName, as 1.0,
// with the fixture's dup_result channel.
static_assert(int(OP_ParAppendResult::Success) == 0);
static_assert(int(OP_ParAppendResult::InvalidName) == 1);
static_assert(int(OP_ParAppendResult::InvalidSize) == 2);
static_assert(std::is_same_v<std::underlying_type_t<AttribType>, int32_t>);
static_assert(int(AttribType::Float) == 0 && int(AttribType::Int) == 1);
static_assert(std::is_same_v<std::underlying_type_t<VBOBufferMode>, int32_t>);
static_assert(int(VBOBufferMode::Static) == 0 && int(VBOBufferMode::Dynamic) == 1);
// Unlike the other enums, this one is checked as int.
static_assert(std::is_same_v<std::underlying_type_t<SOP_GroupType>, int>);
static_assert(int(SOP_GroupType::Point) == 0 && int(SOP_GroupType::Primitive) == 1);

// The host tests expect these numbers in the info records and the load errors.
static_assert(CHOPCPlusPlusAPIVersion == 8 && SOPCPlusPlusAPIVersion == 2);

namespace {

// ---------------------------------------------------------- virtual slots

// Classes that add one virtual function after the interface's last slot, so
// its slot is the interface's slot count. The operator probes also override
// the base's private reserved functions, which makes their slots readable.
struct StringProbe : OP_String {
    // New virtual functions come after all inherited ones, so next's slot equals the number of
    // slots OP_String has.
    virtual void next();
};
struct InputsProbe : OP_Inputs {
    virtual void next();
};
struct ParameterProbe : OP_ParameterManager {
    virtual void next();
};
struct OutputProbe : SOP_Output {
    virtual void next();
};
struct VBOProbe : SOP_VBOOutput {
    virtual void next();
};

// Overriding the base's private reserved functions publicly lets SLOT form pointers to them; the
// overrides keep the base's slots. The fifteen functions 6..20 sit in the fifteen slots before
// next.
#define RESERVED_OVERRIDES                                                                         \
    int32_t reservedFunc6() override;                                                              \
    int32_t reservedFunc7() override;                                                              \
    int32_t reservedFunc8() override;                                                              \
    int32_t reservedFunc9() override;                                                              \
    int32_t reservedFunc10() override;                                                             \
    int32_t reservedFunc11() override;                                                             \
    int32_t reservedFunc12() override;                                                             \
    int32_t reservedFunc13() override;                                                             \
    int32_t reservedFunc14() override;                                                             \
    int32_t reservedFunc15() override;                                                             \
    int32_t reservedFunc16() override;                                                             \
    int32_t reservedFunc17() override;                                                             \
    int32_t reservedFunc18() override;                                                             \
    int32_t reservedFunc19() override;                                                             \
    int32_t reservedFunc20() override;                                                             \
    virtual void next();

struct ChopProbe : CHOP_CPlusPlusBase {
    // CHOP: destructor 0..1, thirteen functions 2..14 and reserved 15..29, so next is 30.
    RESERVED_OVERRIDES
};
struct SopProbe : SOP_CPlusPlusBase {
    // SOP: destructor 0..1, twelve functions 2..13 and reserved 14..28, so next is 29.
    RESERVED_OVERRIDES
};

// Under the Itanium ABI a pointer to a virtual member function holds
// 1 + the function's byte offset in the virtual table, then this-adjustment.
template <class PM> uintptr_t vtableEntry(PM pm) {
    struct ItaniumMemberPointer {
        uintptr_t ptr;
        ptrdiff_t adj;
    };
    // The struct must match the member pointer's size exactly, or the copy would read past it or
    // leave parts unset.
    static_assert(sizeof(PM) == sizeof(ItaniumMemberPointer));
    ItaniumMemberPointer rep;
    // memcpy reads the representation without type punning through a cast.
    std::memcpy(&rep, &pm, sizeof rep);
    // Only the first word is kept; it gives the slot, while the adjustment is zero for a single
    // base.
    return rep.ptr;
}

struct Case {
    const char* name;
    uintptr_t entry;
    int slot;
};

// Builds a case named "class::function" from the member pointer's first word and the slot expected
// for it.
#define SLOT(cls, fn, n)                                                                           \
    Case {                                                                                         \
#cls "::" #fn, vtableEntry(&cls::fn), n                                                    \
    }

void checkSlots(std::initializer_list<Case> cases) {
#if defined(__x86_64__) && !defined(_WIN32)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each table entry is 8 bytes, so slot 2 gives 1 + 16 = 17.
        EXPECT_EQ(c.entry, uintptr_t(1 + 8 * c.slot));
    }
#else
    (void)cases;
    // Elsewhere the member pointer has another layout. Skipping here ends the checks, and each
    // test body does nothing after checkSlots.
    GTEST_SKIP() << "virtual-table slots are checked on x86-64 under the Itanium ABI only";
#endif
}

TEST(HostInterfaceSlots, OP_String) {
    // The destructor fills slots 0 and 1.
    checkSlots({SLOT(OP_String, setString, 2), SLOT(StringProbe, next, 3)});
}

TEST(HostInterfaceSlots, OP_Inputs) {
    // The slots start at 0, so OP_Inputs has no destructor slots before its functions.
    checkSlots({
        SLOT(OP_Inputs, getNumInputs, 0),    SLOT(OP_Inputs, getInputTOP, 1),
        SLOT(OP_Inputs, getInputCHOP, 2),    SLOT(OP_Inputs, getParDAT, 3),
        SLOT(OP_Inputs, getParTOP, 4),       SLOT(OP_Inputs, getParCHOP, 5),
        SLOT(OP_Inputs, getParObject, 6),    SLOT(OP_Inputs, getParDouble, 7),
        SLOT(OP_Inputs, getParDouble2, 8),   SLOT(OP_Inputs, getParDouble3, 9),
        SLOT(OP_Inputs, getParDouble4, 10),  SLOT(OP_Inputs, getParInt, 11),
        SLOT(OP_Inputs, getParInt2, 12),     SLOT(OP_Inputs, getParInt3, 13),
        SLOT(OP_Inputs, getParInt4, 14),     SLOT(OP_Inputs, getParString, 15),
        SLOT(OP_Inputs, getParFilePath, 16), SLOT(OP_Inputs, getRelativeTransform, 17),
        SLOT(OP_Inputs, enablePar, 18),      SLOT(OP_Inputs, getDAT, 19),
        SLOT(OP_Inputs, getTOP, 20),         SLOT(OP_Inputs, getCHOP, 21),
        SLOT(OP_Inputs, getObject, 22),      SLOT(OP_Inputs, getTOPDataInCPUMemory, 23),
        SLOT(OP_Inputs, getParSOP, 24),      SLOT(OP_Inputs, getInputSOP, 25),
        SLOT(OP_Inputs, getSOP, 26),         SLOT(OP_Inputs, getInputDAT, 27),
        SLOT(OP_Inputs, getParPython, 28),   SLOT(OP_Inputs, getTimeInfo, 29),
        SLOT(InputsProbe, next, 30),
    });
}

TEST(HostInterfaceSlots, OP_ParameterManager) {
    // Twenty-one append functions fill slots 0..20, in declaration order.
    checkSlots({
        SLOT(OP_ParameterManager, appendFloat, 0),       SLOT(OP_ParameterManager, appendInt, 1),
        SLOT(OP_ParameterManager, appendXY, 2),          SLOT(OP_ParameterManager, appendXYZ, 3),
        SLOT(OP_ParameterManager, appendUV, 4),          SLOT(OP_ParameterManager, appendUVW, 5),
        SLOT(OP_ParameterManager, appendRGB, 6),         SLOT(OP_ParameterManager, appendRGBA, 7),
        SLOT(OP_ParameterManager, appendToggle, 8),      SLOT(OP_ParameterManager, appendPulse, 9),
        SLOT(OP_ParameterManager, appendString, 10),     SLOT(OP_ParameterManager, appendFile, 11),
        SLOT(OP_ParameterManager, appendFolder, 12),     SLOT(OP_ParameterManager, appendDAT, 13),
        SLOT(OP_ParameterManager, appendCHOP, 14),       SLOT(OP_ParameterManager, appendTOP, 15),
        SLOT(OP_ParameterManager, appendObject, 16),     SLOT(OP_ParameterManager, appendMenu, 17),
        SLOT(OP_ParameterManager, appendStringMenu, 18), SLOT(OP_ParameterManager, appendSOP, 19),
        SLOT(OP_ParameterManager, appendPython, 20),     SLOT(ParameterProbe, next, 21),
    });
}

TEST(HostInterfaceSlots, SOP_Output) {
    // Thirty functions fill 0..29; a reordered declaration would shift every later slot.
    checkSlots({
        SLOT(SOP_Output, addPoint, 0),
        SLOT(SOP_Output, addPoints, 1),
        SLOT(SOP_Output, getNumPoints, 2),
        SLOT(SOP_Output, setNormal, 3),
        SLOT(SOP_Output, setNormals, 4),
        SLOT(SOP_Output, hasNormal, 5),
        SLOT(SOP_Output, setColor, 6),
        SLOT(SOP_Output, setColors, 7),
        SLOT(SOP_Output, hasColor, 8),
        SLOT(SOP_Output, setTexCoord, 9),
        SLOT(SOP_Output, setTexCoords, 10),
        SLOT(SOP_Output, hasTexCoord, 11),
        SLOT(SOP_Output, getNumTexCoordLayers, 12),
        SLOT(SOP_Output, setCustomAttribute, 13),
        SLOT(SOP_Output, hasCustomAttibutes, 14),
        SLOT(SOP_Output, addTriangle, 15),
        SLOT(SOP_Output, addTriangles, 16),
        SLOT(SOP_Output, addParticleSystem, 17),
        SLOT(SOP_Output, addLine, 18),
        SLOT(SOP_Output, addLines, 19),
        SLOT(SOP_Output, getNumPrimitives, 20),
        SLOT(SOP_Output, setBoundingBox, 21),
        SLOT(SOP_Output, addGroup, 22),
        SLOT(SOP_Output, destroyGroup, 23),
        SLOT(SOP_Output, addPointToGroup, 24),
        SLOT(SOP_Output, addPrimToGroup, 25),
        SLOT(SOP_Output, addToGroup, 26),
        SLOT(SOP_Output, discardFromPointGroup, 27),
        SLOT(SOP_Output, discardFromPrimGroup, 28),
        SLOT(SOP_Output, discardFromGroup, 29),
        SLOT(OutputProbe, next, 30),
    });
}

TEST(HostInterfaceSlots, SOP_VBOOutput) {
    // Twenty functions fill 0..19, with no destructor slots before them.
    checkSlots({
        SLOT(SOP_VBOOutput, enableNormal, 0),
        SLOT(SOP_VBOOutput, enableColor, 1),
        SLOT(SOP_VBOOutput, enableTexCoord, 2),
        SLOT(SOP_VBOOutput, hasNormal, 3),
        SLOT(SOP_VBOOutput, hasColor, 4),
        SLOT(SOP_VBOOutput, hasTexCoord, 5),
        SLOT(SOP_VBOOutput, hasCustomAttibutes, 6),
        SLOT(SOP_VBOOutput, addCustomAttribute, 7),
        SLOT(SOP_VBOOutput, allocVBO, 8),
        SLOT(SOP_VBOOutput, getPos, 9),
        SLOT(SOP_VBOOutput, getNormals, 10),
        SLOT(SOP_VBOOutput, getColors, 11),
        SLOT(SOP_VBOOutput, getTexCoords, 12),
        SLOT(SOP_VBOOutput, getNumTexCoordLayers, 13),
        SLOT(SOP_VBOOutput, addTriangles, 14),
        SLOT(SOP_VBOOutput, addParticleSystem, 15),
        SLOT(SOP_VBOOutput, addLines, 16),
        SLOT(SOP_VBOOutput, getCustomAttribute, 17),
        SLOT(SOP_VBOOutput, updateComplete, 18),
        SLOT(SOP_VBOOutput, setBoundingBox, 19),
        SLOT(VBOProbe, next, 20),
    });
}

TEST(HostInterfaceSlots, CHOP_CPlusPlusBase) {
    // The destructor fills slots 0 and 1.
    checkSlots({
        SLOT(CHOP_CPlusPlusBase, getGeneralInfo, 2),
        SLOT(CHOP_CPlusPlusBase, getOutputInfo, 3),
        SLOT(CHOP_CPlusPlusBase, getChannelName, 4),
        SLOT(CHOP_CPlusPlusBase, execute, 5),
        SLOT(CHOP_CPlusPlusBase, getNumInfoCHOPChans, 6),
        SLOT(CHOP_CPlusPlusBase, getInfoCHOPChan, 7),
        SLOT(CHOP_CPlusPlusBase, getInfoDATSize, 8),
        SLOT(CHOP_CPlusPlusBase, getInfoDATEntries, 9),
        SLOT(CHOP_CPlusPlusBase, getWarningString, 10),
        SLOT(CHOP_CPlusPlusBase, getErrorString, 11),
        SLOT(CHOP_CPlusPlusBase, getInfoPopupString, 12),
        SLOT(CHOP_CPlusPlusBase, setupParameters, 13),
        SLOT(CHOP_CPlusPlusBase, pulsePressed, 14),
        SLOT(ChopProbe, reservedFunc6, 15),
        SLOT(ChopProbe, reservedFunc7, 16),
        SLOT(ChopProbe, reservedFunc8, 17),
        SLOT(ChopProbe, reservedFunc9, 18),
        SLOT(ChopProbe, reservedFunc10, 19),
        SLOT(ChopProbe, reservedFunc11, 20),
        SLOT(ChopProbe, reservedFunc12, 21),
        SLOT(ChopProbe, reservedFunc13, 22),
        SLOT(ChopProbe, reservedFunc14, 23),
        SLOT(ChopProbe, reservedFunc15, 24),
        SLOT(ChopProbe, reservedFunc16, 25),
        SLOT(ChopProbe, reservedFunc17, 26),
        SLOT(ChopProbe, reservedFunc18, 27),
        SLOT(ChopProbe, reservedFunc19, 28),
        SLOT(ChopProbe, reservedFunc20, 29),
        SLOT(ChopProbe, next, 30),
    });
}

TEST(HostInterfaceSlots, SOP_CPlusPlusBase) {
    // The destructor fills slots 0 and 1.
    checkSlots({
        SLOT(SOP_CPlusPlusBase, getGeneralInfo, 2),
        SLOT(SOP_CPlusPlusBase, execute, 3),
        SLOT(SOP_CPlusPlusBase, executeVBO, 4),
        SLOT(SOP_CPlusPlusBase, getNumInfoCHOPChans, 5),
        SLOT(SOP_CPlusPlusBase, getInfoCHOPChan, 6),
        SLOT(SOP_CPlusPlusBase, getInfoDATSize, 7),
        SLOT(SOP_CPlusPlusBase, getInfoDATEntries, 8),
        SLOT(SOP_CPlusPlusBase, getWarningString, 9),
        SLOT(SOP_CPlusPlusBase, getErrorString, 10),
        SLOT(SOP_CPlusPlusBase, getInfoPopupString, 11),
        SLOT(SOP_CPlusPlusBase, setupParameters, 12),
        SLOT(SOP_CPlusPlusBase, pulsePressed, 13),
        SLOT(SopProbe, reservedFunc6, 14),
        SLOT(SopProbe, reservedFunc7, 15),
        SLOT(SopProbe, reservedFunc8, 16),
        SLOT(SopProbe, reservedFunc9, 17),
        SLOT(SopProbe, reservedFunc10, 18),
        SLOT(SopProbe, reservedFunc11, 19),
        SLOT(SopProbe, reservedFunc12, 20),
        SLOT(SopProbe, reservedFunc13, 21),
        SLOT(SopProbe, reservedFunc14, 22),
        SLOT(SopProbe, reservedFunc15, 23),
        SLOT(SopProbe, reservedFunc16, 24),
        SLOT(SopProbe, reservedFunc17, 25),
        SLOT(SopProbe, reservedFunc18, 26),
        SLOT(SopProbe, reservedFunc19, 27),
        SLOT(SopProbe, reservedFunc20, 28),
        SLOT(SopProbe, next, 29),
    });
}

} // namespace
