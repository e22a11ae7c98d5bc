// The pages of one reservation as runs of equal state, so that a large
// reservation costs a few map nodes rather than an entry per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

namespace vnx2::kernel {

// A page's state: 0 for reserved, otherwise kCommitted | its PAGE_* protection.
using PageState = uint32_t;
constexpr PageState kReserved = 0;
constexpr PageState kCommitted = 0x80000000u;

class PageRuns {
public:
    struct Run {
        size_t first;
        size_t count;
        PageState state;
    };

    explicit PageRuns(size_t pages) : pages_(pages) { runs_.emplace(0, kReserved); }

    size_t pages() const { return pages_; }

    // The run that holds a page.
    Run run_at(size_t page) const
    {
        auto it = std::prev(runs_.upper_bound(page));
        auto next = std::next(it);
        size_t end = next == runs_.end() ? pages_ : next->first;
        return {it->first, end - it->first, it->second};
    }

    void set(size_t first, size_t count, PageState state)
    {
        if (count == 0)
            return;
        size_t end = first + count;
        PageState after = run_at(end - 1).state;
        // Cut the runs at both ends of the range, then replace what is inside.
        if (end < pages_ && !runs_.count(end))
            runs_.emplace(end, after);
        runs_.erase(runs_.lower_bound(first), runs_.lower_bound(end));
        runs_[first] = state;
        merge_at(end);
        merge_at(first);
    }

    // True when every page of the range is committed.
    bool all_committed(size_t first, size_t count) const
    {
        for (size_t page = first; page < first + count;) {
            Run run = run_at(page);
            if (!(run.state & kCommitted))
                return false;
            page = run.first + run.count;
        }
        return true;
    }

private:
    // Joins the run starting at page with the one before it when they match.
    void merge_at(size_t page)
    {
        auto it = runs_.find(page);
        if (it == runs_.end() || it == runs_.begin())
            return;
        if (std::prev(it)->second == it->second)
            runs_.erase(it);
    }

    size_t pages_;
    std::map<size_t, PageState> runs_;  // first page of a run -> its state
};

}  // namespace vnx2::kernel
