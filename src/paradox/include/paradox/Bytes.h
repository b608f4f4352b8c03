#pragma once

// Little- and big-endian reads of the fixed-size integers of Paradox files. The raw helpers
// expect the caller to have checked the range; ByteView checks every read itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace pdx {

inline std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint16_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t be32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline std::uint64_t be64(const std::uint8_t* p)
{
    return (static_cast<std::uint64_t>(be32(p)) << 32) | be32(p + 4);
}

// A byte range whose reads answer "absent" instead of running past its end.
class ByteView {
public:
    ByteView(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_data; }
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_size && count <= m_size - offset;
    }
    std::optional<std::uint8_t> u8(std::size_t offset) const
    {
        if (!has(offset, 1))
            return std::nullopt;
        return m_data[offset];
    }
    std::optional<std::uint16_t> u16(std::size_t offset) const
    {
        if (!has(offset, 2))
            return std::nullopt;
        return le16(m_data + offset);
    }
    std::optional<std::uint32_t> u32(std::size_t offset) const
    {
        if (!has(offset, 4))
            return std::nullopt;
        return le32(m_data + offset);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace pdx
