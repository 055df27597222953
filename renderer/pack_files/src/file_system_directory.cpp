#include <fstream>
#include <system_error>

#include "base/platform/files.h"
#include "renderer/pack_files/file_system.h"
#include "renderer/pack_files/pack_names.h"

namespace fs = std::filesystem;

namespace PRISMO {
namespace {

bool insideFolder(const fs::path& canonicalBase, const fs::path& canonical) {
    auto b = canonicalBase.begin();
    auto c = canonical.begin();
    for (; b != canonicalBase.end(); ++b, ++c) {
        if (c == canonical.end() || *b != *c) return false;
    }
    return c != canonical.end();
}

class DirectoryIterator final : public FileSystemIteratorImplementation {
public:
    // An iterator made without a folder stands at the end.
    DirectoryIterator() = default;
    DirectoryIterator(const fs::path& basePath, const fs::path& canonicalBase)
        : basePath_(basePath), canonicalBase_(canonicalBase) {
        std::error_code ec;
        walk_ = fs::recursive_directory_iterator(basePath, ec);
        if (ec) walk_ = {};
        skipToEntry();
    }

    const std::string& value() override {
        if (!cached_) {
            cachedValue_ = walk_->path().lexically_relative(basePath_).generic_string();
            cached_ = true;
        }
        return cachedValue_;
    }

    void increment() override {
        cached_ = false;
        advance();
        skipToEntry();
    }

    bool compare(const FileSystemIteratorImplementation* other) const override {
        auto* o = dynamic_cast<const DirectoryIterator*>(other);
        return o != nullptr && walk_ == o->walk_;
    }

private:
    void advance() {
        std::error_code ec;
        walk_.increment(ec);
        if (ec) walk_ = {};
    }

    // Regular files (links by their target) whose real path stays inside the pack are entries.
    bool isEntry() const {
        std::error_code ec;
        if (!fs::is_regular_file(walk_->path(), ec)) return false;
        const fs::path real = fs::canonical(walk_->path(), ec);
        return !ec && insideFolder(canonicalBase_, real);
    }

    void skipToEntry() {
        while (walk_ != fs::recursive_directory_iterator() && !isEntry()) advance();
    }

    fs::recursive_directory_iterator walk_;
    fs::path basePath_;
    fs::path canonicalBase_;
    std::string cachedValue_;
    bool cached_ = false;
};

}  // namespace

FileSystemDirectory::FileSystemDirectory(fs::path basePath)
    : basePath_(std::move(basePath)), endIterator_(std::make_shared<DirectoryIterator>()) {}

FileSystem::Iterator FileSystemDirectory::begin() const {
    std::error_code ec;
    const fs::path base = fs::canonical(basePath_, ec);
    if (ec) return Iterator(endIterator_);
    return Iterator(std::make_shared<DirectoryIterator>(basePath_, base));
}

FileSystem::Iterator FileSystemDirectory::end() const { return Iterator(endIterator_); }

fs::path FileSystemDirectory::resolve(const std::string& name) const {
    if (!isSafePackName(name)) return {};
    std::error_code ec;
    const fs::path base = fs::canonical(basePath_, ec);
    if (ec) return {};
    const fs::path real = fs::canonical(basePath_ / fs::u8path(name), ec);
    if (ec || !insideFolder(base, real) || !platform::is_regular_file(real)) return {};
    return real;
}

bool FileSystemDirectory::load(const std::string& name, uint8_t* destination, uint64_t destinationSize) const {
    const fs::path path = resolve(name);
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(destinationSize));
    return !in.bad();
}

uint64_t FileSystemDirectory::getSize(const std::string& name) const {
    const fs::path path = resolve(name);
    if (path.empty()) return 0;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

bool FileSystemDirectory::exists(const std::string& name) const { return !resolve(name).empty(); }

std::string FileSystemDirectory::makeCanonical(const std::string& name) const {
    const fs::path path = resolve(name);
    if (path.empty()) return {};
    std::error_code ec;
    const fs::path relative = fs::relative(path, fs::canonical(basePath_, ec), ec);
    return ec ? std::string() : relative.generic_string();
}

}  // namespace PRISMO
