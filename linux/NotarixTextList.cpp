#include "NotarixTextList.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

void TextList::push_back(const char *text) {
    const size_t length = strlen(text) + 1;
    if (length > m_room - m_used) {
        if (m_blocks.size() > 0xFFFF) {
            throw std::length_error("more than 4 GiB of texts");
        }
        // Blocks grow from small to kBlockSize, so that a short list (a folder of a few files,
        // at every level of a deep tree) stays small. A longer text has a block of its own.
        m_room = m_blocks.empty() ? kFirstBlockSize : std::min(2 * m_room, kBlockSize);
        m_room = std::max(m_room, length);
        m_blocks.emplace_back(new char[m_room]);
        m_used = 0;
    }
    memcpy(m_blocks.back().get() + m_used, text, length);
    m_starts.push_back(static_cast<uint32_t>((m_blocks.size() - 1) << 16 | m_used));
    m_used += length;
}

void TextList::clear() {
    m_starts.clear();
    m_blocks.clear();
    m_room = 0;
    m_used = 0;
}

const char *TextList::operator[](size_t index) const {
    const uint32_t start = m_starts[index];
    return m_blocks[start >> 16].get() + (start & 0xFFFF);
}
