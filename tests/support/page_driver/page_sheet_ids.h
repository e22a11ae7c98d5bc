// Dialog and control identifiers of the page test driver's property sheet
// pages, shared by its resource script and the tests that work the pages.
#pragma once

#define PAGE_SHEET_DOCUMENT_PAGE 200
#define PAGE_SHEET_PORTRAIT 201
#define PAGE_SHEET_LANDSCAPE 202
#define PAGE_SHEET_COPIES 203

#define PAGE_SHEET_PRINTER_PAGE 210
#define PAGE_SHEET_HOLD 211
