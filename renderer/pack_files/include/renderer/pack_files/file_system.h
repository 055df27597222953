#pragma once
// A texture pack seen as a read-only list of files: a folder on disk or a ".pmz" zip archive. Names are UTF-8,
// relative to the pack's root, "/" between folders. No name can reach outside the pack.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace PRISMO {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    virtual const std::string& value() = 0;
    virtual void increment() = 0;
    virtual bool compare(const FileSystemIteratorImplementation* other) const = 0;
};

class FileSystem {
public:
    // Copies share one position: advancing one copy advances all.
    class Iterator {
    public:
        explicit Iterator(std::shared_ptr<FileSystemIteratorImplementation> impl) : impl_(std::move(impl)) {}
        const std::string& operator*() const { return impl_->value(); }
        Iterator& operator++() {
            impl_->increment();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return !impl_->compare(other.impl_.get()); }
        bool operator==(const Iterator& other) const { return impl_->compare(other.impl_.get()); }

    private:
        std::shared_ptr<FileSystemIteratorImplementation> impl_;
    };

    virtual ~FileSystem() = default;
    virtual Iterator begin() const = 0;
    virtual Iterator end() const = 0;
    // Writes the entry's bytes; callers size the destination with getSize.
    virtual bool load(const std::string& name, uint8_t* destination, uint64_t destinationSize) const = 0;
    // 0 when the entry is absent or unreadable.
    virtual uint64_t getSize(const std::string& name) const = 0;
    virtual bool exists(const std::string& name) const = 0;
    // The spelling under which load and the listing know the entry; empty for a missing file of a folder pack.
    virtual std::string makeCanonical(const std::string& name) const = 0;
};

// A folder pack. Only regular files are entries (links count by their target); a name whose real path lies
// outside the folder is treated as missing. A walk that meets an unreadable folder ends there.
class FileSystemDirectory final : public FileSystem {
public:
    explicit FileSystemDirectory(std::filesystem::path basePath);
    Iterator begin() const override;
    Iterator end() const override;
    bool load(const std::string& name, uint8_t* destination, uint64_t destinationSize) const override;
    uint64_t getSize(const std::string& name) const override;
    bool exists(const std::string& name) const override;
    std::string makeCanonical(const std::string& name) const override;

private:
    // The regular file the name reaches inside the pack, or an empty path.
    std::filesystem::path resolve(const std::string& name) const;
    std::filesystem::path basePath_;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator_;
};

// A zip pack: mapped once, central directory read once; stored, deflate and zstd (method 93) entries are listed,
// others left out. Names use "/" (stored backslashes are turned round); a later entry of the same name wins.
class FileSystemZip final : public FileSystem {
public:
    struct Implementation;
    // `baseFolder`, when not empty, lists only the entries inside it, under names relative to it.
    FileSystemZip(const std::filesystem::path& path, const std::string& baseFolder);
    ~FileSystemZip() override;
    // Null when the archive cannot be mapped or its central directory read (the reason is printed).
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& path, const std::string& baseFolder);
    bool isOpen() const;

    Iterator begin() const override;
    Iterator end() const override;
    bool load(const std::string& name, uint8_t* destination, uint64_t destinationSize) const override;
    uint64_t getSize(const std::string& name) const override;
    bool exists(const std::string& name) const override;
    std::string makeCanonical(const std::string& name) const override { return name; }

private:
    std::unique_ptr<Implementation> impl_;
};

}  // namespace PRISMO
