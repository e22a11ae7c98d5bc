// The items of a list box or of a combo box's list: texts in the order
// given or sorted, item data, and the searches both controls offer.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace vnx2::user::controls {

class ItemList {
public:
    struct Item {
        std::u16string text;
        ULONG_PTR data = 0;
        bool selected = false;
    };

    int count() const { return static_cast<int>(items_.size()); }
    bool valid(WPARAM index) const { return static_cast<int>(index) >= 0 && static_cast<int>(index) < count(); }
    Item& at(WPARAM index) { return items_[static_cast<size_t>(static_cast<int>(index))]; }
    const Item& at(WPARAM index) const { return items_[static_cast<size_t>(static_cast<int>(index))]; }

    // The index of the new item, sorted ignoring case after equal ones;
    // LB_ERRSPACE when memory runs out.
    int add(std::u16string text, ULONG_PTR data, bool sorted);
    // At `index` (-1: the end); LB_ERR past the end.
    int insert(int index, std::u16string text, ULONG_PTR data);
    // The count left, or LB_ERR.
    int remove(int index);
    void clear() { items_.clear(); }

    // The first item after `start` (-1: from the top), wrapping, whose
    // text starts with `prefix` (or equals it), ignoring case; LB_ERR if none.
    int find(int start, std::u16string_view prefix, bool exact) const;
    // The first item with this item data (lists without strings); LB_ERR if none.
    int find_data(ULONG_PTR data) const;

    // LB_GETTEXT / CB_GETLBTEXT: copies the text and gives its length; a list
    // without strings gives the item data instead. LB_ERR for no such item
    // (or no buffer for the text).
    LRESULT copy_text(WPARAM index, bool strings, LPARAM buffer) const;
    // LB_GETTEXTLEN / CB_GETLBTEXTLEN.
    LRESULT text_length(WPARAM index, bool strings) const;

private:
    std::vector<Item> items_;
};

// A new item from LB_ADDSTRING's or CB_ADDSTRING's lParam: its text, or
// the item data when the list keeps no strings.
void item_from_param(bool strings, LPARAM lparam, std::u16string& text, ULONG_PTR& data);

// WM_DELETEITEM for each item of a list emptied at once (reset, destroy).
void notify_all_deleted(HWND control, UINT type, const ItemList& items);

// Case-insensitive comparison of the list boxes' order.
int compare_ignoring_case(std::u16string_view a, std::u16string_view b);

}  // namespace vnx2::user::controls
