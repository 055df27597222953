/*
 * Reads single files out of a mod, which is either a zip archive, on disk or in memory, or a plain
 * folder. Both kinds follow the same contract: the constructor reports through its result argument
 * whether the mod could be opened, and read_file hands out a file complete or not at all. Sizes
 * are limited by max_mod_file_size before a buffer is allocated.
 */
#include "game/mods/mod_file_handles.h"

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <memory>

namespace vantic::mods {
namespace {

constexpr std::size_t small_file_cap = std::size_t{4} * 1024 * 1024;
constexpr std::size_t large_file_cap = std::size_t{256} * 1024 * 1024;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// zlib takes the length as a 32-bit uInt, so larger data is fed in pieces of at most 1 GiB, each
// continuing from the previous checksum.
std::uint32_t crc_of(const std::vector<char>& data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < data.size()) {
        auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), chunk);
        done += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

// Joins a mod-relative name to the folder, or answers empty when the name would lead out of it.
std::filesystem::path inside(const std::filesystem::path& root, const std::string& filepath) {
    std::filesystem::path relative(filepath);
    // Joining a path that has a root would replace the folder instead of extending it, so "/etc/x"
    // is refused before the join.
    if (filepath.empty() || relative.has_root_path()) return {};
    // Compares whole components: "a/../b" is refused, "a/..b" is an ordinary name.
    for (const auto& part : relative) {
        if (part == "..") return {};
    }
    return root / relative;
}

}  // namespace

// The limit is inclusive and depends on the exact name, so "sub/mod.json" falls under the large
// cap.
std::size_t max_mod_file_size(std::string_view filepath) {
    if (filepath == "mod.json" || filepath == "thumb.dds" || filepath == "thumb.png") return small_file_cap;
    return large_file_cap;
}

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& path, ModOpenError& result) {
    int error = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive_) {
        result = ModOpenError::Good;
    } else {
        // Separates a file that could not be read from one that was read but is no usable archive.
        bool unreadable = error == ZIP_ER_OPEN || error == ZIP_ER_NOENT || error == ZIP_ER_READ;
        result = unreadable ? ModOpenError::FileError : ModOpenError::InvalidZip;
    }
}

ZipModFileHandle::ZipModFileHandle(std::span<const std::uint8_t> bytes, ModOpenError& result) {
    result = ModOpenError::InvalidZip;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It is not copied either, so the bytes must stay
    // valid as long as this handle.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive_) {
            result = ModOpenError::Good;
        } else {
            // An opened archive owns its source; after a failed open the source still belongs to
            // the caller and has to be freed here.
            zip_source_free(source);
        }
    }
    zip_error_fini(&error);
}

ZipModFileHandle::~ZipModFileHandle() {
    // Closes the archive without writing anything back.
    if (archive_) zip_discard(archive_);
}

// exists becomes true only after the size and checksum have been confirmed, which lets a caller
// tell an empty file from a failure, as both return no data.
std::vector<char> ZipModFileHandle::read_file(const std::string& filepath, bool& exists) const {
    exists = false;
    // Reads share one libzip archive, which must not be used by several threads at once.
    std::lock_guard lock(mutex_);
    if (!archive_) return {};
    zip_int64_t index = zip_name_locate(archive_, filepath.c_str(), 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return {};
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_CRC;
    // The stated size comes from the archive: it is checked against the cap before anything is allocated.
    if ((stat.valid & needed) != needed || stat.size > max_mod_file_size(filepath)) return {};
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
    if (!file) return {};
    std::vector<char> data(static_cast<std::size_t>(stat.size));
    std::size_t done = 0;
    while (done < data.size()) {
        zip_int64_t got = zip_fread(file.get(), data.data() + done, data.size() - done);
        if (got <= 0) return {};
        done += static_cast<std::size_t>(got);
    }
    char extra;
    // One more read must report the end of the file; an entry that unpacks to more than its stated
    // size is refused.
    if (zip_fread(file.get(), &extra, 1) != 0) return {};
    if (crc_of(data) != stat.crc) return {};
    exists = true;
    return data;
}

bool ZipModFileHandle::file_exists(const std::string& filepath) const {
    std::lock_guard lock(mutex_);
    return archive_ && zip_name_locate(archive_, filepath.c_str(), 0) >= 0;
}

LooseModFileHandle::LooseModFileHandle(std::filesystem::path root_path, ModOpenError& result)
    : root_path_(std::move(root_path)) {
    std::error_code ec;
    auto status = std::filesystem::status(root_path_, ec);
    if (ec) {
        result = ModOpenError::FileError;
    } else {
        // Even an ordinary file gives NotAFileOrFolder here, since this handle can work with
        // nothing but a directory.
        result = std::filesystem::is_directory(status) ? ModOpenError::Good : ModOpenError::NotAFileOrFolder;
    }
}

std::vector<char> LooseModFileHandle::read_file(const std::string& filepath, bool& exists) const {
    exists = false;
    auto path = inside(root_path_, filepath);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
    // Opens at the end so that tellg gives the size at once.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    auto size = static_cast<std::streamoff>(in.tellg());
    if (size < 0 || static_cast<std::uint64_t>(size) > max_mod_file_size(filepath)) return {};
    in.seekg(0);
    std::vector<char> data(static_cast<std::size_t>(size));
    // A file that shrank after it was measured fails the read, and one that grew fails the test
    // for the end.
    if (!in.read(data.data(), size) || in.peek() != std::ifstream::traits_type::eof()) return {};
    exists = true;
    return data;
}

bool LooseModFileHandle::file_exists(const std::string& filepath) const {
    auto path = inside(root_path_, filepath);
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace vantic::mods
