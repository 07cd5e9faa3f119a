// Content-derived identities: SHA-256 (FIPS 180-4) digests written as 64 lowercase hexadecimal characters.
// The helper stores these identities in its ledger, so the bytes fed to the digest must never change: text is
// hashed as its UTF-8 bytes exactly as given (no terminator, no normalisation), and identity fields are joined
// with U+001F.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

namespace ContentHash {

// Digest of raw bytes.
std::string sha256(std::span<const std::uint8_t> bytes);
// Digest of the text's bytes as stored (also for byte buffers held in a std::string).
std::string sha256(std::string_view text);

// Digest of a file's bytes, read in 1 MiB chunks (the file is never loaded whole). Throws platform::FileError
// with errno and the path when the file cannot be opened or a read fails (EISDIR for a folder, EINVAL for a FIFO,
// a device or a socket, refused before any read).
std::string sha256ContentsOf(const std::filesystem::path& file);

// The fields joined with U+001F between neighbours. Fields are not escaped: a field holding U+001F cannot be
// told from two fields.
std::string canonicalString(const std::vector<std::string>& fields);

// sha256 of canonicalString(fields).
std::string identity(const std::vector<std::string>& fields);

}  // namespace ContentHash

}  // namespace documents
