#pragma once
// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer then keeps the input that broke it), and a reader that takes
// the fuzzer's bytes apart.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/bytes.h"

#define VM_FUZZ_CHECK(cond, what)                                                      \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "fuzz check failed: %s (%s)\n", #cond, std::string(what).c_str()); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

namespace vm::fuzz {

// Takes the input from the front: single bytes, runs of bytes, texts.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    Bytes bytes(std::size_t n) {
        Bytes out;
        while (out.size() < n && !empty()) out.push_back(data_[at_++]);
        return out;
    }
    // Up to the next 0 byte (taken, not returned) or the end.
    std::string text() {
        std::string out;
        while (!empty()) {
            const std::uint8_t c = data_[at_++];
            if (c == 0) break;
            out.push_back(static_cast<char>(c));
        }
        return out;
    }
    Bytes rest() { return bytes(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace vm::fuzz
