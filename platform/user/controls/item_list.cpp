// List items shared by the list box and the combo box.
#include "user/controls/item_list.h"

#include "user/controls/control_support.h"

#include <algorithm>
#include <new>

namespace vnx2::user::controls {

// Keeps an ordered vector of items and answers in list box terms: an index, a count, LB_ERR or
// LB_ERRSPACE. Sorting and text searches rest on one comparison, which copies its views because
// lstrcmpiW needs null-terminated strings. A sorted add finds its place by bisection, so it relies
// on the vector already being in that order, while an insert at an index doesn't check it.
// Announcing deletions leaves the vector untouched, so that call has to come before the items are
// cleared.
int compare_ignoring_case(std::u16string_view a, std::u16string_view b)
{
    std::u16string left(a), right(b);
    return lstrcmpiW(left.c_str(), right.c_str());
}

int ItemList::add(std::u16string text, ULONG_PTR data, bool sorted)
{
    try {
        auto position = items_.end();
        // upper_bound goes past equal texts: a sorted add of "B" to "a", "b", "c" gives index 2.
        if (sorted)
            position = std::upper_bound(items_.begin(), items_.end(), text, [](const std::u16string& t, const Item& item) {
                return compare_ignoring_case(t, item.text) < 0;
            });
        auto inserted = items_.insert(position, Item{std::move(text), data, false});
        return static_cast<int>(inserted - items_.begin());
    } catch (const std::bad_alloc&) {
        return LB_ERRSPACE;
    }
}

int ItemList::insert(int index, std::u16string text, ULONG_PTR data)
{
    // An index equal to the count is allowed and appends, as -1 does.
    if (index < -1 || index > count())
        return LB_ERR;
    if (index == -1)
        index = count();
    try {
        items_.insert(items_.begin() + index, Item{std::move(text), data, false});
    } catch (const std::bad_alloc&) {
        return LB_ERRSPACE;
    }
    return index;
}

int ItemList::remove(int index)
{
    if (index < 0 || index >= count())
        return LB_ERR;
    items_.erase(items_.begin() + index);
    return count();
}

int ItemList::find(int start, std::u16string_view prefix, bool exact) const
{
    const int total = count();
    // Returning here also keeps the modulo below from dividing by zero.
    if (total == 0)
        return LB_ERR;
    if (start < -1 || start >= total)
        start = -1;
    // Each item is tried once, `start` itself last: with three items and start 1 the order is 2,
    // 0, 1; with start -1 it is 0, 1, 2.
    for (int n = 1; n <= total; ++n) {
        int index = (start + n) % total;
        std::u16string_view text = items_[static_cast<size_t>(index)].text;
        bool match = exact ? compare_ignoring_case(text, prefix) == 0
                           : text.size() >= prefix.size() && compare_ignoring_case(text.substr(0, prefix.size()), prefix) == 0;
        if (match)
            return index;
    }
    return LB_ERR;
}

int ItemList::find_data(ULONG_PTR data) const
{
    auto found =
        std::find_if(items_.begin(), items_.end(), [data](const Item& item) { return item.data == data; });
    return found == items_.end() ? LB_ERR : static_cast<int>(found - items_.begin());
}

LRESULT ItemList::copy_text(WPARAM index, bool strings, LPARAM buffer) const
{
    if (!valid(index))
        return LB_ERR;
    const auto& item = at(index);
    if (!strings) {
        if (buffer)
            *reinterpret_cast<ULONG_PTR*>(buffer) = item.data;
        return sizeof(ULONG_PTR);
    }
    if (!buffer)
        return LB_ERR;
    // std::u16string::copy writes no terminator, hence the next line; the buffer must hold the
    // text's length plus one.
    item.text.copy(reinterpret_cast<LPWSTR>(buffer), item.text.size());
    reinterpret_cast<LPWSTR>(buffer)[item.text.size()] = 0;
    return static_cast<LRESULT>(item.text.size());
}

LRESULT ItemList::text_length(WPARAM index, bool strings) const
{
    if (!valid(index))
        return LB_ERR;
    return strings ? static_cast<LRESULT>(at(index).text.size()) : sizeof(ULONG_PTR);
}

void notify_all_deleted(HWND control, UINT type, const ItemList& items)
{
    for (int i = 0; i < items.count(); ++i)
        notify_deleted(control, type, i, items.at(i).data);
}

void item_from_param(bool strings, LPARAM lparam, std::u16string& text, ULONG_PTR& data)
{
    // Only one of the two outputs is written, so callers initialise both beforehand.
    if (strings)
        text = text_param(lparam);
    else
        data = static_cast<ULONG_PTR>(lparam);
}

}  // namespace vnx2::user::controls
