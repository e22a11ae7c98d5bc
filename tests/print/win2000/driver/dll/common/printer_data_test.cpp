// The driver's printer data on a printer of a running spooler: number
// values with their defaults, the halftone information, the "PrinterData"
// record, the custom paper bindings with the spooler's forms, and the
// printer and driver queries.
#include "settings_test_support.h"

#include "printer_data.h"
#include "settings_helpers.h"
#include "spooler_fixture.h"

#include <winspool.h>

namespace {

using settings_test::utf8;

// The contents do not matter, only that the file exists. A failed assertion leaves just this
// helper and not its caller.
void write_file(const std::u16string& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "driver", 6, &written, nullptr);
    CloseHandle(file);
}

// One printer "Office" of the driver "VNX2 Test" on a fresh machine.
class PrinterDataTest : public testing::Test {
protected:
    // Runs once for each test suite built on this fixture, so the parameterised suites below start
    // on machines of their own. Within a suite the tests share one printer, and values left on it
    // are seen by the tests that follow.
    static void SetUpTestSuite()
    {
        machine_ = std::make_unique<vnx2::test::SpoolerMachine>();
        CreateDirectoryW(u"C:\\src", nullptr);
        for (const char16_t* name : {u"C:\\src\\VNX2K.DLL", u"C:\\src\\VNX2UIK.DLL", u"C:\\src\\VNX2.DAT"})
            write_file(name);
        std::u16string driverName = u"VNX2 Test", drv = u"C:\\src\\VNX2K.DLL", ui = u"C:\\src\\VNX2UIK.DLL";
        std::u16string data = u"C:\\src\\VNX2.DAT", type = u"RAW";
        // Two null characters form an empty list of dependent files, as the list ends with an
        // additional null.
        std::u16string deps(2, u'\0');
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = driverName.data();
        info.pDriverPath = drv.data();
        info.pDataFile = data.data();
        info.pConfigFile = ui.data();
        info.pDependentFiles = deps.data();
        info.pDefaultDataType = type.data();
        // Holds the driver's result first and the printer's below, so it ends up true only if both
        // were added. The strings that info points to must live until this call.
        added_ = AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info));
        std::u16string name = u"Office", port = u"LPT1:";
        PRINTER_INFO_2W printer{};
        printer.pPrinterName = name.data();
        printer.pDriverName = driverName.data();
        printer.pPortName = port.data();
        // The handle only proves that the printer was added. It is closed at once because SetUp
        // opens one for each test.
        HANDLE h = added_ ? AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer)) : nullptr;
        added_ = h != nullptr;
        if (h)
            ClosePrinter(h);
        LoadModules();
    }
    static void TearDownTestSuite() { machine_.reset(); }

    // Loads the library that supplies the default names of the custom papers. It must be copied
    // into the machine first, as the path is one inside it.
    static void LoadModules()
    {
        machine_->copy_in(PAPERS_UI_DLL, u"C:\\VNX2\\PAPERSUI.DLL");
        ui_ = LoadLibraryW(u"C:\\VNX2\\PAPERSUI.DLL");
    }

    // Checking added_ here makes every test fail with a clear message if the suite's preparation
    // did not succeed. Full access is requested because the tests write printer data and add
    // forms.
    void SetUp() override
    {
        ASSERT_TRUE(added_) << "the test printer";
        std::u16string name = u"Office";
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &defaults)) << GetLastError();
    }
    // Also runs after SetUp has failed, when the handle may still be null.
    void TearDown() override
    {
        if (printer_)
            ClosePrinter(printer_);
    }

    // The size is in bytes and includes the terminator: a text of 5 characters is stored as 12
    // bytes.
    void set_string(const char16_t* value, const std::u16string& text)
    {
        ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(value), REG_SZ,
                                  reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.c_str())),
                                  DWORD((text.size() + 1) * 2)),
                  DWORD(ERROR_SUCCESS));
    }
    // Stores exactly the given bytes under the given type, which lets a test write a string
    // without a terminator or a record of the wrong size.
    void set_binary(const char16_t* value, const void* data, DWORD size, DWORD type = REG_BINARY)
    {
        ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(value), type,
                                  static_cast<LPBYTE>(const_cast<void*>(data)), size),
                  DWORD(ERROR_SUCCESS));
    }
    // The result is ignored, so removing an absent value is fine.
    void remove(const char16_t* value) { DeletePrinterDataW(printer_, const_cast<LPWSTR>(value)); }

    // Returns the stored bytes cut to their real size. A failed read gives an empty vector and
    // leaves the type untouched, and so does a value of more than 1024 bytes.
    std::vector<BYTE> read(const char16_t* value, DWORD* type = nullptr)
    {
        std::vector<BYTE> data(1024);
        DWORD needed = 0, t = 0;
        if (GetPrinterDataW(printer_, const_cast<LPWSTR>(value), &t, data.data(), DWORD(data.size()), &needed) !=
            ERROR_SUCCESS)
            return {};
        data.resize(needed);
        if (type)
            *type = t;
        return data;
    }

    HANDLE printer_ = nullptr;
    static inline std::unique_ptr<vnx2::test::SpoolerMachine> machine_;
    static inline BOOL added_ = FALSE;
    static inline HMODULE ui_ = nullptr;
};

// ---- Numbers -----------------------------------------------------------------

struct NumberCase {
    const char* behaviour;
    const char16_t* value;
    const char16_t* stored;  // nullptr: absent
    LONG defaultValue;
    LONG expected;
};

// The stored text is read as a number from its start: blanks and a sign are accepted, and "12abc"
// gives 12. The default applies if the value is absent, has no digits or is too long for the
// reader. A stored "0" is a real number and must not be taken for a missing one.
const NumberCase kNumberCases[] = {
    {"MODEL absent gives 2", u"MODEL", nullptr, DEFAULT_MODEL, 2},
    {"MODEL 3 gives 3", u"MODEL", u"3", DEFAULT_MODEL, 3},
    {"HALFTONE 0 switches driver halftoning off", u"HALFTONE", u"0", DEFAULT_HALFTONE, 0},
    {"a text without digits keeps the default", u"HALFTONE", u"x", DEFAULT_HALFTONE, 1},
    {"blanks and a sign are read", u"BIDI", u"  -7", DEFAULT_BIDI, -7},
    {"digits end at the first other character", u"BIDI", u"12abc", DEFAULT_BIDI, 12},
    {"a text longer than 128 bytes cannot be read", u"MODEL", u"1111111111111111111111111111111111111111111111111111111111111111111111",
     DEFAULT_MODEL, 2},
};

class PrinterDataNumber : public PrinterDataTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(PrinterDataNumber, IsReadWithItsDefault)
{
    const NumberCase& row = GetParam();
    // Clears what an earlier case stored under the same name, without which the case of an absent
    // value would read an old number.
    remove(row.value);
    if (row.stored)
        set_string(row.value, row.stored);
    EXPECT_EQ(ReadPrinterDataNumber(printer_, row.value, row.defaultValue), row.expected);
}
INSTANTIATE_TEST_SUITE_P(Values, PrinterDataNumber, testing::ValuesIn(kNumberCases),
                         settings_test::BehaviourName());

// The devmode starts zeroed, so the 1 in Bidi shows that the default is written for an absent
// value too. The values are removed at the end because other tests share the printer.
TEST_F(PrinterDataTest, DriverValuesGoIntoTheWorkingDevmode)
{
    remove(u"BIDI");
    set_string(u"MODEL", u"3");
    set_string(u"HALFTONE", u"0");
    DriverDevmode dm{};
    ReadDriverPrinterData(printer_, &dm);
    EXPECT_EQ(dm.Private.Bidi, 1u);
    EXPECT_EQ(dm.Private.Model, 3);
    EXPECT_EQ(dm.Private.DriverHalftone, 0u);
    remove(u"MODEL");
    remove(u"HALFTONE");
}

// The division drops its fraction: the default of 1 percent gives 256 / 100 = 2, and 50 percent
// gives 12800 / 100 = 128. A negative percentage becomes 0 instead of a negative factor.
TEST_F(PrinterDataTest, OverheadIsKeptAsPercentTimes256Over100)
{
    remove(u"OVERHEAD");
    EXPECT_EQ(ReadOverheadFactor(printer_), 2) << "1 x 256 / 100";
    set_string(u"OVERHEAD", u"50");
    EXPECT_EQ(ReadOverheadFactor(printer_), 128);
    set_string(u"OVERHEAD", u"-5");
    EXPECT_EQ(ReadOverheadFactor(printer_), 0);
    remove(u"OVERHEAD");
}

// ---- Halftone information ---------------------------------------------------

struct HtInfoCase {
    const char* behaviour;
    DWORD size;
    DWORD patternSize;
    BOOL read;
    DWORD expectedPattern;
};

// Only a value of exactly 132 bytes is accepted, so a longer one is refused as well as a shorter
// one. Pattern sizes run up to 15, and 16 is replaced by 5 while the rest of the information is
// still used.
const HtInfoCase kHtInfoCases[] = {
    {"132 bytes are taken", 132, 9, TRUE, 9},
    {"128 bytes are ignored", 128, 9, FALSE, 0},
    {"140 bytes are ignored", 140, 9, FALSE, 0},
    {"a pattern size of 16 becomes 5", 132, 16, TRUE, 5},
    {"a pattern size of 15 stays", 132, 15, TRUE, 15},
};

class DevHtInfoValue : public PrinterDataTest, public testing::WithParamInterface<HtInfoCase> {};

TEST_P(DevHtInfoValue, IsTakenOnlyWhole)
{
    const HtInfoCase& row = GetParam();
    std::vector<BYTE> bytes(row.size, 0);
    DevHtInfo stored{};
    stored.HTPatternSize = row.patternSize;
    stored.DevPelsDPI = 300;
    stored.ColorInfo.Red.x = 1234;
    // Copies no more than both sides hold. The 128-byte case loses the end of the structure, and
    // the 140-byte case has zeros after it.
    std::memcpy(bytes.data(), &stored, std::min<size_t>(row.size, sizeof stored));
    set_binary(u"CurDevHTInfo", bytes.data(), row.size);
    DevHtInfo info{};
    EXPECT_EQ(ReadDevHTInfo(printer_, &info), row.read);
    if (row.read) {
        EXPECT_EQ(info.HTPatternSize, row.expectedPattern);
        EXPECT_EQ(info.DevPelsDPI, 300u);
        EXPECT_EQ(info.ColorInfo.Red.x, 1234);
    }
    remove(u"CurDevHTInfo");
    // info still holds the values from the first read, so only the return value tells that nothing
    // was found.
    EXPECT_FALSE(ReadDevHTInfo(printer_, &info)) << "absent";
}
INSTANTIATE_TEST_SUITE_P(Sizes, DevHtInfoValue, testing::ValuesIn(kHtInfoCases),
                         settings_test::BehaviourName());

// The pattern size depends on the resolution, 7 at 600 and 5 at 300. DevPelsDPI stays 0 even
// though a resolution is passed in. The structure is not initialised here, so each checked field
// must be filled by the call.
TEST(BuiltinDevHtInfo, FollowsTheResolution)
{
    DevHtInfo info;
    GetBuiltinDevHTInfo(600, &info);
    EXPECT_EQ(info.HTPatternSize, 7u);
    EXPECT_EQ(info.DevPelsDPI, 0u);
    EXPECT_EQ(info.ColorInfo.Red.x, 6380);
    EXPECT_EQ(info.ColorInfo.Blue.y, 932);
    EXPECT_EQ(info.ColorInfo.AlignmentWhite.x, 3127);
    EXPECT_EQ(info.ColorInfo.GreenGamma, 12500);
    EXPECT_EQ(info.ColorInfo.MagentaInCyanDye, 585);
    EXPECT_EQ(info.ColorInfo.MagentaInYellowDye, 10000);
    GetBuiltinDevHTInfo(300, &info);
    EXPECT_EQ(info.HTPatternSize, 5u);
}

// ---- The "PrinterData" record -------------------------------------------------

struct RecordCase {
    const char* behaviour;
    DWORD sizeValue;  // 0: absent
    WORD version;
    DWORD dataBytes;
    bool stored;  // the stored record comes back, not a default
};

// A record is taken only if its size value is 92 and its version 0x500. The size value must be
// checked before it is used: with 0x7FFFFFFF the stored record itself is good, yet the default is
// expected.
const RecordCase kRecordCases[] = {
    {"a good record is taken", 92, 0x500, 92, true},
    {"no record gives the default", 0, 0, 0, false},
    {"another version gives the default", 92, 0x400, 92, false},
    {"a size value of 2 gives the default, not a short record", 2, 0x500, 2, false},
    {"a huge size value gives the default", 0x7FFFFFFF, 0x500, 92, false},
};

class PrinterDataRecord : public PrinterDataTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(PrinterDataRecord, IsReadOnlyWhole)
{
    const RecordCase& row = GetParam();
    remove(u"PrinterDataSize");
    remove(u"PrinterData");
    DWORD halftone = 1;
    // Set before each case so that the halftone flag expected in the default record does not
    // depend on what an earlier test stored.
    set_binary(u"PrinterHT", &halftone, 4);
    if (row.sizeValue) {
        PrinterData record{};
        record.Version = row.version;
        record.Size = 92;
        // The flag value 0x80 differs from the default flags, which is how the checks below tell
        // the stored record from a default one.
        record.Flags = 0x80;
        set_binary(u"PrinterDataSize", &row.sizeValue, 4, REG_DWORD);
        set_binary(u"PrinterData", &record, row.dataBytes);
    }
    PrinterData got;
    // Fills the result with a nonzero pattern, so the zero expected in Reserved[83] proves that
    // the call writes the end of the record as well as its first fields.
    std::memset(&got, 0xEE, sizeof got);
    GetPrinterDataRecord(printer_, &got);
    EXPECT_EQ(got.Version, 0x500);
    EXPECT_EQ(got.Size, 92);
    EXPECT_EQ(got.Flags, row.stored ? 0x80u : PRINTER_DATA_METRIC | PRINTER_DATA_HALFTONE);
    EXPECT_EQ(got.Reserved[83], 0);
}
INSTANTIATE_TEST_SUITE_P(Stored, PrinterDataRecord, testing::ValuesIn(kRecordCases),
                         settings_test::BehaviourName());

// Checks size and registry type of each value, then reads the record back through
// GetPrinterDataRecord to show that writer and reader agree. PrinterHT holds the halftone flag as
// a four-byte number with the low byte first, hence 1, 0, 0, 0.
TEST_F(PrinterDataTest, StorePrinterDataWritesItsFourValues)
{
    PrinterData record;
    BuildDefaultPrinterData(printer_, &record);
    record.Flags = PRINTER_DATA_HALFTONE;
    ASSERT_TRUE(StorePrinterData(printer_, &record, sizeof record));
    DWORD type = 0;
    std::vector<BYTE> size = read(u"PrinterDataSize", &type);
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(size[0], 92);
    std::vector<BYTE> data = read(u"PrinterData", &type);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    ASSERT_EQ(data.size(), 92u);
    EXPECT_EQ(0, std::memcmp(data.data(), &record, 92));
    std::vector<BYTE> ht = read(u"PrinterHT", &type);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(ht, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(read(u"FreeMem", &type).size(), 4u);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    PrinterData again;
    GetPrinterDataRecord(printer_, &again);
    EXPECT_EQ(0, std::memcmp(&again, &record, sizeof record));
}

// ---- Custom paper names and forms -----------------------------------------

TEST_F(PrinterDataTest, CustomPaperNamesAreReadInto128Bytes)
{
    const struct {
        std::u16string stored;
        BOOL read;
        std::u16string expected;
    } cases[] = {
        {u"Бланк", TRUE, u"Бланк"},
        {std::u16string(63, u'ж'), TRUE, std::u16string(63, u'ж')},
        {std::u16string(80, u'ж'), FALSE, u""},
    };
    for (const auto& row : cases) {
        set_string(u"CustomPaperName2", row.stored);
        WCHAR name[64];
        // Filling the buffer with other characters shows that the reader ends the name itself, and
        // empties it on failure.
        std::fill(std::begin(name), std::end(name), u'#');
        EXPECT_EQ(ReadCustomPaperName(printer_, name, sizeof name, 1), row.read);
        EXPECT_EQ(std::u16string(name), row.expected);
    }
    // 64 characters without a terminator fill the 128 bytes: cut to 63.
    std::u16string sixtyFour(64, u'ы');
    set_binary(u"CustomPaperName2", sixtyFour.data(), 128, REG_SZ);
    WCHAR name[64];
    EXPECT_TRUE(ReadCustomPaperName(printer_, name, sizeof name, 1));
    EXPECT_EQ(std::u16string(name), sixtyFour.substr(0, 63));
    remove(u"CustomPaperName2");
    EXPECT_FALSE(ReadCustomPaperName(printer_, name, sizeof name, 1));
    EXPECT_EQ(name[0], 0);
    EXPECT_FALSE(ReadCustomPaperName(printer_, name, sizeof name, 3));
}

// The writer must not store more than the reader's 128 bytes, or a long name could be saved but
// never read again. The 70 characters are therefore cut to 63, which with the terminator is 64 * 2
// = 128 bytes. An empty name is still written, as a lone terminator of 2 bytes.
TEST_F(PrinterDataTest, WrittenNamesAreTerminatedAndNoLongerThanTheReadersTake)
{
    CustomPaper entries[3] = {};
    CopyWideStringN(entries[0].Name, u"Бланк", 128);
    std::u16string seventy(70, u'д');
    CopyWideStringN(entries[1].Name, seventy.c_str(), 128);
    ASSERT_TRUE(WriteCustomPaperNames(printer_, entries, 3));
    DWORD type = 0;
    std::vector<BYTE> first = read(u"CustomPaperName1", &type);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(first.size(), 12u);
    std::vector<BYTE> second = read(u"CustomPaperName2");
    ASSERT_EQ(second.size(), 128u) << "63 characters and the terminator";
    EXPECT_EQ(second[126], 0);
    EXPECT_EQ(second[127], 0);
    EXPECT_EQ(read(u"CustomPaperName3").size(), 2u);
}

TEST_F(PrinterDataTest, CustomPapersBindToTheSpoolersUserForms)
{
    std::u16string formName = u"Бланк накладной", longName = std::u16string(u"Длинный ") + std::u16string(55, u'щ');
    // The spooler keeps form names of at most 63 characters: the longest one.
    for (std::u16string* name : {&formName, &longName}) {
        FORM_INFO_1W form{};
        form.Flags = FORM_USER;
        form.pName = name->data();
        form.Size = {148000, 210000};
        form.ImageableArea = {5000, 6000, 143000, 204000};
        // Removes a form of this name that may be left over, since adding it a second time would
        // fail. The result does not matter if there was none.
        DeleteFormW(printer_, name->data());
        ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
    }
    // Paper 1 bound by a name in other case, paper 2 to a missing form,
    // paper 3 to the long form through the writer.
    set_string(u"CustomPaperName1", u"бланк НАКЛАДНОЙ");
    set_string(u"CustomPaperName2", u"Нет такой формы");
    CustomPaper written[3] = {};
    CopyWideStringN(written[2].Name, longName.c_str(), 128);
    ASSERT_TRUE(WriteCustomPaperNames(printer_, written, 3));
    // Both names are set again because WriteCustomPaperNames stores all three, and the empty names
    // of the first two entries have just overwritten them.
    set_string(u"CustomPaperName1", u"бланк НАКЛАДНОЙ");
    set_string(u"CustomPaperName2", u"Нет такой формы");

    // The module with the strings affects only paper 2, which has no form and takes a default
    // name. Papers bound to a form must come out the same with and without it.
    for (HMODULE strings : {HMODULE(nullptr), ui_}) {
        CustomPaper entries[3] = {};
        ASSERT_TRUE(FillCustomPapers(printer_, entries, 3, TRUE, strings));
        EXPECT_EQ(entries[0].Width, 1480);
        EXPECT_EQ(entries[0].Length, 2100);
        EXPECT_EQ(entries[0].Top, 60);
        EXPECT_EQ(entries[0].Bottom, 2040);
        EXPECT_EQ(utf8(entries[0].Name), utf8(formName));
        EXPECT_EQ(entries[1].Width, 2100) << "the A4 defaults";
        EXPECT_EQ(entries[1].Right, 2050);
        EXPECT_EQ(utf8(entries[1].Name), strings ? "Форма 2" : "");
        EXPECT_EQ(entries[2].Width, 1480) << "the longest form name binds again";
        EXPECT_EQ(utf8(entries[2].Name), utf8(longName));
    }
}

// A failure to get the forms differs from a form that is not found: the entries are left alone and
// no defaults are filled in. GetFormList must also set the count to 0 when it fails, which the
// starting value of 5 makes visible. The returned list belongs to the caller, who releases it with
// FreeGlobalBlock.
TEST_F(PrinterDataTest, WithoutFormsTheCustomPapersKeepTheirValues)
{
    CustomPaper entries[3] = {};
    entries[0].Width = 1234;
    EXPECT_FALSE(FillCustomPapers(nullptr, entries, 3, TRUE));
    EXPECT_EQ(entries[0].Width, 1234);
    DWORD count = 5;
    EXPECT_EQ(GetFormList(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
    FORM_INFO_1W* forms = GetFormList(printer_, &count);
    ASSERT_NE(forms, nullptr);
    EXPECT_GT(count, 0u);
    FreeGlobalBlock(forms);
}

// ---- Printer and driver information ---------------------------------------

TEST_F(PrinterDataTest, PrinterAndDriverInformationComeInOneBlock)
{
    BYTE* info = QueryPrinterInfo(printer_, 2);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(utf8(reinterpret_cast<PRINTER_INFO_2W*>(info)->pPrinterName), "Office");
    HeapFree(GetProcessHeap(), 0, info);
    BYTE* driver = QueryDriverInfo(printer_, 2);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(utf8(reinterpret_cast<DRIVER_INFO_2W*>(driver)->pName), "VNX2 Test");
    HeapFree(GetProcessHeap(), 0, driver);
    EXPECT_EQ(QueryPrinterInfo(nullptr, 2), nullptr);
    EXPECT_EQ(QueryPrinterInfo(printer_, 77), nullptr) << "a level the spooler has not";
}

}  // namespace
