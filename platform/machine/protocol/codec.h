// Encoding of the machine server's messages: little-endian scalars,
// length-prefixed strings and byte strings, and file descriptors that travel
// beside the bytes (SCM_RIGHTS).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vnx2::protocol {

// File descriptors passed with a message. The receiver owns what it gets.
struct Fds {
    // In a message's bytes only the count appears; the descriptors themselves go through
    // Writer::fds().
    std::vector<int> list;
};

// Appends values to one buffer in call order, without tags or names, so a Reader must ask for the
// same types in the same order. Structs take part through visit(), which hands their fields to the
// visitor one by one.
class Writer {
public:
    template <class T>
    void operator()(const T& value)
    {
        // Fixes a bool at one byte, whatever its size in memory.
        if constexpr (std::is_same_v<T, bool>) {
            put_scalar<uint8_t>(value ? 1 : 0);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            put_scalar(value);
        } else if constexpr (std::is_same_v<T, double>) {
            // Sends the bit pattern, so the value comes back exactly.
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            put_scalar(bits);
        } else if constexpr (std::is_same_v<T, std::string>) {
            put_bytes(value.data(), value.size());
        } else if constexpr (std::is_same_v<T, std::u16string>) {
            // The prefix counts UTF-16 units, not bytes: a two-letter string takes 4 bytes of
            // prefix and 4 of text.
            put_scalar<uint32_t>(static_cast<uint32_t>(value.size()));
            for (char16_t c : value)
                put_scalar<uint16_t>(static_cast<uint16_t>(c));
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
            put_bytes(value.data(), value.size());
        } else if constexpr (std::is_same_v<T, Fds>) {
            put_scalar<uint32_t>(static_cast<uint32_t>(value.list.size()));
            // Descriptors of all fields share one list in field order. Two fields with 1 and 2
            // descriptors write the counts 1 and 2, and the Reader splits the three by them.
            fds_.insert(fds_.end(), value.list.begin(), value.list.end());
        } else if constexpr (requires { value.begin(); value.size(); }) {
            // Strings and byte vectors would match this test as well, so their own branches have
            // to stand before it.
            put_scalar<uint32_t>(static_cast<uint32_t>(value.size()));
            for (const auto& item : value)
                (*this)(item);
        } else {
            // visit() is not const because the Reader fills fields through the same function; the
            // Writer only reads them.
            const_cast<T&>(value).visit(*this);
        }
    }

    std::vector<uint8_t>& bytes() { return bytes_; }
    std::vector<int>& fds() { return fds_; }

private:
    template <class T>
    void put_scalar(T value)
    {
        size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        std::memcpy(bytes_.data() + at, &value, sizeof(T));
    }
    void put_bytes(const void* data, size_t size)
    {
        put_scalar<uint32_t>(static_cast<uint32_t>(size));
        size_t at = bytes_.size();
        bytes_.resize(at + size);
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (size)
            std::memcpy(bytes_.data() + at, data, size);
    }

    std::vector<uint8_t> bytes_;
    std::vector<int> fds_;
};

// Decodes a message; a short or malformed message sets failed() and leaves
// the remaining fields at their defaults instead of reading past the end.
class Reader {
public:
    // The bytes are borrowed and must outlive the Reader; the descriptor list is moved in.
    Reader(const uint8_t* data, size_t size, std::vector<int> fds)
        : p_(data), end_(data + size), fds_(std::move(fds)) {}

    template <class T>
    void operator()(T& value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            value = get_scalar<uint8_t>() != 0;
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            value = get_scalar<T>();
        } else if constexpr (std::is_same_v<T, double>) {
            uint64_t bits = get_scalar<uint64_t>();
            std::memcpy(&value, &bits, sizeof bits);
        } else if constexpr (std::is_same_v<T, std::string>) {
            uint32_t n = get_scalar<uint32_t>();
            // take() has already moved p_ past the text, so the text starts n bytes back.
            if (!take(n))
                return;
            value.assign(reinterpret_cast<const char*>(p_ - n), n);
        } else if constexpr (std::is_same_v<T, std::u16string>) {
            uint32_t n = get_scalar<uint32_t>();
            // Widened before doubling: in 32 bits a count of 0x80000000 would double to 0 and pass
            // the check.
            if (!take(static_cast<size_t>(n) * 2))
                return;
            value.resize(n);
            const uint8_t* q = p_ - static_cast<size_t>(n) * 2;
            // Low byte first: the bytes 16 04 give 0x0416.
            for (uint32_t i = 0; i < n; ++i)
                value[i] = static_cast<char16_t>(q[2 * i] | (q[2 * i + 1] << 8));
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
            uint32_t n = get_scalar<uint32_t>();
            if (!take(n))
                return;
            value.assign(p_ - n, p_);
        } else if constexpr (std::is_same_v<T, Fds>) {
            uint32_t n = get_scalar<uint32_t>();
            // next_fd_ does not pass the end of the list, so the subtraction cannot wrap.
            if (n > fds_.size() - next_fd_) {
                failed_ = true;
                return;
            }
            value.list.assign(fds_.begin() + static_cast<long>(next_fd_), fds_.begin() + static_cast<long>(next_fd_ + n));
            next_fd_ += n;
        } else if constexpr (requires { value.begin(); value.size(); value.emplace_back(); }) {
            uint32_t n = get_scalar<uint32_t>();
            value.clear();
            // Grows item by item instead of reserving n, which is still an unchecked number from
            // the message. The loop ends at the first item that cannot be read.
            for (uint32_t i = 0; i < n && !failed_; ++i)
                (*this)(value.emplace_back());
        } else {
            value.visit(*this);
        }
    }

    // To be asked after the last field: fields read after a failure look like ordinary zeros or
    // empty values.
    bool failed() const { return failed_; }
    // Descriptors that arrived but no field took; the caller closes them.
    std::vector<int> unclaimed_fds() const { return {fds_.begin() + static_cast<long>(next_fd_), fds_.end()}; }

private:
    bool take(size_t n)
    {
        // Failure is lasting, so a later, smaller field cannot resume at the wrong place.
        // Comparing with the bytes left avoids forming a pointer past the end.
        if (failed_ || static_cast<size_t>(end_ - p_) < n) {
            failed_ = true;
            return false;
        }
        p_ += n;
        return true;
    }
    template <class T>
    T get_scalar()
    {
        T value{};
        if (take(sizeof(T)))
            std::memcpy(&value, p_ - sizeof(T), sizeof(T));
        return value;
    }

    const uint8_t* p_;
    const uint8_t* end_;
    std::vector<int> fds_;
    // Index of the first descriptor that no field has taken yet.
    size_t next_fd_ = 0;
    bool failed_ = false;
};

}  // namespace vnx2::protocol
