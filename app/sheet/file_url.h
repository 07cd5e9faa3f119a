// The location of a local file as a URL: the file scheme with an absolute, percent-encoded path
// ("file:///home/a/My%20Print.tif"). Sheets name their images and profiles this way, and placements arrive from
// stored jobs and imported archives, so reading accepts nothing but a local file: another scheme, a remote host,
// a relative path, a query or a fragment is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sheet {

class FileURLError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class FileURL {
public:
    // Throws FileURLError when the path is not absolute or holds a zero byte.
    explicit FileURL(const std::filesystem::path& absolutePath);

    // Reads "file:///p", "file://localhost/p" or "file:/p" (scheme and host in any letter case) and decodes the
    // percent escapes of p. Throws FileURLError saying what is wrong.
    static FileURL parse(std::string_view text);
    static std::optional<FileURL> tryParse(std::string_view text) noexcept;

    // The decoded path, as the file system names it.
    std::filesystem::path path() const { return path_; }
    const std::string& pathString() const { return path_; }
    // "file://" and the path with every byte outside the path characters (letters, digits and
    // -._~!$&'()*+,;=:@/) percent-encoded in upper-case hexadecimal.
    std::string absoluteString() const;

    bool operator==(const FileURL&) const = default;

private:
    std::string path_;
};

}  // namespace sheet
