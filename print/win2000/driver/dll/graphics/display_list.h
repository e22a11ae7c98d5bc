// Display-list objects: patterns, one-bit bitmaps and band display lists,
// their serialised forms, the render object record that carries one of them
// to the render engine, and the command emitters of a band list.
#pragma once

#include <windows.h>

#include "display_format.h"

struct SheetBandList;
struct DisplayObject;

// The five operations every object kind has, in this order.
struct DisplayObjectOps {
    UINT (*Serialise)(DisplayObject* object, RenderWriteBlock* block);
    WORD (*GetType)(const DisplayObject* object);
    void (*SetType)(DisplayObject* object, WORD type);
    void (*SetId)(DisplayObject* object, WORD high, WORD low);
    UINT (*GetSize)(const DisplayObject* object);
};

// Fields every kind starts with. Objects and their data live on `Heap`,
// which must outlive the page object table that holds them.
struct DisplayObject {
    const DisplayObjectOps* Ops;
    WORD PageNumber;
    WORD PieceCount;   // 2, or 4 for lists
    WORD Sent;         // 1 once serialised
    WORD SheetNumber;
    WORD Size;         // size or presence
    DWORD Identifier;  // low half: index in the page object table
    WORD Type;
    HANDLE Heap;
};

struct EmptyObject {
    DisplayObject Common;
};

struct PatternObject {
    DisplayObject Common;
    BYTE Header[PATTERN_HEADER_BYTES];
    BYTE Pattern[PATTERN_BYTES];
};

struct BitmapObject {
    DisplayObject Common;
    BYTE Header[BITMAP_HEADER_BYTES];
    BYTE FirstByte;  // 0xFF
    BYTE StartBit;
    WORD Rows;
    WORD Width;
    WORD BytesPerRow;
    WORD DataSize;
    WORD BandIndex;
    BYTE* Data;  // none for a band's raster placeholder
};

constexpr WORD STREAM_GROWTH_STEP = 4000;
constexpr WORD STREAM_START_CAPACITY = 100;

struct GrowableStream {
    WORD Used;          // elements
    WORD Step;          // elements
    WORD ElementSize;   // 1, 2 or 4
    WORD Capacity;      // elements
    WORD BytePosition;  // Used * ElementSize
    BYTE* Buffer;
    HANDLE Heap;
};

// Slot offset flags of a band list.
constexpr WORD SLOT_ADD_Y = 0x1;
constexpr WORD SLOT_ADD_X = 0x2;

struct BandDisplayList {
    DisplayObject Common;
    SheetBandList* Sheet;
    WORD CurrentPattern;
    SHORT X, Y, X2;
    BYTE Rop;
    BYTE FillMode;
    WORD FirstRow, LastRow;
    WORD DataCount, OperandCount, OpcodeCount;  // filled at Serialise
    GrowableStream Data;      // u32 elements
    GrowableStream Operands;  // u16 elements, big-endian
    GrowableStream Opcodes;   // bytes
    DWORD ObjectsReferenced;
    DWORD ObjectBytes;
    WORD SlotFlags;
    SHORT SlotX, SlotY;
    WORD BandIndex;
    DWORD BandWidth;   // dots, for the render object record
    WORD BandHeight;   // rows, for the render object record
    BOOL Terminated;   // Filler/EndList already appended
    BYTE Header[BAND_LIST_HEADER_BYTES];
};

// What a new band list takes from its sheet and device.
struct BandListSetup {
    SheetBandList* Sheet;
    HANDLE Heap;
    WORD BandIndex;
    WORD BandHeight;  // rows a band
    WORD SheetRows;   // raster rows of the sheet
    DWORD BandWidth;  // the sheet's printable width in dots
    WORD PageNumber;  // the device state's PageCount
    WORD SheetNumber;
    WORD SlotFlags;
    SHORT SlotX, SlotY;
};

// The run-slice state of a line being cut into bands, in its order.
struct LineStepperState {
    SHORT StartX, StartY, EndX, EndY;
    SHORT RunStepX, RunStepY;
    SHORT ExtraStepX, ExtraStepY;
    SHORT ErrorTerm, AdjustDown, AdjustUp;
    SHORT InitialRun, FinalRun, FullRuns, WholeStep;
    SHORT Reserved;
    BYTE Directions;
};

// Constructors: an object zero-filled on `heap`, or NULL (allocation failed).
PatternObject* NewPatternObject(HANDLE heap, WORD pageNumber, WORD index, const BYTE* patternRecord);
// With data, Rows * BytesPerRow zero-filled bytes; countIn (optional) is the
// band's list, which counts the object and its bytes.
BitmapObject* NewBitmapObject(HANDLE heap, BYTE startBit, WORD width, WORD rows, WORD bandIndex, WORD pageNumber,
                              WORD index, BOOL withData, BandDisplayList* countIn);
BandDisplayList* NewBandDisplayList(const BandListSetup* setup);
EmptyObject* NewEmptyObject(HANDLE heap, WORD pageNumber, WORD index);
// Frees the object with its data and streams; NULL is ignored.
void FreeDisplayObject(DisplayObject* object);

// The operations through the table (NULL objects give 0).
UINT SerialiseObject(DisplayObject* object, RenderWriteBlock* block);
UINT ObjectSize(const DisplayObject* object);
WORD ObjectType(const DisplayObject* object);

// Counts an object drawn by the list.
void CountObjectInList(BandDisplayList* list, DWORD bytes);

// Grows a stream to hold `elements`; FALSE leaves it as it was.
BOOL GrowStream(GrowableStream* stream, DWORD elements);

// Stream appends; FALSE drops the whole append (no room or no memory).
BOOL AppendOpcode(BandDisplayList* list, BYTE opcode);
BOOL AppendOpcodeAndByte(BandDisplayList* list, BYTE opcode, BYTE value);
BOOL AppendThreeBytes(BandDisplayList* list, BYTE a, BYTE b, BYTE c);
BOOL AppendOpcodeBytes(BandDisplayList* list, const BYTE* bytes, DWORD count);
BOOL AppendOperand(BandDisplayList* list, WORD value);
BOOL AppendOperandPair(BandDisplayList* list, WORD first, WORD second);
BOOL AppendData(BandDisplayList* list, const BYTE* bytes, DWORD elements);

// Position setting: short opcodes for deltas in -128..127, else operands.
BOOL SetY(BandDisplayList* list, LONG y);
BOOL SetYX(BandDisplayList* list, LONG y, LONG x);
BOOL SetYXX2(BandDisplayList* list, LONG y, LONG x, LONG x2);

// Command emitters; coordinates are sheet coordinates before slot offsets.
// Each appends the whole command or, without room or memory, nothing
// (FALSE). The caller keeps the list below its size limit (IsListFullFor).
BOOL SetRopAndPattern(BandDisplayList* list, BYTE rop, WORD id);
BOOL SetFillMode(BandDisplayList* list, BYTE mode);
BOOL EmitSpan(BandDisplayList* list, LONG y, LONG x1, LONG x2);  // x2 exclusive
BOOL EmitLine(BandDisplayList* list, LONG x1, LONG y1, LONG x2, LONG y2);  // both ends drawn
BOOL EmitSlice(BandDisplayList* list, const LineStepperState* snapshot);
BOOL EmitRect(BandDisplayList* list, LONG y1, LONG x1, LONG y2, LONG x2);  // y2, x2 exclusive
// The caller then appends rows * ((startBit + width + 31) / 32) words (AppendData).
BOOL EmitInlineBitmap(BandDisplayList* list, BYTE startBit, WORD rows, WORD width, LONG x, LONG y);
// Selects the object without changing the list's current pattern: the
// engine keeps patterns and drawn objects apart by the kind an id names.
BOOL EmitDrawObject(BandDisplayList* list, LONG x, LONG y, WORD id);
BOOL EmitBitColumn(BandDisplayList* list, BYTE startBit, WORD count, LONG x, LONG y, const BYTE* bits);

// Fullness: no list, or the list plus `bytes` and 50 of margin passes 0xFC00.
BOOL IsListFull(const BandDisplayList* list);
BOOL IsListFullFor(const BandDisplayList* list, DWORD bytes);

// One object as one block of global memory (GlobalFree it): the header, for
// lists u32 band width and height (little-endian), a u16 piece count with the
// header, then u16 length and bytes of each further piece. NULL when the
// object serialises to nothing, its pieces do not add up or memory is short.
BYTE* BuildRenderObjectRecord(DisplayObject* object, RenderWriteBlock* scratch, DWORD* recordBytes);
// The write block of a record (entries point into it); 0 when the record is
// malformed. Width and height are those of a list record, else 0.
UINT RecordToWriteBlock(const BYTE* record, DWORD recordBytes, RenderWriteEntry* entries, UINT maxEntries,
                        DWORD* width, DWORD* height);
