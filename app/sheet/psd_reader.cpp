#include "app/sheet/psd_reader.h"

#include <algorithm>
#include <cstring>

namespace sheet {

namespace {

// A bounds-checked big-endian reader over a byte span.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    bool skip(std::uint64_t count) {
        if (count > remaining()) return false;
        position_ += static_cast<std::size_t>(count);
        return true;
    }
    bool seek(std::size_t position) {
        if (position > bytes_.size()) return false;
        position_ = position;
        return true;
    }
    std::optional<std::uint32_t> u(int count) {
        if (remaining() < static_cast<std::size_t>(count)) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 8) | bytes_[position_++];
        return value;
    }
    std::optional<std::span<const std::uint8_t>> take(std::uint64_t count) {
        if (count > remaining()) return std::nullopt;
        auto part = bytes_.subspan(position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        return part;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The image resources we use: 1039 (ICC profile) and 1005 (resolution info).
bool readResources(std::span<const std::uint8_t> block, PsdHeader& header) {
    Reader r(block);
    while (r.remaining() >= 12) {
        auto signature = r.take(4);
        if (!signature) return false;
        if (std::memcmp(signature->data(), "8BIM", 4) != 0) return true;  // unknown trailing data: stop, keep what we have
        const auto id = r.u(2);
        const auto nameLength = r.u(1);
        if (!id || !nameLength) return false;
        // The Pascal name with its length byte is padded to an even size.
        const std::uint32_t namePadded = (*nameLength + 1 + 1) / 2 * 2 - 1;
        if (!r.skip(namePadded)) return false;
        const auto size = r.u(4);
        if (!size) return false;
        auto data = r.take(*size);
        if (!data) return false;
        if (*size % 2 == 1) r.skip(1);
        if (*id == 1039 && !data->empty()) header.icc.assign(data->begin(), data->end());
        if (*id == 1005 && data->size() >= 16) {
            Reader d(*data);
            const double h = *d.u(4) / 65536.0;
            const auto hUnit = *d.u(2);
            d.skip(2);
            const double v = *d.u(4) / 65536.0;
            const auto vUnit = *d.u(2);
            // Unit 1 is pixels per inch, 2 pixels per centimetre.
            auto perInch = [](double value, std::uint32_t unit) { return unit == 2 ? value * 2.54 : value; };
            if (h > 0 && v > 0 && (hUnit == 1 || hUnit == 2) && (vUnit == 1 || vUnit == 2)) {
                header.resolution = imaging::Resolution{perInch(h, hUnit), perInch(v, vUnit)};
            }
        }
    }
    return true;
}

struct Parsed {
    PsdHeader header;
    std::uint64_t layers = 0;  // offset of the layer and mask section's length
};

// Image resources larger than this are not a picture's: refused as damaged rather than read.
constexpr std::uint64_t maximumResourceBytes = std::uint64_t{64} << 20;

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::optional<Parsed> parseHeader(const PsdReadAt& readAt, PsdProblem* problem) {
    auto fail = [problem](PsdProblem why) -> std::optional<Parsed> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    // Signature, version, 6 reserved bytes, channels, height, width, depth, mode; the colour mode length.
    const auto fixed = readAt(0, 30);
    if (!fixed || std::memcmp(fixed->data(), "8BPS", 4) != 0) return fail(PsdProblem::damaged);
    if (bigEndian(*fixed, 4, 2) != 1) return fail(PsdProblem::unsupported);
    const std::uint32_t channels = bigEndian(*fixed, 12, 2), height = bigEndian(*fixed, 14, 4),
                        width = bigEndian(*fixed, 18, 4), depth = bigEndian(*fixed, 22, 2),
                        mode = bigEndian(*fixed, 24, 2);
    if (width == 0 || height == 0 || width > 300000 || height > 300000) return fail(PsdProblem::damaged);
    if (depth != 8 && depth != 16) return fail(PsdProblem::unsupported);
    if (mode != 1 && mode != 3) return fail(PsdProblem::unsupported);
    const std::uint32_t base = mode == 1 ? 1 : 3;
    if (channels != base && channels != base + 1) return fail(PsdProblem::unsupported);
    Parsed parsed;
    PsdHeader& header = parsed.header;
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.channels = static_cast<int>(channels);
    header.depth = static_cast<int>(depth);
    header.gray = mode == 1;
    header.hasAlpha = channels == base + 1;
    const std::uint64_t resourcesAt = 30 + std::uint64_t{bigEndian(*fixed, 26, 4)};
    const auto resourcesLength = readAt(resourcesAt, 4);
    if (!resourcesLength) return fail(PsdProblem::damaged);
    const std::uint32_t length = bigEndian(*resourcesLength, 0, 4);
    if (length > maximumResourceBytes) return fail(PsdProblem::damaged);
    const auto resources = readAt(resourcesAt + 4, length);
    if (!resources || !readResources(*resources, header)) return fail(PsdProblem::damaged);
    parsed.layers = resourcesAt + 4 + length;
    return parsed;
}

PsdReadAt readerOf(std::span<const std::uint8_t> bytes) {
    return [bytes](std::uint64_t offset, std::uint64_t count) -> std::optional<std::vector<std::uint8_t>> {
        if (offset > bytes.size() || count > bytes.size() - offset) return std::nullopt;
        const auto* start = bytes.data() + offset;
        return std::vector<std::uint8_t>(start, start + count);
    };
}

// PackBits: a header byte n; 0 … 127 copies n + 1 bytes, −1 … −127 repeats the next byte 1 − n times, −128 is
// a no-op. Fills exactly `out.size()` bytes or fails.
bool unpackBits(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    std::size_t i = 0, o = 0;
    while (o < out.size()) {
        if (i >= in.size()) return false;
        const auto n = static_cast<std::int8_t>(in[i++]);
        if (n >= 0) {
            const std::size_t count = static_cast<std::size_t>(n) + 1;
            if (count > in.size() - i || count > out.size() - o) return false;
            std::memcpy(out.data() + o, in.data() + i, count);
            i += count;
            o += count;
        } else if (n != -128) {
            const std::size_t count = static_cast<std::size_t>(1 - n);
            if (i >= in.size() || count > out.size() - o) return false;
            std::memset(out.data() + o, in[i++], count);
            o += count;
        }
    }
    return true;
}

}  // namespace

bool looksLikePSD(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 6 && std::memcmp(bytes.data(), "8BPS", 4) == 0 && bytes[4] == 0 && bytes[5] == 1;
}

std::optional<PsdHeader> readPSDHeader(const PsdReadAt& readAt, PsdProblem* problem) {
    auto parsed = parseHeader(readAt, problem);
    if (!parsed) return std::nullopt;
    return parsed->header;
}

std::optional<PsdHeader> readPSDHeader(std::span<const std::uint8_t> bytes, PsdProblem* problem) {
    return readPSDHeader(readerOf(bytes), problem);
}

std::optional<PsdImage> readPSD(std::span<const std::uint8_t> bytes, std::uint64_t maximumPixels) {
    auto parsed = parseHeader(readerOf(bytes), nullptr);
    if (!parsed) return std::nullopt;
    const PsdHeader& header = parsed->header;
    const std::uint64_t width = static_cast<std::uint64_t>(header.width);
    const std::uint64_t height = static_cast<std::uint64_t>(header.height);
    if (width * height > maximumPixels) return std::nullopt;
    const std::uint64_t sampleBytes = static_cast<std::uint64_t>(header.depth / 8);
    const std::uint64_t rowBytes = width * sampleBytes;
    const std::uint64_t channels = static_cast<std::uint64_t>(header.channels);

    Reader r(bytes);
    if (parsed->layers > bytes.size() || !r.seek(static_cast<std::size_t>(parsed->layers))) return std::nullopt;
    const auto layersLength = r.u(4);
    if (!layersLength || !r.skip(*layersLength)) return std::nullopt;
    const auto compression = r.u(2);
    if (!compression || (*compression != 0 && *compression != 1)) return std::nullopt;
    // Check the whole section against the file before allocating the image.
    std::vector<std::uint32_t> counts;
    if (*compression == 1) {
        const std::uint64_t rows = channels * height;
        if (rows * 2 > r.remaining()) return std::nullopt;
        counts.resize(static_cast<std::size_t>(rows));
        std::uint64_t total = 0;
        // PackBits makes at most 128 bytes of 2: a row's count below that share of its bytes is damaged, so the
        // header's width alone never sizes the image.
        const std::uint64_t leastCount = (rowBytes + 127) / 128 * 2;
        for (auto& count : counts) {
            count = *r.u(2);
            if (count < leastCount) return std::nullopt;
            total += count;
        }
        if (total > r.remaining()) return std::nullopt;
    } else if (channels * height * rowBytes > r.remaining()) {
        return std::nullopt;
    }

    using imaging::PixelFormat;
    const bool wide = header.depth == 16;
    const PixelFormat format = header.gray && !header.hasAlpha ? (wide ? PixelFormat::gray16() : PixelFormat::gray8())
                               : header.hasAlpha && !header.gray ? (wide ? PixelFormat::rgba16() : PixelFormat::rgba8())
                               : header.hasAlpha ? (wide ? PixelFormat::rgba16() : PixelFormat::rgba8())
                                                 : (wide ? PixelFormat::rgb16() : PixelFormat::rgb8());
    auto image = imaging::Image::create(header.width, header.height, format);
    if (!image) return std::nullopt;
    const int outChannels = format.channels();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (std::uint64_t c = 0; c < channels; ++c) {
        // Gray with alpha is stored as RGBA here: the gray channel feeds red, green and blue.
        std::vector<int> targets;
        if (header.gray && header.hasAlpha) {
            targets = c == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{3};
        } else {
            targets = {static_cast<int>(c)};
        }
        for (std::uint64_t y = 0; y < height; ++y) {
            if (*compression == 1) {
                auto packed = r.take(counts[static_cast<std::size_t>(c * height + y)]);
                if (!packed || !unpackBits(*packed, row)) return std::nullopt;
            } else {
                auto raw = r.take(rowBytes);
                if (!raw) return std::nullopt;
                std::memcpy(row.data(), raw->data(), row.size());
            }
            std::uint8_t* out = image->row(static_cast<int>(y));
            for (std::uint64_t x = 0; x < width; ++x) {
                for (int target : targets) {
                    if (wide) {
                        const std::uint16_t v = static_cast<std::uint16_t>((row[2 * x] << 8) | row[2 * x + 1]);
                        reinterpret_cast<std::uint16_t*>(out)[x * outChannels + target] = v;
                    } else {
                        out[x * outChannels + target] = row[x];
                    }
                }
            }
        }
    }
    return PsdImage{header, std::move(*image)};
}

}  // namespace sheet
