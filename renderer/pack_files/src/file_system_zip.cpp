#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/platform/log.h"
#include "base/platform/mapped_file.h"
#include "renderer/pack_files/file_system.h"
#include "renderer/pack_files/pack_names.h"

namespace PRISMO {

// The entry record is held by FileSystemZip::Implementation, a class with linkage, so it has linkage too.
namespace zip_archive {

enum class ZipMethod : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };

struct ZipEntry {
    uint64_t index = 0;  // central-directory index, for the library's raw read
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;  // kept, not checked
    ZipMethod method = ZipMethod::Stored;
};

}  // namespace zip_archive

namespace {

using zip_archive::ZipEntry;
using zip_archive::ZipMethod;

constexpr uint16_t kMethodStored = 0, kMethodDeflate = 8, kMethodZstd = 93;

bool inflateRaw(const uint8_t* source, uint64_t sourceSize, uint8_t* destination, uint64_t destinationSize) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    // Entries are at most 1 GiB, so both sizes fit zlib's 32-bit counters.
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(sourceSize);
    stream.next_out = destination;
    stream.avail_out = static_cast<uInt>(destinationSize);
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // A stream that ends before the declared size still gave its bytes; a cut or overlong stream fails.
    return result == Z_STREAM_END;
}

class ZipIterator final : public FileSystemIteratorImplementation {
public:
    using Map = std::unordered_map<std::string, ZipEntry>;
    ZipIterator(const Map* map, Map::const_iterator position) : map_(map), position_(position) {}
    const std::string& value() override { return position_->first; }
    void increment() override { ++position_; }
    bool compare(const FileSystemIteratorImplementation* other) const override {
        auto* o = dynamic_cast<const ZipIterator*>(other);
        return o != nullptr && map_ == o->map_ && position_ == o->position_;
    }

private:
    const Map* map_;
    Map::const_iterator position_;
};

}  // namespace

struct FileSystemZip::Implementation {
    std::unordered_map<std::string, ZipEntry> entries;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
    std::filesystem::path zipPath;
    platform::MappedFile mappedFile;
    std::string baseDirectory;
    zip_t* archive = nullptr;
    // The library's handle is not thread-safe: held only while an entry's raw bytes are copied out.
    mutable std::mutex archiveMutex;
    bool opened = false;

    ~Implementation() {
        if (archive != nullptr) zip_discard(archive);
    }

    bool openArchive();
    bool readDirectory();
    bool readRaw(const ZipEntry& entry, uint8_t* destination) const;
};

bool FileSystemZip::Implementation::openArchive() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(mappedFile.data(), mappedFile.size(), 0, &error);
    if (source != nullptr) {
        // No consistency check: it refuses archives that repeat a name, which load with the later entry winning.
        archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive == nullptr) zip_source_free(source);
    }
    if (archive == nullptr) {
        platform::log::print(platform::log::Area::Untagged, "Texture pack %s: not a readable zip archive: %s.",
                             zipPath.c_str(), zip_error_strerror(&error));
    }
    zip_error_fini(&error);
    return archive != nullptr;
}

bool FileSystemZip::Implementation::readDirectory() {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) !=
                (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) {
            platform::log::print(platform::log::Area::Untagged, "Texture pack %s: entry %lld unreadable: %s.",
                                 zipPath.c_str(), static_cast<long long>(i), zip_strerror(archive));
            return false;
        }
        std::string name = stat.name;
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        if (name.empty() || name.back() == '/') continue;
        if (!baseDirectory.empty()) {
            if (name.compare(0, baseDirectory.size(), baseDirectory) != 0) continue;
            name.erase(0, baseDirectory.size());
        }
        ZipMethod method;
        switch (stat.comp_method) {
            case kMethodStored:
                method = ZipMethod::Stored;
                break;
            case kMethodDeflate:
                method = ZipMethod::Deflate;
                break;
            case kMethodZstd:
                method = ZipMethod::Zstd;
                break;
            default:
                continue;
        }
        if (!isSafePackName(name)) {
            reportUnsafePackName(zipPath.string(), name);
            continue;
        }
        if (stat.size > kMaxPackEntryBytes || stat.comp_size > kMaxPackEntryBytes ||
            stat.comp_size > mappedFile.size()) {
            platform::log::print(platform::log::Area::Untagged,
                                 "Texture pack %s: entry \"%s\" declares %llu bytes; left out.", zipPath.c_str(),
                                 name.c_str(), static_cast<unsigned long long>(stat.size));
            continue;
        }
        ZipEntry entry;
        entry.index = static_cast<uint64_t>(i);
        entry.compressedSize = stat.comp_size;
        entry.uncompressedSize = stat.size;
        entry.crc32 = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
        entry.method = method;
        entries.insert_or_assign(std::move(name), entry);
    }
    return true;
}

bool FileSystemZip::Implementation::readRaw(const ZipEntry& entry, uint8_t* destination) const {
    std::lock_guard lock(archiveMutex);
    zip_file_t* file = zip_fopen_index(archive, entry.index, ZIP_FL_COMPRESSED);
    if (file == nullptr) return false;
    // A size past the end of the file gives a short read, which fails the entry.
    const zip_int64_t read = zip_fread(file, destination, entry.compressedSize);
    zip_fclose(file);
    return read >= 0 && static_cast<uint64_t>(read) == entry.compressedSize;
}

FileSystemZip::FileSystemZip(const std::filesystem::path& path, const std::string& baseFolder)
    : impl_(std::make_unique<Implementation>()) {
    impl_->zipPath = path;
    impl_->baseDirectory = baseFolder.empty() ? std::string() : baseFolder + "/";
    impl_->endIterator = std::make_shared<ZipIterator>(&impl_->entries, impl_->entries.cend());
    if (!impl_->mappedFile.open(path)) return;
    impl_->entries.max_load_factor(1.0f);
    impl_->opened = impl_->openArchive() && impl_->readDirectory();
    // The end position of a map that grew is taken again once the listing is complete.
    impl_->endIterator = std::make_shared<ZipIterator>(&impl_->entries, impl_->entries.cend());
}

FileSystemZip::~FileSystemZip() = default;

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& path, const std::string& baseFolder) {
    auto zip = std::make_unique<FileSystemZip>(path, baseFolder);
    if (!zip->isOpen()) return nullptr;
    return zip;
}

bool FileSystemZip::isOpen() const { return impl_->opened; }

FileSystem::Iterator FileSystemZip::begin() const {
    return Iterator(std::make_shared<ZipIterator>(&impl_->entries, impl_->entries.cbegin()));
}

FileSystem::Iterator FileSystemZip::end() const { return Iterator(impl_->endIterator); }

bool FileSystemZip::load(const std::string& name, uint8_t* destination, uint64_t destinationSize) const {
    if (!impl_->opened) return false;
    const auto found = impl_->entries.find(name);
    if (found == impl_->entries.end()) return false;
    const ZipEntry& entry = found->second;
    if (destinationSize < entry.uncompressedSize) return false;
    if (entry.method == ZipMethod::Stored) {
        if (entry.compressedSize != entry.uncompressedSize) return false;
        return impl_->readRaw(entry, destination);
    }
    // One scratch buffer per thread for ordinary entries: a fresh one per entry costs a zero fill and page faults,
    // which serialise the loading threads in the kernel. Rare large entries get one of their own.
    constexpr uint64_t kKeptScratchBytes = 16ull << 20;
    thread_local std::unique_ptr<uint8_t[]> scratch;
    thread_local uint64_t scratchCapacity = 0;
    std::unique_ptr<uint8_t[]> large;
    uint8_t* raw = nullptr;
    if (entry.compressedSize > kKeptScratchBytes) {
        large.reset(new uint8_t[entry.compressedSize]);
        raw = large.get();
    } else {
        if (scratchCapacity < entry.compressedSize) {
            scratch.reset(new uint8_t[entry.compressedSize]);
            scratchCapacity = entry.compressedSize;
        }
        raw = scratch.get();
    }
    if (!impl_->readRaw(entry, raw)) return false;
    if (entry.method == ZipMethod::Deflate) {
        return inflateRaw(raw, entry.compressedSize, destination, entry.uncompressedSize);
    }
    const size_t produced = ZSTD_decompress(destination, entry.uncompressedSize, raw, entry.compressedSize);
    return !ZSTD_isError(produced) && produced == entry.uncompressedSize;
}

uint64_t FileSystemZip::getSize(const std::string& name) const {
    const auto found = impl_->entries.find(name);
    return found == impl_->entries.end() ? 0 : found->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string& name) const { return impl_->entries.count(name) != 0; }

}  // namespace PRISMO
