// Texts (paths, held console lines) in the order they were added, packed end to end in blocks
// of up to 64 KiB: a walk over 100,000 files keeps about the bytes of its paths and four more
// each, not a string object and a heap block per path.
#ifndef NOTARIX_TEXT_LIST_H
#define NOTARIX_TEXT_LIST_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class TextList {
  public:
    // Texts keep their bytes up to the first NUL.
    void push_back(const char *text);
    void push_back(const std::string &text) { push_back(text.c_str()); }
    size_t size() const { return m_starts.size(); }
    bool empty() const { return m_starts.empty(); }
    void clear();
    // The text at index, NUL-terminated, valid as long as the list is not cleared.
    const char *operator[](size_t index) const;

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = const char *;
        using difference_type = std::ptrdiff_t;
        using pointer = const char *const *;
        using reference = const char *;

        const_iterator(const TextList *list, size_t index) : m_list(list), m_index(index) {}
        const char *operator*() const { return (*m_list)[m_index]; }
        const_iterator &operator++() {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

      private:
        const TextList *m_list;
        size_t m_index;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

  private:
    static constexpr size_t kFirstBlockSize = 256;
    static constexpr size_t kBlockSize = 64 * 1024;
    // Where a text starts: its block in the high half, its offset in the low one (every text
    // starts within the first 64 KiB of its block).
    std::vector<uint32_t> m_starts;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_room = 0;  // octets of the last block
    size_t m_used = 0;  // of them taken
};

#endif
