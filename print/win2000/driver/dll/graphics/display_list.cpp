// Display-list objects and the band list command emitters.
#include "display_list.h"

#include <cstring>
#include <initializer_list>

namespace {

// The byte limit expressed in elements: 64512 bytes are 16128 data elements, 32256 operands or
// 64512 opcodes. This keeps both WORD counters of a stream from wrapping.
DWORD StreamLimit(const GrowableStream* stream) { return LIST_SIZE_LIMIT / stream->ElementSize; }

// On failure the buffer stays null, which FreeStream accepts, so a half-built list can be freed in
// the usual way.
BOOL InitStream(GrowableStream* stream, HANDLE heap, WORD elementSize)
{
    stream->Used = 0;
    stream->Step = STREAM_GROWTH_STEP;
    stream->ElementSize = elementSize;
    stream->Capacity = STREAM_START_CAPACITY;
    stream->BytePosition = 0;
    stream->Heap = heap;
    stream->Buffer = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, STREAM_START_CAPACITY * elementSize));
    return stream->Buffer != nullptr;
}

void FreeStream(GrowableStream* stream)
{
    if (stream->Buffer) HeapFree(stream->Heap, 0, stream->Buffer);
    stream->Buffer = nullptr;
}

// Room for `more` elements after the used ones.
BOOL StreamRoom(GrowableStream* stream, DWORD more)
{
    // The sum is taken in 32 bits because Used is a WORD and could wrap.
    DWORD need = static_cast<DWORD>(stream->Used) + more;
    return need <= stream->Capacity || GrowStream(stream, need);
}

// Does not check for room: the caller must have reserved it through Reserve or StreamRoom.
void StreamPut(GrowableStream* stream, const BYTE* bytes, DWORD elements)
{
    DWORD n = elements * stream->ElementSize;
    BYTE* to = stream->Buffer + stream->BytePosition;
    if (n <= 8) {
        // Commands are a few bytes: no library call for them.
        for (DWORD i = 0; i < n; ++i) to[i] = bytes[i];
    } else {
        std::memcpy(to, bytes, n);
    }
    // Used counts elements and BytePosition counts bytes; both must advance together, since growth
    // copies by bytes while the list header reports elements.
    stream->Used = static_cast<WORD>(stream->Used + elements);
    stream->BytePosition = static_cast<WORD>(stream->BytePosition + n);
}

// Both streams of one command get their room first, so that a command is
// never half written.
BOOL Reserve(BandDisplayList* list, DWORD opcodeBytes, DWORD operands)
{
    // The null list is caught here for the emitters that call this first. A failure in the second
    // stream may leave the first one larger, but no command byte has been written.
    return list && StreamRoom(&list->Opcodes, opcodeBytes) && StreamRoom(&list->Operands, operands);
}

void PutOpcodes(BandDisplayList* list, std::initializer_list<BYTE> bytes)
{
    StreamPut(&list->Opcodes, bytes.begin(), static_cast<DWORD>(bytes.size()));
}

void PutOperand(BandDisplayList* list, WORD value)
{
    BYTE be[2];
    PutBigEndian16(be, value);
    StreamPut(&list->Operands, be, 1);
}

bool FitsByte(LONG delta) { return delta >= -128 && delta <= 127; }
// The delta travels as a two's complement byte, so -1 is written as 0xFF.
BYTE DeltaByte(LONG delta) { return static_cast<BYTE>(static_cast<signed char>(delta)); }
// Negative coordinates keep their 16-bit pattern: -300 becomes 0xFED4.
WORD Word(LONG v) { return static_cast<WORD>(static_cast<SHORT>(v)); }

// One coordinate register: the short or the long opcode, or nothing.
void PutCoordinate(BandDisplayList* list, SHORT* current, LONG value, BYTE longOp, BYTE shortOp)
{
    // The register mirrors what the reader of the list will hold, so it changes only together with
    // the emitted bytes. From the start value -300, a move to 100 differs by 400 and takes the
    // long opcode with operand 0x0064; a further move to 110 takes the short opcode with byte
    // 0x0A.
    LONG delta = value - *current;
    if (delta == 0) return;
    if (FitsByte(delta)) {
        PutOpcodes(list, {shortOp, DeltaByte(delta)});
    } else {
        PutOpcodes(list, {longOp});
        PutOperand(list, Word(value));
    }
    *current = static_cast<SHORT>(value);
}

// Worst case of a position setting of n coordinates: 2 opcode bytes and one operand each.
constexpr DWORD kPositionOpcodes = 2;

// Either pointer may be null to leave that axis alone. The offsets have to be added before a
// coordinate is compared with its register.
void AddSlotOffsets(const BandDisplayList* list, LONG* x, LONG* y)
{
    if (x && (list->SlotFlags & SLOT_ADD_X)) *x += list->SlotX;
    if (y && (list->SlotFlags & SLOT_ADD_Y)) *y += list->SlotY;
}

void FillCommon(DisplayObject* object, const DisplayObjectOps* ops, HANDLE heap, WORD pageNumber, WORD index,
                WORD type, WORD pieces)
{
    // The sheet number starts as the page number and Size as 0; the constructors overwrite them
    // where they know better.
    object->Ops = ops;
    object->PageNumber = pageNumber;
    object->PieceCount = pieces;
    object->Sent = 0;
    object->SheetNumber = pageNumber;
    object->Size = 0;
    object->Identifier = index;
    object->Type = type;
    object->Heap = heap;
}

WORD CommonGetType(const DisplayObject* object) { return object->Type; }
void CommonSetType(DisplayObject* object, WORD type) { object->Type = type; }
void CommonSetId(DisplayObject* object, WORD high, WORD low)
{
    object->Identifier = (static_cast<DWORD>(high) << 16) | low;
}

void SetEntry(RenderWriteBlock* block, UINT i, const BYTE* data, DWORD length)
{
    // The entry keeps a pointer, not a copy, so the object must stay alive and unchanged until the
    // block has been consumed.
    block->Entry[i].Reserved = 0;
    block->Entry[i].Length = static_cast<WORD>(length);
    block->Entry[i].Data = data;
}

// Empty objects.
UINT EmptySerialise(DisplayObject*, RenderWriteBlock*) { return 0; }
UINT EmptyGetSize(const DisplayObject*) { return 0; }
// The address of an operations table also marks the kind of object: FreeDisplayObject compares it
// to learn what else has to be freed.
const DisplayObjectOps kEmptyOps = {EmptySerialise, CommonGetType, CommonSetType, CommonSetId, EmptyGetSize};

// Pattern objects.
UINT PatternGetSize(const DisplayObject* object)
{
    // Size 0 marks a pattern without bits, which takes up nothing; a filled one is 6 + 128 = 134
    // bytes.
    return object->Size ? PATTERN_HEADER_BYTES + PATTERN_BYTES : 0;
}
UINT PatternSerialise(DisplayObject* object, RenderWriteBlock* block)
{
    auto* pattern = reinterpret_cast<PatternObject*>(object);
    if (!object->Size || !block) return 0;
    // The header is written on each serialisation, so an identifier or type set after creation is
    // still picked up.
    PutBigEndian32(pattern->Header, object->Identifier);
    PutBigEndian16(pattern->Header + 4, object->Type);
    SetEntry(block, 0, pattern->Header, PATTERN_HEADER_BYTES);
    SetEntry(block, 1, pattern->Pattern, PATTERN_BYTES);
    object->Sent = 1;
    return PatternGetSize(object);
}
const DisplayObjectOps kPatternOps = {PatternSerialise, CommonGetType, CommonSetType, CommonSetId, PatternGetSize};

// Bitmap objects.
UINT BitmapGetSize(const DisplayObject* object)
{
    return reinterpret_cast<const BitmapObject*>(object)->DataSize + BITMAP_HEADER_BYTES;
}
UINT BitmapSerialise(DisplayObject* object, RenderWriteBlock* block)
{
    auto* bitmap = reinterpret_cast<BitmapObject*>(object);
    // A bitmap made without data yields nothing until a data pointer has been set.
    if (!bitmap->Data || !block) return 0;
    // Rows are whole 32-bit words, so the size is always even.
    bitmap->DataSize = static_cast<WORD>((bitmap->DataSize + 1) & ~1u);
    BYTE* h = bitmap->Header;
    PutBigEndian32(h, object->Identifier);
    PutBigEndian16(h + 4, object->Type);
    h[6] = bitmap->FirstByte;
    h[7] = bitmap->StartBit;
    PutBigEndian16(h + 8, bitmap->Rows);
    PutBigEndian16(h + 10, bitmap->Width);
    SetEntry(block, 0, h, BITMAP_HEADER_BYTES);
    SetEntry(block, 1, bitmap->Data, bitmap->DataSize);
    object->Sent = 1;
    return BitmapGetSize(object);
}
const DisplayObjectOps kBitmapOps = {BitmapSerialise, CommonGetType, CommonSetType, CommonSetId, BitmapGetSize};

// Band display lists.
UINT ListGetSize(const DisplayObject* object)
{
    // Adds up bytes, not elements, and includes the header; IsListFullFor measures the list by
    // this sum.
    auto* list = reinterpret_cast<const BandDisplayList*>(object);
    return BAND_LIST_HEADER_BYTES + list->Data.BytePosition + list->Operands.BytePosition +
           list->Opcodes.BytePosition;
}
UINT ListSerialise(DisplayObject* object, RenderWriteBlock* block)
{
    auto* list = reinterpret_cast<BandDisplayList*>(object);
    if (!block) return 0;
    // The ending is added once, so serialising again gives the same stream. The emitters do not
    // look at this flag, so the list must be complete before its first serialisation: later
    // commands would land behind the end opcode.
    if (!list->Terminated) {
        // The stream ends even: a filler when EndList would leave it odd.
        BOOL even = (list->Opcodes.Used % 2) == 0;
        if (!StreamRoom(&list->Opcodes, even ? 2 : 1)) return 0;
        // With 4 opcode bytes a filler and the end make 6; with 5 the end alone makes 6.
        if (even) PutOpcodes(list, {OP_FILLER});
        PutOpcodes(list, {OP_END_LIST});
        list->Terminated = TRUE;
    }
    // The header carries element counts while the entries below carry byte lengths: three operands
    // count as 3 and take 6 bytes.
    list->DataCount = list->Data.Used;
    list->OperandCount = list->Operands.Used;
    list->OpcodeCount = list->Opcodes.Used;
    BYTE* h = list->Header;
    PutBigEndian32(h, object->Identifier);
    PutBigEndian16(h + 4, object->Type);
    PutBigEndian16(h + 6, list->FirstRow);
    PutBigEndian16(h + 8, list->LastRow);
    PutBigEndian16(h + 10, list->DataCount);
    PutBigEndian16(h + 12, list->OperandCount);
    PutBigEndian16(h + 14, list->OpcodeCount);
    SetEntry(block, 0, h, BAND_LIST_HEADER_BYTES);
    // The pieces go out as header, data, operands, opcodes, matching the order of the three counts
    // in the header.
    SetEntry(block, 1, list->Data.Buffer, list->Data.BytePosition);
    SetEntry(block, 2, list->Operands.Buffer, list->Operands.BytePosition);
    SetEntry(block, 3, list->Opcodes.Buffer, list->Opcodes.BytePosition);
    object->Sent = 1;
    return ListGetSize(object);
}
const DisplayObjectOps kListOps = {ListSerialise, CommonGetType, CommonSetType, CommonSetId, ListGetSize};

// A type without a header size gives 0, and both record functions refuse such an object.
UINT HeaderBytesOfType(WORD type)
{
    switch (type) {
    case DISPLAY_OBJECT_SOLID: return SOLID_HEADER_BYTES;
    case DISPLAY_OBJECT_PATTERN: return PATTERN_HEADER_BYTES;
    case DISPLAY_OBJECT_BITMAP: return BITMAP_HEADER_BYTES;
    case DISPLAY_OBJECT_BAND_LIST: return BAND_LIST_HEADER_BYTES;
    default: return 0;
    }
}

}  // namespace

PatternObject* NewPatternObject(HANDLE heap, WORD pageNumber, WORD index, const BYTE* patternRecord)
{
    auto* pattern = static_cast<PatternObject*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PatternObject)));
    if (!pattern) return nullptr;
    FillCommon(&pattern->Common, &kPatternOps, heap, pageNumber, index, DISPLAY_OBJECT_PATTERN, 2);
    // The record begins with its own header, which is skipped. Without a record the object keeps
    // Size 0 and serialises to nothing.
    if (patternRecord) {
        std::memcpy(pattern->Pattern, patternRecord + PATTERN_HEADER_BYTES, PATTERN_BYTES);
        pattern->Common.Size = PATTERN_HEADER_BYTES + PATTERN_BYTES;
    }
    return pattern;
}

BitmapObject* NewBitmapObject(HANDLE heap, BYTE startBit, WORD width, WORD rows, WORD bandIndex, WORD pageNumber,
                              WORD index, BOOL withData, BandDisplayList* countIn)
{
    // The start bit takes room in each row: 30 dots from bit 3 need 33 bits, so a row is (33 + 31)
    // >> 3 = 8 bytes instead of 4.
    DWORD bytesPerRow = ((static_cast<DWORD>(startBit) + width + 31) >> 3) & 0xFFFCu;
    DWORD dataSize = bytesPerRow * rows;
    // The size has to fit the WORD fields of the object and of a write entry, so a larger bitmap
    // is refused instead of cut.
    if (startBit > 7 || dataSize > 0xFFFF) return nullptr;
    auto* bitmap = static_cast<BitmapObject*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(BitmapObject)));
    if (!bitmap) return nullptr;
    FillCommon(&bitmap->Common, &kBitmapOps, heap, pageNumber, index, DISPLAY_OBJECT_BITMAP, 2);
    bitmap->FirstByte = 0xFF;
    bitmap->StartBit = startBit;
    bitmap->Rows = rows;
    bitmap->Width = width;
    bitmap->BytesPerRow = static_cast<WORD>(bytesPerRow);
    bitmap->DataSize = static_cast<WORD>(dataSize);
    bitmap->BandIndex = bandIndex;
    bitmap->Common.Size = static_cast<WORD>(dataSize);
    if (withData) {
        // An empty bitmap still gets one byte, because a null pointer means that no data is
        // present. FreeDisplayObject releases the data from the object's heap, so data set later
        // by a caller must come from there too.
        bitmap->Data = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, dataSize ? dataSize : 1));
        if (!bitmap->Data) {
            HeapFree(heap, 0, bitmap);
            return nullptr;
        }
    }
    // Counted only once the object exists, so a failed creation leaves the list's totals alone.
    if (countIn) CountObjectInList(countIn, dataSize);
    return bitmap;
}

BandDisplayList* NewBandDisplayList(const BandListSetup* setup)
{
    if (!setup || !setup->BandHeight || !setup->SheetRows) return nullptr;
    DWORD first = static_cast<DWORD>(setup->BandIndex) * setup->BandHeight;
    // A band that starts at or past the sheet's end does not exist, and the row numbers must fit
    // 16 bits.
    if (first >= setup->SheetRows || first > 0xFFFF) return nullptr;
    auto* list = static_cast<BandDisplayList*>(HeapAlloc(setup->Heap, HEAP_ZERO_MEMORY, sizeof(BandDisplayList)));
    if (!list) return nullptr;
    FillCommon(&list->Common, &kListOps, setup->Heap, setup->PageNumber, 0, DISPLAY_OBJECT_BAND_LIST, 4);
    // Replaces the index given to FillCommon: a band list carries all ones as its identifier.
    list->Common.Identifier = 0xFFFFFFFFu;
    list->Common.SheetNumber = setup->SheetNumber;
    list->Sheet = setup->Sheet;
    list->CurrentPattern = LIST_START_PATTERN;
    // These are the start values shared with the reader. Commands are left out when a value is
    // unchanged, so a different start on either side would misplace the first ones.
    list->X = list->Y = list->X2 = LIST_START_POSITION;
    list->Rop = LIST_START_ROP;
    list->FillMode = LIST_START_FILL_MODE;
    list->FirstRow = static_cast<WORD>(first);
    DWORD last = first + setup->BandHeight - 1;
    // The last band ends with the sheet: with 6399 rows and a height of 104, band 61 covers rows
    // 6344 to 6398.
    if (last > static_cast<DWORD>(setup->SheetRows) - 1) last = setup->SheetRows - 1;
    list->LastRow = static_cast<WORD>(last);
    list->SlotFlags = setup->SlotFlags;
    list->SlotX = setup->SlotX;
    list->SlotY = setup->SlotY;
    list->BandIndex = setup->BandIndex;
    list->BandWidth = setup->BandWidth;
    list->BandHeight = setup->BandHeight;
    // The list was allocated zero-filled, so streams not reached after a failure have null buffers
    // and the common free routine can clean up.
    if (!InitStream(&list->Data, setup->Heap, 4) || !InitStream(&list->Operands, setup->Heap, 2) ||
        !InitStream(&list->Opcodes, setup->Heap, 1)) {
        FreeDisplayObject(&list->Common);
        return nullptr;
    }
    return list;
}

EmptyObject* NewEmptyObject(HANDLE heap, WORD pageNumber, WORD index)
{
    auto* object = static_cast<EmptyObject*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(EmptyObject)));
    if (object) FillCommon(&object->Common, &kEmptyOps, heap, pageNumber, index, DISPLAY_OBJECT_EMPTY, 2);
    return object;
}

void FreeDisplayObject(DisplayObject* object)
{
    if (!object) return;
    HANDLE heap = object->Heap;
    // The operations table decides, not Type, because Type can be changed after creation. Data and
    // streams go first, since their pointers are inside the object.
    if (object->Ops == &kBitmapOps) {
        auto* bitmap = reinterpret_cast<BitmapObject*>(object);
        if (bitmap->Data) HeapFree(heap, 0, bitmap->Data);
    } else if (object->Ops == &kListOps) {
        auto* list = reinterpret_cast<BandDisplayList*>(object);
        FreeStream(&list->Data);
        FreeStream(&list->Operands);
        FreeStream(&list->Opcodes);
    }
    HeapFree(heap, 0, object);
}

UINT SerialiseObject(DisplayObject* object, RenderWriteBlock* block)
{
    return object ? object->Ops->Serialise(object, block) : 0;
}
UINT ObjectSize(const DisplayObject* object) { return object ? object->Ops->GetSize(object) : 0; }
WORD ObjectType(const DisplayObject* object) { return object ? object->Ops->GetType(object) : 0; }

void CountObjectInList(BandDisplayList* list, DWORD bytes)
{
    if (!list) return;
    // The count does more than statistics: EmitDrawObject adds slot offsets only once it is above
    // 0.
    list->ObjectsReferenced += 1;
    list->ObjectBytes += bytes;
}

BOOL GrowStream(GrowableStream* stream, DWORD elements)
{
    if (!stream) return FALSE;
    if (elements <= stream->Capacity) return TRUE;
    DWORD limit = StreamLimit(stream);
    // Rounds up to the next multiple of the step, and an exact multiple gains a whole step: with a
    // step of 256, 300 gives 512 and 512 gives 768.
    DWORD capacity = elements + stream->Step - (elements % stream->Step);
    if (capacity > limit) capacity = limit;
    // The stream is already at its limit, so no larger buffer is possible.
    if (capacity <= stream->Capacity) return FALSE;
    // The old buffer is released only after the new one exists, so running out of memory leaves
    // the stream usable as it was.
    auto* buffer = static_cast<BYTE*>(HeapAlloc(stream->Heap, HEAP_ZERO_MEMORY, capacity * stream->ElementSize));
    if (!buffer) return FALSE;
    if (stream->Buffer) {
        std::memcpy(buffer, stream->Buffer, stream->BytePosition);
        HeapFree(stream->Heap, 0, stream->Buffer);
    }
    stream->Buffer = buffer;
    stream->Capacity = static_cast<WORD>(capacity);
    // Capping may leave less than was asked for; the buffer has then grown, but the caller must
    // still not write.
    return elements <= capacity;
}

BOOL AppendOpcode(BandDisplayList* list, BYTE opcode)
{
    if (!Reserve(list, 1, 0)) return FALSE;
    PutOpcodes(list, {opcode});
    return TRUE;
}

BOOL AppendOpcodeAndByte(BandDisplayList* list, BYTE opcode, BYTE value)
{
    if (!Reserve(list, 2, 0)) return FALSE;
    PutOpcodes(list, {opcode, value});
    return TRUE;
}

BOOL AppendThreeBytes(BandDisplayList* list, BYTE a, BYTE b, BYTE c)
{
    if (!Reserve(list, 3, 0)) return FALSE;
    PutOpcodes(list, {a, b, c});
    return TRUE;
}

BOOL AppendOpcodeBytes(BandDisplayList* list, const BYTE* bytes, DWORD count)
{
    // A null pointer is accepted only with a count of 0, which succeeds and writes nothing.
    if (!bytes && count) return FALSE;
    if (!Reserve(list, count, 0)) return FALSE;
    StreamPut(&list->Opcodes, bytes, count);
    return TRUE;
}

BOOL AppendOperand(BandDisplayList* list, WORD value)
{
    if (!Reserve(list, 0, 1)) return FALSE;
    PutOperand(list, value);
    return TRUE;
}

BOOL AppendOperandPair(BandDisplayList* list, WORD first, WORD second)
{
    if (!Reserve(list, 0, 2)) return FALSE;
    PutOperand(list, first);
    PutOperand(list, second);
    return TRUE;
}

// The count is in 4-byte elements, so the source must hold four times as many bytes.
BOOL AppendData(BandDisplayList* list, const BYTE* bytes, DWORD elements)
{
    if (!list || (!bytes && elements)) return FALSE;
    if (!StreamRoom(&list->Data, elements)) return FALSE;
    StreamPut(&list->Data, bytes, elements);
    return TRUE;
}

BOOL SetY(BandDisplayList* list, LONG y)
{
    // The short form needs two opcode bytes, the long form one opcode byte and one operand, so
    // reserving 2 and 1 covers both. The setters take coordinates as they are, without the slot
    // offsets that most emitters add.
    if (!Reserve(list, kPositionOpcodes, 1)) return FALSE;
    PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
    return TRUE;
}

BOOL SetYX(BandDisplayList* list, LONG y, LONG x)
{
    if (!Reserve(list, 2 * kPositionOpcodes, 2)) return FALSE;
    PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, x, OP_SET_X, OP_ADD_X);
    return TRUE;
}

BOOL SetYXX2(BandDisplayList* list, LONG y, LONG x, LONG x2)
{
    if (!Reserve(list, 3 * kPositionOpcodes, 3)) return FALSE;
    PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, x, OP_SET_X, OP_ADD_X);
    PutCoordinate(list, &list->X2, x2, OP_SET_X2, OP_ADD_X2);
    return TRUE;
}

// Only what differs from the list's current state is written: a change of both takes the combined
// opcode, a change of one its own opcode, and no change writes nothing. Room is reserved in every
// case, so the call can fail even when nothing would be written.
BOOL SetRopAndPattern(BandDisplayList* list, BYTE rop, WORD id)
{
    if (!Reserve(list, 2, 1)) return FALSE;
    bool ropChanged = rop != list->Rop;
    bool idChanged = id != list->CurrentPattern;
    if (ropChanged && idChanged) {
        PutOpcodes(list, {OP_SET_ROP_PATTERN, rop});
        PutOperand(list, id);
    } else if (ropChanged) {
        PutOpcodes(list, {OP_SET_ROP, rop});
    } else if (idChanged) {
        // Identifiers below 256 fit into the opcode stream as one byte; larger ones need an
        // operand.
        if (id >= 256) {
            PutOpcodes(list, {OP_SELECT_ID16});
            PutOperand(list, id);
        } else {
            PutOpcodes(list, {OP_SELECT_ID8, static_cast<BYTE>(id)});
        }
    }
    list->Rop = rop;
    list->CurrentPattern = id;
    return TRUE;
}

BOOL SetFillMode(BandDisplayList* list, BYTE mode)
{
    if (!Reserve(list, 2, 0)) return FALSE;
    if (mode != list->FillMode) PutOpcodes(list, {OP_SET_FILL_MODE, mode});
    list->FillMode = mode;
    return TRUE;
}

BOOL EmitSpan(BandDisplayList* list, LONG y, LONG x1, LONG x2)
{
    if (!Reserve(list, 3 * kPositionOpcodes + 3, 3)) return FALSE;
    AddSlotOffsets(list, &x1, &y);
    // X2 is shifted by hand because AddSlotOffsets works on one x and one y, and y has already
    // been moved.
    if (list->SlotFlags & SLOT_ADD_X) x2 += list->SlotX;
    LONG dx = x1 - list->X, dx2 = x2 - list->X2;
    // Both edges go into one three-byte command when both deltas fit. With X = 10 and X2 = 50, a
    // span from 8 to 55 is written as OP_SPAN_BY, 0xFE, 0x05.
    if (FitsByte(dx) && FitsByte(dx2)) {
        PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
        if (dx == 0 && dx2 == 0) {
            PutOpcodes(list, {OP_SPAN});
        } else {
            PutOpcodes(list, {OP_SPAN_BY, DeltaByte(dx), DeltaByte(dx2)});
            list->X = static_cast<SHORT>(x1);
            list->X2 = static_cast<SHORT>(x2);
        }
    } else {
        PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
        PutCoordinate(list, &list->X, x1, OP_SET_X, OP_ADD_X);
        PutCoordinate(list, &list->X2, x2, OP_SET_X2, OP_ADD_X2);
        PutOpcodes(list, {OP_SPAN});
    }
    // The row register moves on without a command, on the rule that a span steps the reader to the
    // next row. Spans on successive rows need no Y command, and with unchanged edges each costs a
    // single byte.
    list->Y = static_cast<SHORT>(y + 1);
    return TRUE;
}

BOOL EmitLine(BandDisplayList* list, LONG x1, LONG y1, LONG x2, LONG y2)
{
    // Room for the longest form: two positions and a three-byte line in the opcodes, and four
    // operands when both the start and the end are written in full.
    if (!Reserve(list, 2 * kPositionOpcodes + 3, 4)) return FALSE;
    AddSlotOffsets(list, &x1, &y1);
    AddSlotOffsets(list, &x2, &y2);
    PutCoordinate(list, &list->Y, y1, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, x1, OP_SET_X, OP_ADD_X);
    // The deltas run from the line's start, which the registers hold by now: (10, 10) to (40, 5)
    // gives dy -5 and dx 30, while a dx of 200 forces the long form with absolute end coordinates.
    LONG dy = y2 - y1, dx = x2 - x1;
    if (FitsByte(dy) && FitsByte(dx)) {
        PutOpcodes(list, {OP_LINE_BY, DeltaByte(dy), DeltaByte(dx)});
    } else {
        PutOpcodes(list, {OP_LINE_TO});
        PutOperand(list, Word(y2));
        PutOperand(list, Word(x2));
    }
    // The end point becomes the current position, so a line that continues from it needs no
    // position command.
    list->X = static_cast<SHORT>(x2);
    list->Y = static_cast<SHORT>(y2);
    return TRUE;
}

BOOL EmitSlice(BandDisplayList* list, const LineStepperState* snapshot)
{
    if (!snapshot || !Reserve(list, 2 * kPositionOpcodes + 3, 2 + 6)) return FALSE;
    // The snapshot's coordinates go out as they stand, without slot offsets.
    PutCoordinate(list, &list->Y, snapshot->StartY, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, snapshot->StartX, OP_SET_X, OP_ADD_X);
    PutOpcodes(list, {OP_SLICE, snapshot->Directions, static_cast<BYTE>(snapshot->FullRuns & 0xFF)});
    // The operands carry no tags, so this order is part of the format and has to match the reader.
    for (SHORT v : {snapshot->ErrorTerm, snapshot->AdjustDown, snapshot->AdjustUp, snapshot->InitialRun,
                    snapshot->FinalRun, snapshot->WholeStep})
        PutOperand(list, static_cast<WORD>(v));
    return TRUE;
}

BOOL EmitRect(BandDisplayList* list, LONG y1, LONG x1, LONG y2, LONG x2)
{
    // The second corner is exclusive, so equal coordinates make an empty rectangle, which is
    // refused just like one without room. The size is taken before the slot offset, which
    // therefore moves only the origin.
    LONG height = y2 - y1, width = x2 - x1;
    if (height <= 0 || width <= 0 || height > 0xFFFF || width > 0xFFFF) return FALSE;
    if (!Reserve(list, 2 * kPositionOpcodes + 3, 4)) return FALSE;
    AddSlotOffsets(list, &x1, &y1);
    PutCoordinate(list, &list->Y, y1, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, x1, OP_SET_X, OP_ADD_X);
    // A height of 200 and a width of 100 fit the two-byte form; a width of 300 sends both sizes
    // out as operands.
    if (height < 256 && width < 256) {
        PutOpcodes(list, {OP_RECT8, static_cast<BYTE>(height), static_cast<BYTE>(width)});
    } else {
        PutOpcodes(list, {OP_RECT16});
        PutOperand(list, static_cast<WORD>(height));
        PutOperand(list, static_cast<WORD>(width));
    }
    return TRUE;
}

BOOL EmitInlineBitmap(BandDisplayList* list, BYTE startBit, WORD rows, WORD width, LONG x, LONG y)
{
    // Reserves room for the command alone. The rows of the bitmap are not written here, so they
    // need their own append and their own check for room.
    if (!Reserve(list, 2 * kPositionOpcodes + 3, 4)) return FALSE;
    AddSlotOffsets(list, &x, &y);
    PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, x, OP_SET_X, OP_ADD_X);
    PutOpcodes(list, {OP_INLINE_BITMAP, 0, startBit});
    PutOperand(list, rows);
    PutOperand(list, width);
    return TRUE;
}

BOOL EmitDrawObject(BandDisplayList* list, LONG x, LONG y, WORD id)
{
    if (!Reserve(list, 2 * kPositionOpcodes + 3, 3)) return FALSE;
    // The band's own raster, drawn back first thing, is not offset.
    if (list->ObjectsReferenced) AddSlotOffsets(list, &x, &y);
    PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, x, OP_SET_X, OP_ADD_X);
    // The identifier is selected on each call, even when the previous object was the same.
    if (id >= 256) {
        PutOpcodes(list, {OP_SELECT_ID16});
        PutOperand(list, id);
    } else {
        PutOpcodes(list, {OP_SELECT_ID8, static_cast<BYTE>(id)});
    }
    PutOpcodes(list, {OP_DRAW_OBJECT});
    return TRUE;
}

BOOL EmitBitColumn(BandDisplayList* list, BYTE startBit, WORD count, LONG x, LONG y, const BYTE* bits)
{
    // The bits before the start bit take room as well: 10 bits from bit 3 cover 13 bits, so 2
    // bytes.
    DWORD bytes = (static_cast<DWORD>(startBit) + count + 7) / 8;
    if (!bits && bytes) return FALSE;
    if (!Reserve(list, 2 * kPositionOpcodes + 2 + bytes, 3)) return FALSE;
    AddSlotOffsets(list, &x, &y);
    PutCoordinate(list, &list->Y, y, OP_SET_Y, OP_ADD_Y);
    PutCoordinate(list, &list->X, x, OP_SET_X, OP_ADD_X);
    PutOpcodes(list, {OP_BIT_COLUMN, startBit});
    PutOperand(list, count);
    // The bits follow the command inside the opcode stream, so a reader must skip exactly this
    // many bytes to reach the next opcode.
    StreamPut(&list->Opcodes, bits, bytes);
    // The column register moves one to the left without a command, on the rule that the reader
    // does the same. A following column at x - 1 then needs no X command.
    list->X = static_cast<SHORT>(list->X - 1);
    return TRUE;
}

BOOL IsListFull(const BandDisplayList* list) { return IsListFullFor(list, 0); }

BOOL IsListFullFor(const BandDisplayList* list, DWORD bytes)
{
    if (!list) return TRUE;
    // StreamLimit bounds each stream alone; this bounds their sum with the header, and keeps 50
    // bytes in reserve. A list of 64000 bytes is full for 500 more, since 64550 exceeds 64512. The
    // sum is 64 bits wide so that a large request cannot wrap.
    return static_cast<unsigned long long>(ListGetSize(&list->Common)) + bytes + 50 > LIST_SIZE_LIMIT;
}

// Flattens an object into one block: the header, width and height for band lists, the number of
// pieces, then each further piece behind its length. The block comes from GlobalAlloc and belongs
// to the caller. Serialising a band list here also terminates it.
BYTE* BuildRenderObjectRecord(DisplayObject* object, RenderWriteBlock* scratch, DWORD* recordBytes)
{
    if (recordBytes) *recordBytes = 0;
    if (!object || !scratch) return nullptr;
    UINT total = SerialiseObject(object, scratch);
    UINT pieces = object->PieceCount;
    if (!total || pieces < 1 || pieces > RENDER_WRITE_ENTRIES) return nullptr;
    WORD type = ObjectType(object);
    UINT headerBytes = HeaderBytesOfType(type);
    if (!headerBytes || scratch->Entry[0].Length != headerBytes) return nullptr;
    DWORD sum = 0;
    // For a pattern this starts at 6 + 2 = 8 and gains 2 + 128 in the loop, 138 bytes in all; a
    // band list has 8 more for its width and height.
    DWORD size = headerBytes + (type == DISPLAY_OBJECT_BAND_LIST ? 8 : 0) + 2;
    for (UINT i = 0; i < pieces; ++i) {
        if (scratch->Entry[i].Length && !scratch->Entry[i].Data) return nullptr;
        sum += scratch->Entry[i].Length;
        if (i) size += 2 + scratch->Entry[i].Length;
    }
    // The pieces must add up to the size the object reported; a mismatch is refused before
    // anything is allocated.
    if (sum != total) return nullptr;
    auto* record = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size));
    if (!record) return nullptr;
    BYTE* p = record;
    std::memcpy(p, scratch->Entry[0].Data, headerBytes);
    p += headerBytes;
    if (type == DISPLAY_OBJECT_BAND_LIST) {
        auto* list = reinterpret_cast<BandDisplayList*>(object);
        // The fields added around the pieces are little-endian, unlike the header, which is copied
        // in its big-endian form.
        PutLittleEndian32(p, list->BandWidth);
        PutLittleEndian32(p + 4, list->BandHeight);
        p += 8;
    }
    // The count includes the header, though only the later pieces have a length in front.
    PutLittleEndian16(p, static_cast<WORD>(pieces));
    p += 2;
    for (UINT i = 1; i < pieces; ++i) {
        WORD length = scratch->Entry[i].Length;
        PutLittleEndian16(p, length);
        if (length) std::memcpy(p + 2, scratch->Entry[i].Data, length);
        p += 2 + length;
    }
    if (recordBytes) *recordBytes = size;
    return record;
}

// The inverse of BuildRenderObjectRecord. The entries point into the record, so it must outlive
// them. On failure the result is 0 and the width and height are 0, but some entries may already be
// filled.
UINT RecordToWriteBlock(const BYTE* record, DWORD recordBytes, RenderWriteEntry* entries, UINT maxEntries,
                        DWORD* width, DWORD* height)
{
    if (width) *width = 0;
    if (height) *height = 0;
    // The type is in bytes 4 and 5, so six bytes are the least that can be read.
    if (!record || !entries || !maxEntries || recordBytes < 6) return 0;
    WORD type = GetBigEndian16(record + 4);
    UINT headerBytes = HeaderBytesOfType(type);
    if (!headerBytes) return 0;
    DWORD pos = headerBytes;
    DWORD w = 0, h = 0;
    if (type == DISPLAY_OBJECT_BAND_LIST) {
        if (recordBytes < pos + 8) return 0;
        w = GetLittleEndian32(record + pos);
        h = GetLittleEndian32(record + pos + 4);
        pos += 8;
    }
    if (recordBytes < pos + 2) return 0;
    UINT pieces = GetLittleEndian16(record + pos);
    pos += 2;
    if (pieces < 1 || pieces > maxEntries) return 0;
    entries[0] = {0, static_cast<WORD>(headerBytes), record};
    for (UINT i = 1; i < pieces; ++i) {
        // The position has been checked against the length at each step, so the subtraction cannot
        // wrap.
        if (recordBytes - pos < 2) return 0;
        WORD length = GetLittleEndian16(record + pos);
        pos += 2;
        if (recordBytes - pos < length) return 0;
        entries[i] = {0, length, record + pos};
        pos += length;
    }
    // The pieces must fill the record exactly; leftover bytes make it invalid.
    if (pos != recordBytes) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return pieces;
}
